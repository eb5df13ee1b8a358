/*
 * Builds small templates, runs values through them and compares the bytes that come out, or the
 * failure text, with what is expected. The central check takes a table of positions, puts a probe
 * and then a list of awkward strings into each, and passes what the value became to that
 * position's own checker. Most checks go through one helper that wraps the text in a named
 * template, parses it into a fresh set and executes it. Tests of rejected templates wrap the parse
 * call instead, because contexts are worked out there; a few wrap the execution, for templates
 * that build but cannot run on their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/fail.h"
#include "platform/templates/templates.h"
#include "platform/templates/templates_test.h"

namespace tarn::templates {
namespace {

using ::testing::HasSubstr;

// One place an action can land: the template text around {{.}} and what must never appear in
// what the value becomes there.
struct Place {
  // Both sides are plain text with no actions in them, so the output has to begin with before and
  // end with after unchanged. That lets the test cut the middle out by length alone.
  std::string name, before, after;
  std::string exact;  // what the probe value below becomes
  // Gets the middle without its surroundings and returns a reason, which is printed when the check
  // fails.
  std::function<std::string(const std::string& middle)> breaks;  // "" when the middle is inert
};

// One two-byte letter and the five characters that matter to HTML, so a single expected string per
// place shows how each is treated. In a URL path the ampersand becomes &amp; and in a query %26,
// while the letter is %D0%96 in both.
const std::string kProbe = "Ж\"'<&>";

// Reports the first entry of bad, in list order, that occurs anywhere in middle; its position in
// the text plays no part. An empty entry would match every input, so a NUL has to be passed as a
// view with an explicit length of 1.
std::string Has(const std::string& middle, std::initializer_list<std::string_view> bad) {
  for (auto b : bad)
    if (middle.find(b) != std::string::npos) return "holds " + std::string(b);
  return "";
}

// Folds ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside A to Z and stay
// as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// A JavaScript value must be one string literal (or a plain token) with nothing that ends it.
std::string BreaksJS(const std::string& m) {
  // Runs before the literal is looked at, so these are reported even between quotes: a "<" there
  // could still begin "</script>", and the bytes E2 80 A8 are U+2028, a JavaScript line
  // terminator.
  if (auto h = Has(m, {"<", ">", "\n", "\r", "\xE2\x80\xA8", "'", "`"}); !h.empty()) return h;
  if (m.size() >= 2 && m.front() == '"' && m.back() == '"') {
    if (m.substr(1, m.size() - 2).find('"') != std::string::npos) return "a quote inside the literal";
    return "";
  }
  // The spaces belong to the expected form: values that are not strings are written with a space
  // on both sides, as 5 becomes " 5 ".
  return m == " null " || m == " true " || m == " false " ? "" : "not a literal: " + m;
}

// Undoes just the five-character reference for a double quote, so that an event handler's value
// can be judged as JavaScript. Each round removes one reference and the quote put in cannot form a
// new one, so the loop ends.
std::string Unquote(std::string s) {
  for (size_t at; (at = s.find("&#34;")) != std::string::npos;) s.replace(at, 5, "\"");
  return s;
}

std::string BreaksURL(const std::string& m) {
  // A raw leading space is reported here, which matters because it would keep the scheme from
  // standing at position 0 in the comparison below.
  if (auto h = Has(m, {"\"", "'", "<", ">", " ", "(", ")", "\n"}); !h.empty()) return h;
  std::string l = Lower(m);
  // rfind with position 0 can match only at the very start, so "/x/javascript:" passes while
  // "JavaScript:" is caught through the lowered copy. A colon later in a URL is ordinary text.
  for (auto scheme : {"javascript:", "vbscript:", "data:"})
    if (l.rfind(scheme, 0) == 0) return "starts with " + std::string(scheme);
  return "";
}

// Accepts the filter's replacement word, or text free of everything that could end a declaration,
// open a function or string, or start a comment. A single hyphen is allowed and a double one is
// not; an empty result passes.
std::string BreaksCSS(const std::string& m) {
  if (m == "ZgotmplZ") return "";
  return Has(m, {";", "{", "}", "<", ">", "(", ")", "/", "\\", "\"", "'", "@", ":", "--", "!"});
}

std::vector<Place> Places() {
  // "&" is missing from the list because escaped output is full of it. The NUL is built as a view
  // of length 1, since the bare literal would convert to an empty view and match everything.
  auto text = [](const std::string& m) { return Has(m, {"<", ">", "\"", "'", std::string_view("\0", 1)}); };
  // The same probe gives different results depending on who supplies the quotes. As a script value
  // it gains its own pair around the escapes; inside a script string the template already has
  // them, so only the escapes appear. In an event handler the added pair is written as &#34;
  // because the attribute is itself double-quoted.
  return {
      {"text", "<p>", "</p>", "Ж&#34;&#39;&lt;&amp;&gt;", text},
      {"attribute", "<p title=\"", "\">", "Ж&#34;&#39;&lt;&amp;&gt;", text},
      {"single-quoted attribute", "<p title='", "'>", "Ж&#34;&#39;&lt;&amp;&gt;", text},
      {"unquoted attribute", "<p title=", ">", "Ж&#34;&#39;&lt;&amp;&gt;",
       [](const std::string& m) { return m.empty() ? "empty" : Has(m, {" ", "\t", "\n", ">", "\"", "'", "=", "`", "<"}); }},
      {"data attribute", "<div data-name=\"", "\"></div>", "Ж&#34;&#39;&lt;&amp;&gt;", text},
      {"URL", "<a href=\"", "\">", "%D0%96%22%27%3C&amp;%3E", BreaksURL},
      {"URL path", "<a href=\"/people/", "\">", "%D0%96%22%27%3C&amp;%3E",
       [](const std::string& m) { return Has(m, {"\"", "'", "<", ">", " ", "(", ")", "\n"}); }},
      {"URL query", "<a href=\"/find?q=", "&amp;page=2\">", "%D0%96%22%27%3C%26%3E",
       [](const std::string& m) { return Has(m, {"&", "=", "#", "\"", "'", " ", "<"}); }},
      {"form action", "<form action=\"", "\"></form>", "%D0%96%22%27%3C&amp;%3E", BreaksURL},
      {"image", "<img src=\"", "\">", "%D0%96%22%27%3C&amp;%3E", BreaksURL},
      {"script value", "<script>var x = ", ";</script>", "\"Ж\\u0022\\u0027\\u003c\\u0026\\u003e\"", BreaksJS},
      {"script string", "<script>var x = \"", "\";</script>", "Ж\\u0022\\u0027\\u003c\\u0026\\u003e",
       [](const std::string& m) { return Has(m, {"\"", "'", "<", ">", "\n", "\r", "\xE2\x80\xA8"}); }},
      {"script regexp", "<script>var x = /", "/;</script>", "Ж\\u0022\\u0027\\u003c\\u0026\\u003e",
       [](const std::string& m) {
         // A slash at position 0 or after anything but a backslash would close the expression,
         // whereas "\/" passes. Testing i == 0 first keeps m[i - 1] in range.
         for (size_t i = 0; i < m.size(); ++i)
           if (m[i] == '/' && (i == 0 || m[i - 1] != '\\')) return std::string("an unescaped /");
         return Has(m, {"<", "\n"});
       }},
      {"event handler", "<button onclick=\"go(", ")\">", "&#34;Ж\\u0022\\u0027\\u003c\\u0026\\u003e&#34;",
       [](const std::string& m) {
         // Has to come before decoding: afterwards a raw quote, which would end the attribute,
         // looks the same as one written as &#34;.
         if (m.find('"') != std::string::npos) return std::string("a raw quote");
         return BreaksJS(Unquote(m));
       }},
      {"style", "<style>p { color: ", " }</style>", "ZgotmplZ", BreaksCSS},
      {"style attribute", "<p style=\"color: ", "\">", "ZgotmplZ", BreaksCSS},
      {"style string", "<style>p { font-family: \"", "\" }</style>", "Ж\\22\\27\\3c\\26\\3e",
       [](const std::string& m) { return Has(m, {"\"", "'", "<", ">", "\n", ";", "{", "}"}); }},
      {"style url", "<p style=\"background: url(", ")\">", "%D0%96%22%27%3C&amp;%3E", BreaksURL},
      {"textarea", "<textarea>", "</textarea>", "Ж&#34;&#39;&lt;&amp;&gt;", text},
      {"title", "<title>", "</title>", "Ж&#34;&#39;&lt;&amp;&gt;", text},
  };
}

// Used both as plain strings and as HTML values. The entry with a NUL gives its length of 3, or it
// would stop after "a"; the one with U+2028 is split into two literals because "d" is a hex digit
// and would be read into the escape. The Cyrillic and empty entries cover ordinary input.
const std::vector<std::string> kHostile = {
    "<script>alert(1)</script>",
    "\"><img src=x onerror=alert(1)>",
    "' onmouseover='alert(1)",
    "javascript:alert(1)",
    " JaVaScRiPt:alert(document.cookie)",
    "data:text/html,<script>alert(1)</script>",
    "onclick=alert(1)",
    "x onclick=alert(1)",
    "</style><script>alert(1)</script>",
    "</script><script>alert(1)</script>",
    "</textarea><script>alert(1)</script>",
    "-->< !--",
    "expression(alert(1))",
    "red; background: url(javascript:alert(1))",
    "a;b{c}",
    "`${alert(1)}`",
    "\\\"; alert(1); //",
    "a\nb\rc\xE2\x80\xA8" "d",
    std::string("a\0b", 3),
    "Привет, мир",
    "",
};

// Uses a new set on each call, so no template carries over between cases. A build failure is not
// caught here and fails the calling test.
std::string Render(const std::string& text, const Value& v) {
  Set s("probe");
  s.ParseText("probe.html", "{{define \"p\"}}" + text + "{{end}}");
  return s.Execute("p", v);
}

TEST(Escape, HostileValuesStayInert) {
  for (const auto& place : Places()) {
    std::string tmpl = place.before + "{{.}}" + place.after;
    // Continues after a mismatch, so one run shows every place whose exact form changed.
    EXPECT_EQ(Render(tmpl, Value(kProbe)), place.before + place.exact + place.after) << place.name;
    for (const auto& v : kHostile) {
      std::string out = Render(tmpl, Value(v));
      // The fixed parts are asserted, not merely expected, because the slicing below relies on
      // them.
      ASSERT_EQ(out.substr(0, place.before.size()), place.before) << place.name;
      // Without this the subtractions below could wrap around, or the two fixed parts could
      // overlap. For the attribute place they take 10 and 2 bytes, so an empty value gives exactly
      // 12 and an empty middle.
      ASSERT_GE(out.size(), place.before.size() + place.after.size());
      ASSERT_EQ(out.substr(out.size() - place.after.size()), place.after) << place.name;
      std::string middle = out.substr(place.before.size(), out.size() - place.before.size() - place.after.size());
      EXPECT_EQ(place.breaks(middle), "") << place.name << ": " << v << " became " << middle;
    }
  }
}

// Covers results that depend on more than the position. A scheme is filtered at the start of a URL
// but kept after "/x/". A script's type selects the escaping: JSON gets JavaScript values,
// text/plain gets HTML escaping. Attribute names count too, so data-url is filtered as a URL and
// data-one is not.
TEST(Escape, ExactForms) {
  struct Case {
    std::string tmpl;
    Value v;
    // In a URL path, "%" with two hex digits after it is kept as an existing escape and any other
    // becomes %25: "%D0%B6%2f%zz%4" turns into "%D0%B6%2f%25zz%254". An empty value in an unquoted
    // attribute is written as ZgotmplZ, so that something stands after the "=".
    std::string want;
  } cases[] = {
      {"<a href=\"{{.}}\">", Value("javascript:alert(1)"), "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{.}}\">", Value("https://пиво.рф/a b?c=d&e"), "<a href=\"https://%D0%BF%D0%B8%D0%B2%D0%BE.%D1%80%D1%84/a%20b?c=d&amp;e\">"},
      {"<a href=\"{{.}}\">", Value("mailto:bar@example.com"), "<a href=\"mailto:bar@example.com\">"},
      {"<a href=\"/x/{{.}}\">", Value("javascript:alert(1)"), "<a href=\"/x/javascript:alert%281%29\">"},
      {"<a href=\"{{.}}{{.}}\">", Value("java"), "<a href=\"javajava\">"},
      {"<a href=\"?q={{.}}\">", Value("a b&c=d"), "<a href=\"?q=a%20b%26c%3Dd\">"},
      {"<a href=\"/s?{{.}}#{{.}}\">", Value("ж"), "<a href=\"/s?%D0%B6#%D0%B6\">"},
      {"<p title={{.}}>", Value(""), "<p title=ZgotmplZ>"},
      {"<p title={{.}}>", Value("a b"), "<p title=a&#32;b>"},
      {"<script>f({{.}}, {{.}})</script>", Value(5), "<script>f( 5 ,  5 )</script>"},
      {"<script>var a = {{.}};</script>", Value(List{1, "x", true, nullptr}), "<script>var a = [1,\"x\",true,null];</script>"},
      {"<script>var a = {{.}};</script>", Value(Map{{"k", "</script>"}}), "<script>var a = {\"k\":\"\\u003c\\/script\\u003e\"};</script>"},
      {"<script type=\"application/json\">{{.}}</script>", Value("x"), "<script type=\"application/json\">\"x\"</script>"},
      {"<script type=\"text/plain\">{{.}}</script>", Value("<b>"), "<script type=\"text/plain\">&lt;b&gt;</script>"},
      {"<p style=\"width: {{.}}\">", Value("50%"), "<p style=\"width: 50%\">"},
      {"<p style=\"color: {{.}}\">", Value("#fff"), "<p style=\"color: #fff\">"},
      {"<p style=\"color: {{.}}\">", Value("expression"), "<p style=\"color: ZgotmplZ\">"},
      {"<P ONCLICK='f({{.}})'>", Value("'"), "<P ONCLICK='f(&#34;\\u0027&#34;)'>"},
      {"<svg><a xlink:href=\"{{.}}\"></a></svg>", Value("javascript:x"), "<svg><a xlink:href=\"#ZgotmplZ\"></a></svg>"},
      {"<div data-url=\"{{.}}\"></div>", Value("javascript:x"), "<div data-url=\"#ZgotmplZ\"></div>"},
      {"<div data-one=\"{{.}}\"></div>", Value("a'b"), "<div data-one=\"a&#39;b\"></div>"},
      {"<p>{{.}}</p>", Value(std::string("a\0b", 3)), "<p>a\xEF\xBF\xBD" "b</p>"},
      {"<a href=\"/x/{{.}}\">", Value("100% sure"), "<a href=\"/x/100%25%20sure\">"},
      {"<a href=\"/x/{{.}}\">", Value("%D0%B6%2f%zz%4"), "<a href=\"/x/%D0%B6%2f%25zz%254\">"},
      {"<p style=\"background: url({{.}})\">", Value("a%"), "<p style=\"background: url(a%25)\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.tmpl, c.v), c.want) << c.tmpl;
}

// A typed value passes unchanged only where its type fits the context. HTML is copied into text,
// loses its tags in an attribute, keeps its references but has its tags escaped in a textarea, and
// becomes a quoted string in a script. A URL value skips the scheme filter yet is still encoded,
// so "(0)" becomes "%280%29".
TEST(Escape, TrustedValuesPassWhereTrusted) {
  struct Case {
    std::string tmpl;
    Value v;
    std::string want;
  } cases[] = {
      {"<p>{{.}}</p>", Value(HTML{"<b>Ж</b> &amp; <i>x</i>"}), "<p><b>Ж</b> &amp; <i>x</i></p>"},
      {"<p title=\"{{.}}\">", Value(HTML{"<b>Ж</b> &amp; \"x\""}), "<p title=\"Ж &amp; &#34;x&#34;\">"},
      {"<textarea>{{.}}</textarea>", Value(HTML{"<b>Ж</b> &amp;"}), "<textarea>&lt;b&gt;Ж&lt;/b&gt; &amp;</textarea>"},
      {"<script>{{.}}</script>", Value(HTML{"<b>"}), "<script>\"\\u003cb\\u003e\"</script>"},
      {"<a href=\"{{.}}\">", Value(URL{"javascript:void(0)"}), "<a href=\"javascript:void%280%29\">"},
      {"<p>{{.}}</p>", Value(URL{"<x>"}), "<p>&lt;x&gt;</p>"},
      {"<script>var f = {{.}};</script>", Value(JS{"function(){return 1}"}), "<script>var f = function(){return 1};</script>"},
      {"<p>{{.}}</p>", Value(JS{"<x>"}), "<p>&lt;x&gt;</p>"},
      {"<p style=\"{{.}}\">", Value(CSS{"color: red; margin: 0"}), "<p style=\"color: red; margin: 0\">"},
      {"<p>{{.}}</p>", Value(CSS{"<x>"}), "<p>&lt;x&gt;</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.tmpl, c.v), c.want) << c.tmpl;
  for (const auto& v : kHostile) {
    // Markup the program vouches for is drawn as given in HTML text; print makes it plain text again.
    EXPECT_EQ(Render("<div>{{.}}</div>", Value(HTML{v})), "<div>" + v + "</div>");
    // with rebinds the dot, and the value must keep its type through that. For the empty entry the
    // result is an empty div whether or not the body runs.
    EXPECT_EQ(Render("<div>{{with .}}{{.}}{{end}}</div>", Value(HTML{v})), "<div>" + v + "</div>");
    EXPECT_EQ(Render("<div>{{print .}}</div>", Value(HTML{v})), Render("<div>{{.}}</div>", Value(v)));
  }
}

TEST(Escape, TextComesOutByteForByte) {
  // Packs in what a rewriting step might alter: CRLF, a tab, a comment, unquoted attributes, a
  // slash inside a regular expression's character set and a brace inside a CSS string. There are
  // no actions, so output and source must be equal.
  std::string page =
      "<!DOCTYPE html>\r\n<html lang=ru>\t<div data-strip></div><!-- заметка -->"
      "<br/><p class=x id='y'>&nbsp;&lt;</p><div data-who></div><meta data-quiet>"
      "<script>if (a < b && c > d) { x = /re[/]/; }</script><style>p > a { content: \"}\" }</style>"
      "<span data-place></span>";
  Set s("bytes");
  s.ParseText("page.html", "{{define \"page\"}}" + page + "{{end}}");
  EXPECT_EQ(s.Execute("page", Value()), page);
}

// A called template has no context of its own: "v" is analysed once for each context it is called
// in, so one definition escapes as HTML text, as a URL and as a JavaScript value.
TEST(Escape, ContextsFollowTemplateCalls) {
  Set s("calls");
  s.ParseText("calls.html", R"(
{{- define "v"}}{{.}}{{end -}}
{{- define "page"}}<p>{{template "v" .}}</p><a href="{{template "v" .}}"></a><script>var x = {{template "v" .}};</script>{{end -}}
{{- define "tree"}}<ul>{{range .}}<li>{{.n}}{{template "tree" .kids}}</li>{{end}}</ul>{{end -}}
)");
  EXPECT_EQ(s.Execute("page", Value("javascript:<x>")),
            "<p>javascript:&lt;x&gt;</p><a href=\"#ZgotmplZ\"></a><script>var x = \"javascript:\\u003cx\\u003e\";</script>");
  // The template calls itself in the same context it started in, so the analysis can reuse one
  // instance. At run time the recursion stops at the empty kids list, which still prints
  // "<ul></ul>" inside the inner item.
  Value tree(List{Value(Map{{"n", "<a>"}, {"kids", Value(List{Value(Map{{"n", "b"}, {"kids", Value(List{})}})})}})});
  EXPECT_EQ(s.Execute("tree", tree), "<ul><li>&lt;a&gt;<ul><li>b<ul></ul></li></ul></li></ul>");
}

TEST(Escape, ExplicitEscapersAreNotDoubled) {
  struct Case {
    std::string tmpl, want;
  } cases[] = {
      {"<p>{{. | html}}</p>", "<p>a&amp;b&lt;</p>"},
      {"<p>{{html .}}</p>", "<p>a&amp;b&lt;</p>"},
      {"<p title=\"{{html .}}\">", "<p title=\"a&amp;b&lt;\">"},
      {"<a href=\"?q={{urlquery .}}\">", "<a href=\"?q=a%26b%3C\">"},
      {"<script>var s = '{{js .}}';</script>", "<script>var s = 'a\\u0026b\\u003c';</script>"},
      {"<script>var s = {{js .}};</script>", "<script>var s = \"a\\\\u0026b\\\\u003c\";</script>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.tmpl, Value("a&b<")), c.want) << c.tmpl;
  EXPECT_EQ(Render("<p>{{. | html}}</p>", Value(HTML{"<b>"})), "<p>&lt;b&gt;</p>");  // html forces escaping
}

TEST(Escape, UnsafePlacesFailTheBuild) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {"<{{.}}>", "t.html:3: {{.}} is inside a tag name"},
      {"<h{{.}}>", "t.html:3: {{.}} is inside a tag name"},
      {"</{{.}}>", "t.html:3: {{.}} is inside a tag name"},
      {"<div {{.}}>", "t.html:3: {{.}} is where an attribute name goes"},
      {"<div {{.}}=\"1\">", "t.html:3: {{.}} is where an attribute name goes"},
      {"<div data-{{.}}=\"1\">", "t.html:3: {{.}} is where an attribute name goes"},
      {"<div title=\"x\" {{.Name}}>", "t.html:3: {{.Name}} is where an attribute name goes"},
      {"<!-- {{.}} -->", "t.html:3: {{.}} is inside an HTML comment"},
      {"<script>/* {{.}} */</script>", "t.html:3: {{.}} is inside a JavaScript comment"},
      {"<script>// {{.}}\n</script>", "t.html:3: {{.}} is inside a JavaScript comment"},
      {"<style>/* {{.}} */</style>", "t.html:3: {{.}} is inside a CSS comment"},
      {"<script>var s = `{{.}}`;</script>", "t.html:3: {{.}} is inside a JavaScript template literal"},
      {"<img srcset=\"{{.}}\">", "t.html:3: {{.}} is in an attribute whose value cannot be made safe"},
      {"<iframe srcdoc=\"{{.}}\"></iframe>", "t.html:3: {{.}} is in an attribute whose value cannot be made safe"},
      {"<script type=\"{{.}}\"></script>", "t.html:3: {{.}} would decide the type of a script"},
      {"<a href=\"{{if .}}/x?a={{end}}{{.}}\">", "t.html:3: {{.}} is in an ambiguous part of a URL"},
      {"{{if .}}<a href=\"{{end}}", "t.html:3: {{if}} branches end in different contexts: a URL, in a double-quoted attribute and HTML text"},
      {"{{range .}}<p title=\"{{end}}", "t.html:3: on {{range}} loop re-entry the context differs"},
      {"<p>\n\n<!-- открыт", "t.html:1: template \"t\" ends inside an HTML comment, not in HTML text"},
      {"<p title=\"x", "t.html:1: template \"t\" ends inside an attribute value"},
      {"<script>var a = 1;", "t.html:1: template \"t\" ends inside JavaScript of <script>"},
      {"<p title=\"a\"b\">", "t.html:3: \"\\\"\" in an attribute name"},
      {"<p title=a'b>", "t.html:3: \"'\" in an unquoted attribute value"},
      {"<p {{if .}}a{{end}}b>", "t.html:3: an attribute name is split by a template action"},
      {"<h{{if .}}1{{end}}>", "t.html:3: a tag name is split by a template action"},
      {"<script>var r = /[/;</script>", "t.html:3: unfinished character set in a JavaScript regular expression"},
      {"<script>a = 1; <!-- <script></script> {{.}}</script>", "t.html:3: \"<!--\" inside a script"},
      {"<script>x = {{if .}}a{{end}} /2</script>", "t.html:3: '/' could start a division or a regular expression"},
  };
  for (const auto& c : cases) {
    Set s("t");
    // Nothing is executed: parsing alone has to raise the failure. Only part of the message is
    // compared.
    EXPECT_THAT(FailureOf([&] { s.ParseText("t.html", "{{define \"t\"}}\n\n" + c.body + "{{end}}"); }),
                HasSubstr(c.want))
        << c.body;
  }
}

TEST(Escape, CalledPiecesAreCheckedWhereCalled) {
  // "open" stops inside a tag and "page" supplies the rest, so it is valid only as a called piece.
  // The call hands its end context back, and " type=" is then read as the next attribute.
  Set open("t");
  open.ParseText("t.html", R"({{define "open"}}<button class="{{.}}"{{end}}{{define "page"}}{{template "open" .}} type="submit">Ок</button>{{end}})");
  EXPECT_EQ(open.Execute("page", Value("a b")), "<button class=\"a b\" type=\"submit\">Ок</button>");
  // Run alone, the same template would leave a tag unfinished, so this fails at execution although
  // the set was built.
  EXPECT_THAT(FailureOf([&] { open.Execute("open", Value()); }), HasSubstr("template \"open\" ends inside a tag"));
  // An unclosed comment in a block fails the page that calls it.
  Set comment("t");
  // The comment opened in "rail" carries on through the call, which makes "</main>" comment text.
  // The failure names "office", the template that starts as a page and never gets back to HTML
  // text.
  EXPECT_THAT(FailureOf([&] {
                comment.ParseText("t.html", R"({{define "rail"}}<!-- {{end}}{{define "office"}}<main>{{template "rail"}}</main>{{end}})");
              }),
              HasSubstr("t.html:1: template \"office\" ends inside an HTML comment"));
}

TEST(Escape, FragmentsCalledInsideScriptsBuild) {
  // "cmp" is script; read as HTML text it would put an action inside a tag. The set builds, and
  // only executing "cmp" on its own fails.
  Set s("t");
  // In HTML "<b " opens a tag and the action lands where an attribute name goes; in a script the
  // same bytes are a less-than comparison followed by a value.
  s.ParseText("t.html", R"({{define "cmp"}}a<b ? {{.}} : 0{{end}}{{define "t"}}<script>x = {{template "cmp" .}};</script>{{end}})");
  EXPECT_EQ(s.Execute("t", Value("y\"")), "<script>x = a<b ? \"y\\u0022\" : 0;</script>");
  EXPECT_THAT(FailureOf([&] { s.Execute("cmp", Value("x")); }), HasSubstr("t.html:1: {{.}} is where an attribute name goes"));
}

TEST(Escape, AttributeKindHoldsOnLoopReentry) {
  // The second pass over a loop starts after the first value, where the attribute's name is gone:
  // an escaping chosen there would not fit the first pass.
  const std::string v = R"~({{define "v"}}="{{.}}"{{end}})~";
  // The first pass starts after an attribute name; the second starts after a closed value, with no
  // name left to say whether it is a URL, script or style. The last two bodies reach the value
  // through "v", so the rule has to hold across calls as well.
  for (std::string body : {
           R"~(<a href {{range .}}="{{.}}"{{end}}>)~",
           R"~(<button onclick {{range .}}="{{.}}"{{end}}>)~",
           R"~(<p style {{range .}}="{{.}}"{{end}}>)~",
           R"~(<a href {{range .}}{{template "v" .}}{{end}}>)~",
           R"~(<button onclick {{range .}}{{template "v" .}}{{end}}>)~",
       }) {
    Set s("t");
    EXPECT_THAT(FailureOf([&] { s.ParseText("t.html", v + "{{define \"t\"}}" + body + "{{end}}"); }),
                HasSubstr("on {{range}} loop re-entry")) << body;
  }
  // Loops whose values keep their escaping on every pass still build.
  Set s("t");
  // These passes write JavaScript values or unquoted attribute text, whose escaping is the same
  // whether or not a value came before. The "v" call after href stands outside a loop, so the name
  // is still known and the URL filter applies.
  s.ParseText("t.html", v + R"~({{define "w"}}{{.}} {{end}})~"
                            R"~({{define "t"}}<script>{{range .}}{{template "w" .}}{{end}}{{range .}}{{.}} {{end}}</script>)~"
                            R"~(<a href {{template "v" index . 0}}><p title={{range .}}{{.}}{{end}}>{{end}})~");
  EXPECT_EQ(s.Execute("t", Value(List{"javascript:x"})),
            "<script>\"javascript:x\" \"javascript:x\" </script><a href =\"#ZgotmplZ\"><p title=javascript:x>");
}

TEST(Escape, CharacterReferencesReadAsBrowsersReadThem) {
  // Inside attributes the browser decodes references before the script or style sees the text.
  struct Case {
    std::string tmpl, want;
  } cases[] = {
      {R"~(<b onclick="f(&QUOT;{{.}}&QUOT;)">)~", R"~(<b onclick="f(&QUOT;\u0022);alert(1);\/\/&QUOT;)">)~"},
      {R"~(<b onclick="f(&#0000000034;{{.}}&#0000000034;)">)~", R"~(<b onclick="f(&#0000000034;\u0022);alert(1);\/\/&#0000000034;)">)~"},
      {R"~(<b onclick="f(&#x000022;{{.}}&#x22;)">)~", R"~(<b onclick="f(&#x000022;\u0022);alert(1);\/\/&#x22;)">)~"},
      {R"~(<b onclick="f(&quot {{.}})">)~", R"~(<b onclick="f(&quot \u0022);alert(1);\/\/)">)~"},
      {R"~(<b onclick="f(&#34 {{.}})">)~", R"~(<b onclick="f(&#34 \u0022);alert(1);\/\/)">)~"},
      {R"~(<b onclick="f(&apos;{{.}}')">)~", R"~(<b onclick="f(&apos;\u0022);alert(1);\/\/')">)~"},
      {R"~(<b onclick="f(&QUOT {{.}})">)~", R"~(<b onclick="f(&QUOT \u0022);alert(1);\/\/)">)~"},
      // A legacy name runs into a letter or "=" undecoded; a longer name is taken whole.
      {R"~(<b onclick="f(&quotx, {{.}})">)~", R"~(<b onclick="f(&quotx, &#34;\u0022);alert(1);\/\/&#34;)">)~"},
      {R"~(<b onclick="f(&quot=, {{.}})">)~", R"~(<b onclick="f(&quot=, &#34;\u0022);alert(1);\/\/&#34;)">)~"},
      {R"~(<b style="font-family: &QUOT;{{.}}&QUOT;">)~", R"~(<b style="font-family: &QUOT;\22\29\3b alert\28 1\29\3b\2f\2f&QUOT;">)~"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.tmpl, Value("\");alert(1);//")), c.want) << c.tmpl;

  struct Failure {
    // &grave; and &DiacriticalGrave; both name the backtick, so those actions fall inside a
    // template literal. The rest leave a reference unfinished at the action, where the value's
    // first character would change its meaning.
    std::string body, want;
  } failures[] = {
      {R"~(<b onclick="f(&DiacriticalGrave;{{.}}`)">)~", "is inside a JavaScript template literal"},
      {R"~(<b onclick="f(&grave;{{.}}`)">)~", "is inside a JavaScript template literal"},
      // What follows decides how the browser reads a reference cut short by an action.
      {R"~(<b onclick="f(&quot{{.}}&quot)">)~", "character reference"},
      {R"~(<b onclick="f(&#34{{.}})">)~", "character reference"},
      {R"~(<b onclick="f('&ap{{.}}')">)~", "character reference"},
      {R"~(<b style="color: &{{.}}">)~", "character reference"},
  };
  for (const auto& c : failures) {
    Set s("t");
    EXPECT_THAT(FailureOf([&] { s.ParseText("t.html", "{{define \"t\"}}" + c.body + "{{end}}"); }), HasSubstr(c.want))
        << c.body;
  }
  // A script type is read decoded too.
  EXPECT_EQ(Render(R"~(<script type="text/&#106;avascript">{{.}}</script>)~", Value("x")),
            R"~(<script type="text/&#106;avascript">"x"</script>)~");
}

TEST(Escape, CommentsEndWhereBrowsersEndThem) {
  // The "-->" in the title tells the two readings apart. If the comment's early end were missed,
  // it would run on to there, the action would count as HTML text and the set would build. The
  // empty if blocks print nothing but split the text, so progress towards the comment's end has to
  // survive across pieces.
  for (std::string body : {
           R"~(<!--><a title="-->" {{.}}>)~",
           R"~(<!---><a title="-->" {{.}}>)~",
           R"~(<!-- x --!><a title="-->" {{.}}>)~",
           R"~(<!-- x ---><a title="-->" {{.}}>)~",
           R"~(<!--{{if .}}{{end}}><a title="-->" {{.}}>)~",
           R"~(<!-- x -{{if .}}{{end}}-><a title="-->" {{.}}>)~",
           R"~(<!-- x --{{if .}}{{end}}!><a title="-->" {{.}}>)~",
       }) {
    Set s("t");
    EXPECT_THAT(FailureOf([&] { s.ParseText("t.html", "{{define \"t\"}}" + body + "{{end}}"); }),
                HasSubstr("is where an attribute name goes"))
        << body;
  }
  // Here "--" followed by a space does not end the comment, while "--!>", "<!-->" and "<!--->" do.
  // Every action comes out HTML-escaped, which shows it was read as text.
  EXPECT_EQ(Render("<!-- a -- b --!> {{.}} <!--> {{.}} <!---> {{.}} <!-- - --> {{.}}", Value("<x>")),
            "<!-- a -- b --!> &lt;x&gt; <!--> &lt;x&gt; <!---> &lt;x&gt; <!-- - --> &lt;x&gt;");
  // The opposite cases: "--!" without ">" directly after it leaves the comment open, and "<" still
  // joins "!--" into a comment opening when an empty if stands between them.
  for (std::string body : {"<!-- --! {{.}} -->", "<{{if .}}{{end}}!-- {{.}} -->"}) {
    Set s("t");
    EXPECT_THAT(FailureOf([&] { s.ParseText("t.html", "{{define \"t\"}}" + body + "{{end}}"); }),
                HasSubstr("is inside an HTML comment"))
        << body;
  }
}

}  // namespace
}  // namespace tarn::templates
