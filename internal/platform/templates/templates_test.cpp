/*
 * Tests the template set from the outside: text goes in through ParseText or Parse, and the drawn
 * page or the failure message is compared with what is expected. Many tests are tables of cases
 * run by one loop, with the case's own text printed on a mismatch. FailureOf turns a throw into
 * its message and gives an empty string when nothing is thrown, so success and failure are checked
 * alike. The later tests push the limits on nesting, call depth and printf widths, and draw from
 * several threads at once.
 */
#include "platform/templates/templates.h"
#include "platform/templates/templates_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::templates {
namespace {

using ::testing::HasSubstr;

// Draws the text as the body of template "t" in a fresh set, so cases can't affect one another.
// "inner" prints both the dot and $, which shows that a called template gets a $ of its own:
// called with .N it draws "3-3", not the caller's data. As the text already sits inside a
// {{define}}, it can't hold another one, though a {{block}} works.
std::string Draw(const std::string& text, const Value& data) {
  Set s("t");
  s.ParseText("t.html", "{{define \"t\"}}" + text + "{{end}}{{define \"inner\"}}{{.}}-{{$}}{{end}}");
  return s.Execute("t", data);
}

// One value of each kind the syntax cases need, with empty, false and nil ones for the else
// branches. F reads its first argument unchecked, so a case must call it with at least one.
Value Data() {
  return Value(Map{
      {"Name", "Анна"},
      {"N", 3},
      {"List", Value(List{"a", "b", "c"})},
      {"Empty", Value(List{})},
      {"On", true},
      {"Off", false},
      {"Nil", nullptr},
      {"M", Value(Map{{"x", 1}, {"y", 2}})},
      {"Html", Value(HTML{"<b>x</b>"})},
      {"F", Value(Func([](std::span<const Value> a) { return Value(std::string(a[0].AsText()) + "!"); }))},
  });
}

// The wanted texts are pages after HTML escaping, so a quote made by %q shows as &#34;. Lengths
// and slices count bytes: "Анна" has four letters of two bytes each and a len of 8, and slice
// "привет" 0 4 keeps two letters. The cases with .Nil.Boom and index .List 10 pass only because
// and/or stop at the first deciding argument; the list has three items.
TEST(Syntax, Actions) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"{{if .On}}да{{else}}нет{{end}}", "да"},
      {"{{if .Off}}a{{else if .Nil}}b{{else if eq .N 3}}c{{else}}d{{end}}", "c"},
      {"{{range .List}}{{.}}{{else}}пусто{{end}}", "abc"},
      {"{{range .Empty}}{{.}}{{else}}пусто{{end}}", "пусто"},
      {"{{range .Nil}}x{{else}}ничего{{end}}", "ничего"},
      {"{{range $i, $x := .List}}{{$i}}{{$x}},{{end}}", "0a,1b,2c,"},
      {"{{range $x := .List}}{{$x}}{{end}}", "abc"},
      {"{{range .List}}{{if eq . \"b\"}}{{continue}}{{end}}{{.}}{{end}}", "ac"},
      {"{{range .List}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}}", "a"},
      {"{{range .List}}{{range $.List}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}};{{end}}", "a;a;a;"},
      {"{{range $k, $v := .M}}{{$k}}={{$v}} {{end}}", "x=1 y=2 "},
      {"{{range 3}}{{.}}{{end}}", "012"},
      {"{{with .Name}}{{.}}!{{end}}", "Анна!"},
      {"{{with .Nil}}x{{else with .N}}{{.}}{{else}}z{{end}}", "3"},
      {"{{with .Off}}x{{else}}{{.Name}}{{end}}", "Анна"},
      {"{{$x := 1}}{{if .On}}{{$x = 2}}{{$y := 5}}{{$y}}{{end}}{{$x}}", "52"},
      {"{{$x := \"a\"}}{{range .List}}{{$x = .}}{{end}}{{$x}}", "c"},
      {"{{if $n := .N}}{{$n}}{{else}}{{$n}}!{{end}}", "3"},
      {"{{range .List}}{{$.Name}}{{end}}", "АннаАннаАнна"},
      {"{{template \"inner\" .N}}", "3-3"},
      {"{{template \"inner\"}}", "-"},
      {"{{block \"b\" .N}}по умолчанию {{.}}{{end}}", "по умолчанию 3"},
      {"{{.N | printf \"%03d\"}}", "003"},
      {"{{printf \"%s=%d %v %q %t %x %5s|%-3d|\" \"a\" 5 .List \"q\" true 255 \"ж\" 7}}", "a=5 [a b c] &#34;q&#34; true ff     ж|7  |"},
      {"{{printf \"%d %s\" \"x\"}}", "%!d(text=x) %!s(MISSING)"},
      {"{{print \"a\" 1 2 \"b\"}} {{println \"a\" 1}}", "a1 2b a 1\n"},
      {"{{(len .List) | printf \"%d!\"}} {{len .Name}} {{len .M}}", "3! 8 2"},
      {"{{and 1 0 \"x\"}} {{or 0 \"\" \"x\" \"y\"}} {{and .On .Name}} {{or .Off .Empty}}", "0 x Анна []"},
      {"{{or .On .Nil.Boom}} {{and .Off (index .List 10)}}", "true false"},
      {"{{not .Empty}} {{not .Name}}", "true false"},
      {"{{eq .N 1 2 3}} {{ne .Name \"Анна\"}} {{eq .Nil nil}} {{eq .Name nil}}", "true false true false"},
      {"{{lt 1 2}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1 2}}", "true true true false"},
      {"{{slice .List 1 2}} {{slice \"привет\" 0 4}} {{slice .List 2}}", "[b] пр [c]"},
      {"{{index .M \"z\"}}|{{index .M \"y\"}}|{{.M.x}}|{{.M.z}}", "|2|1|"},
      {"{{\"a\\tb\"}} {{`r\\n`}} {{0x1F}} {{-5}} {{'ж'}} {{true}} {{1_000}}", "a\tb r\\n 31 -5 1078 true 1000"},
      {"a  {{- /* заметка */ -}}  b {{- 1}} {{2 -}} \n c {{/* x */}}d", "ab1 2c d"},
      {"{{- .N -}}\n\t{{.N}}", "33"},
      {"{{.Html}}", "<b>x</b>"},
      {"{{html .Html}} {{urlquery \"a b\" \"&\"}} {{js \"'\"}}", "&lt;b&gt;x&lt;/b&gt; a+b%26 \\u0027"},
      {"{{call .F \"ж\"}}", "ж!"},
      {"{{\"\\101\\x41\\u0041\\U00000041\\\"\"}} {{'\\101'}} {{'\\''}}", "AAAA&#34; 65 39"},
      {"{{printf \"%.2s|%.3d|%5.1s|%.0d|%-6.3d|%.1x|%.1q|%.1v\" \"абв\" -7 \"xyz\" 0 5 \"ab\" \"жz\" \"no\"}}",
       "аб|-007|    x||005   |61|&#34;ж&#34;|n"},
  };
  Value data = Data();
  for (const auto& c : cases) {
    // Declared outside the lambda, so after a throw it stays empty and the second check still runs
    // and shows what was wanted.
    std::string got;
    EXPECT_EQ(FailureOf([&] { got = Draw(c.text, data); }), "") << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(Syntax, FailuresGiveFileAndLine) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"{{if .}}x", "t.html:1: unexpected EOF"},
      {"x\n{{end}}", "t.html:2: unexpected {{end}}"},
      {"\n\n{{nope .}}", "t.html:3: function \"nope\" not defined"},
      {"{{$x}}", "t.html:1: undefined variable \"$x\""},
      {"{{if .}}{{$x := 1}}{{end}}{{$x}}", "t.html:1: undefined variable \"$x\""},
      {"{{$x = 1}}", "t.html:1: undefined variable \"$x\""},
      {"{{break}}", "t.html:1: {{break}} outside {{range}}"},
      {"{{range .}}{{else}}{{continue}}{{end}}", "t.html:1: {{continue}} outside {{range}}"},
      {"{{if .}}{{define \"a\"}}{{end}}{{end}}", "t.html:1: {{define}} inside another template"},
      {"{{define \"a\"}}x{{end}}\n{{define \"a\"}}y{{end}}", "t.html:2: multiple definition of template \"a\""},
      {"{{1.5}}", "t.html:1: floating-point numbers are not supported"},
      {"{{.X | }}", "t.html:1: unexpected \"}}\" in command"},
      {"{{\"a\" 1}}", "t.html:1: can't give argument to non-function \"a\""},
      {"{{/* x }}", "t.html:1: unclosed comment"},
      {"{{/* x */ }}", "t.html:1: comment ends before closing delimiter"},
      {"a\n{{ .X", "t.html:2: unclosed action"},
      {"{{range $i, $x, $y := .}}{{end}}", "t.html:1: unexpected \",\" in range declaration"},
      {"{{$ := 1}}", "t.html:1: cannot assign to $"},
      {"{{template .X}}", "t.html:1: unexpected \".X\" in template clause"},
      {"{{else}}", "t.html:1: unexpected {{else}}"},
      {"{{if .}}{{else}}{{else}}{{end}}", "t.html:1: expected {{end}}; found {{else}}"},
      {"{{.X\"y\"}}", "t.html:1: unexpected \"\\\"y\\\"\" in operand"},
      {"{{\"abc}}", "t.html:1: unterminated quoted string"},
      {"{{ # }}", "t.html:1: unrecognized character in action: \"#\""},
      {"{{\"\\08x\"}}", "t.html:1: bad octal escape in quoted string"},
      {"{{\"\\777\"}}", "t.html:1: bad octal escape in quoted string"},
      {"{{\"\\0\"}}", "t.html:1: bad octal escape in quoted string"},
      {"{{'\\0'}}", "t.html:1: bad octal escape in quoted string"},
      {"{{\"\\uD800\"}}", "t.html:1: escape of an invalid character in quoted string"},
      {"{{\"\\U00110000\"}}", "t.html:1: escape of an invalid character in quoted string"},
      {"{{\"\\'\"}}", "t.html:1: unknown escape sequence in quoted string"},
  };
  for (const auto& c : cases) {
    Set s("t");
    // Matches a part of the message, so a case may leave out its tail.
    EXPECT_THAT(FailureOf([&] { s.ParseText("t.html", c.text); }), HasSubstr(c.want)) << c.text;
  }
}

// The same names recur across files so that parse order decides which one wins. "rail" comes as a
// default block in the frame, twice as a full definition and once with only blanks and a comment;
// "content" is called by the frame but defined only in the page and other files.
const embed::File kFiles[] = {
    {"web/empty.html", "{{define \"rail\"}}  {{/* ничего */}} {{end}}"},
    {"web/frame.html",
     "{{define \"office\"}}<title>{{.Title}} — офис</title><main>{{block \"rail\" .}}<nav>по умолчанию</nav>{{end}}"
     "<div data-strip></div>{{template \"content\" .}}</main>{{end}}"},
    {"web/menu.html", "{{define \"rail\"}}<nav>меню {{.Title}}</nav>{{end}}"},
    {"web/other.html", "{{define \"rail\"}}<nav>другое</nav>{{end}}\n{{define \"content\"}}<p>другая</p>{{end}}"},
    {"web/page.html", "{{define \"content\"}}<h1>{{.Title}}</h1>{{end}}"},
};
const embed::Tree kTree{kFiles};

TEST(Sets, LaterFilesOverrideBlocksAndClonesStayApart) {
  Value data(Map{{"Title", "Люди <1>"}});
  Set base("office");
  base.Parse(kTree, {"web/frame.html"});
  EXPECT_TRUE(base.Has("rail"));
  // The file's own template exists as well, although nothing but a {{define}} is in it.
  EXPECT_TRUE(base.Has("frame.html"));
  // Calling a template that isn't defined yet passes the parse. It fails only when drawn, as the
  // check on base near the end of this test shows.
  EXPECT_FALSE(base.Has("content"));

  // Parse returns a reference to the temporary clone, so the result must be copied into a Set
  // here; a reference would dangle after this statement.
  Set page = base.Clone().Parse(kTree, {"web/page.html"});
  EXPECT_EQ(page.Execute("office", data),
            "<title>Люди &lt;1&gt; — офис</title><main><nav>по умолчанию</nav><div data-strip></div>"
            "<h1>Люди &lt;1&gt;</h1></main>");

  Set menu = base.Clone().Parse(kTree, {"web/menu.html", "web/page.html"});
  const std::string with_menu =
      "<title>Люди &lt;1&gt; — офис</title><main><nav>меню Люди &lt;1&gt;</nav><div data-strip></div>"
      "<h1>Люди &lt;1&gt;</h1></main>";
  EXPECT_EQ(menu.Execute("office", data), with_menu);

  // Replaces both "rail" and "content", which shows that one file can override several templates.
  Set other = menu.Clone().Parse(kTree, {"web/other.html"});
  EXPECT_EQ(other.Execute("office", data),
            "<title>Люди &lt;1&gt; — офис</title><main><nav>другое</nav><div data-strip></div><p>другая</p></main>");
  EXPECT_EQ(menu.Execute("office", data), with_menu);  // the clone it came from is untouched

  Set empty = menu.Clone().Parse(kTree, {"web/empty.html"});  // an empty definition replaces nothing
  EXPECT_EQ(empty.Execute("office", data), with_menu);

  // Parsing into the clones has given base no "content". The message names the file by its full
  // path, while the template made from that file goes by its base name.
  EXPECT_EQ(FailureOf([&] { base.Execute("office", data); }),
            "template \"office\" (web/frame.html:1): no such template \"content\"");
  EXPECT_THROW(base.Clone().Parse(kTree, {"web/missing.html"}), Error);
}

TEST(Sets, FailedParseLeavesTheSetAsItWas) {
  Set s("t");
  s.ParseText("a.html", "{{define \"t\"}}<p>{{.}}</p>{{end}}");
  // The actions are balanced; what fails is the HTML, which stops inside a quoted attribute value.
  // The bad text also redefines "t", so the next check would notice if the new tree had been kept.
  EXPECT_THROW(s.ParseText("b.html", "{{define \"t\"}}<a href=\"{{end}}"), Error);
  EXPECT_EQ(s.Execute("t", Value("x")), "<p>x</p>");
}

// A type apart from Error, so the test can tell the function's own exception from the Error
// wrapped around it.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(Sets, FunctionsByName) {
  Set s("t");
  // The same name parses further down, once Funcs has registered it.
  EXPECT_THROW(s.ParseText("t.html", "{{shout .}}"), Error);
  // "shout" returns plain text, which is escaped when drawn, while "bold" returns HTML and keeps
  // its tags. "len" takes the place of the built-in: the list made by pair 1 . has two items, yet
  // 42 is drawn.
  s.Funcs({
      {"shout", Fn([](std::string_view v) { return std::string(v) + "!"; })},
      {"bold", Fn([](std::string_view v) { return HTML{"<b>" + std::string(v) + "</b>"}; })},
      {"pair", [](std::span<const Value> a) { return Value(List(a.begin(), a.end())); }},
      {"refuse", Fn([](int64_t n) -> std::string { throw Refused("нельзя " + std::to_string(n)); })},
      {"len", Fn([](const Value&) { return 42; })},
  });
  s.ParseText("t.html",
              "{{define \"t\"}}{{shout .}} {{bold \"ж\"}} {{pair 1 . | len}} {{range pair 1 2}}{{.}}{{end}}{{end}}\n"
              "{{define \"bad\"}}\n<p>{{refuse 7}}</p>{{end}}");
  EXPECT_EQ(s.Execute("t", Value("<эй>")), "&lt;эй&gt;! <b>ж</b> 42 12");
  std::string out = "before ";
  // Catches by hand instead of using FailureOf, because the exception object itself is needed to
  // look for the Refused inside it.
  try {
    // "bad" writes a newline and <p> before refuse throws, so a partial page exists by then and
    // must not reach out.
    s.Execute(out, "bad", Value());
    ADD_FAILURE() << "refuse drew";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "template \"bad\" (t.html:3): error calling refuse: нельзя 7");
    ASSERT_NE(As<Refused>(e), nullptr);
  }
  EXPECT_EQ(out, "before ");  // nothing partial
  s.Execute(out, "t", Value("x"));
  EXPECT_EQ(out, "before x! <b>ж</b> 42 12");
}

TEST(Execute, FailuresNameTheTemplateAndCause) {
  Set s("t");
  s.ParseText("t.html", R"({{define "t"}}
{{template "deep" .}}{{end}}
{{- define "deep"}}{{if .}}{{index .List 5}}{{end}}{{end}}
{{- define "loop"}}{{template "loop" .}}{{end}}
{{- define "text"}}{{range .}}{{end}}{{end}}
{{- define "cmp"}}{{eq . 1}}{{end}})");
  // Compares whole messages. Drawing "t" fails in the template it calls, and the message names
  // "deep", where the failure arose. An unknown name has no file or line to give.
  struct Case {
    std::string name;
    Value data;
    std::string want;
  } cases[] = {
      {"t", Value(Map{{"List", Value(List{1})}}), "template \"deep\" (t.html:3): error calling index: index out of range: 5"},
      {"text", Value("abc"), "template \"text\" (t.html:5): range can't iterate over text"},
      {"cmp", Value("1"), "template \"cmp\" (t.html:6): error calling eq: incompatible types for comparison: text and int"},
      {"nope", Value(), "no template \"nope\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureOf([&] { s.Execute(c.name, c.data); }), c.want);
  }
}

// A list of lists `depth` deep, made as it is read: nothing deep to build or to free.
Value Nested(int depth) {
  // The first function gives the length, 1 while the depth is above 0 and then 0; the second makes
  // the single item, a list one level shallower. Nested(3) therefore draws as [[[[]]]], four pairs
  // of brackets. The table is static because the value keeps a pointer to it after the return.
  static constexpr detail::ListOps ops{
      [](const void* o) -> size_t { return *static_cast<const int*>(o) > 0 ? 1 : 0; },
      [](const detail::Owner& o, size_t) { return Nested(*static_cast<const int*>(o.get()) - 1); }};
  return Value::OfList(std::make_shared<const int>(depth), &ops);
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Covers nesting in the template text first, then nesting in the data. Blocks of different kinds
// add up, so 500 {{with}} and 501 {{range}} are one level too many, and parentheses and {{else
// if}} chains count too.
TEST(Execute, DepthIsLimitedNotOverflowed) {
  struct Parse {
    std::string text, want;
  } parses[] = {
      {Repeat("{{if .}}", 100000) + "x" + Repeat("{{end}}", 100000), "t.html:1: actions nested deeper than 1000 levels"},
      {Repeat("{{with .}}", 500) + Repeat("{{range .}}", 501) + Repeat("{{end}}", 1001), "t.html:1: actions nested deeper than 1000 levels"},
      {"{{" + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "}}", "t.html:1: actions nested deeper than 1000 levels"},
      {"{{if 1}}" + Repeat("{{else if 1}}", 100000) + "{{end}}", "t.html:1: actions nested deeper than 1000 levels"},
  };
  for (const auto& p : parses) {
    Set s("t");
    // Prints only the first 40 bytes of the text, since some cases run to hundreds of thousands.
    EXPECT_EQ(FailureOf([&] { s.ParseText("t.html", p.text); }), p.want) << p.text.substr(0, 40);
  }
  Set ok("t");
  // The counterpart within the limit: 999 nested {{if}} must parse and also draw, with each pair
  // of parentheses in place.
  ok.ParseText("t.html", "{{define \"t\"}}" + Repeat("{{if .}}(", 999) + "x" + Repeat("){{end}}", 999) + "{{end}}");
  EXPECT_EQ(ok.Execute("t", Value(true)), Repeat("(", 999) + "x" + Repeat(")", 999));

  Set data("t");
  data.ParseText("t.html", R"({{define "json"}}<script>var a = {{.}};</script>{{end}})"
                           R"({{define "text"}}<p>{{.}}</p>{{end}}{{define "print"}}{{printf "%v" .}}{{end}})");
  // Three ways of drawing a whole value, as JSON in a script, as HTML text and through printf,
  // each of which must stop at the depth limit.
  for (const char* name : {"json", "text", "print"}) {
    EXPECT_THAT(FailureOf([&] { data.Execute(name, Nested(100000)); }), HasSubstr("value nested deeper than 1000 levels"))
        << name;
  }
  EXPECT_EQ(data.Execute("json", Nested(3)), "<script>var a = [[[[]]]];</script>");
  EXPECT_EQ(data.Execute("text", Nested(3)), "<p>[[[[]]]]</p>");
}

// The failure f throws when run on a thread of its own with a stack of `stack` bytes.
std::string FailureOnStack(size_t stack, const std::function<void()>& f) {
  // Carries the function in and the message out. It lives on this function's stack, which is sound
  // because pthread_join waits for the thread before the return.
  struct Job {
    const std::function<void()>* f;
    std::string failure;
  } job{&f, ""};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // std::thread has no way to set a stack size, hence the pthread calls.
  pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr,
                          [](void* p) -> void* {
                            auto* j = static_cast<Job*>(p);
                            // An exception that left the thread's start function would end the
                            // process, so it is turned into text on this side.
                            j->failure = FailureOf(*j->f);
                            return nullptr;
                          },
                          &job);
  pthread_attr_destroy(&attr);
  // Without a thread there is nothing to join. The text returned matches none of the expected
  // messages, so the calling test fails.
  if (rc != 0) return "no thread";
  pthread_join(thread, nullptr);
  return job.failure;
}

TEST(Execute, DeepCallsStopBeforeTheStackEnds) {
  Set s("t");
  // Both templates call themselves without end. The 100 {{if}} around the call in "deep" stay well
  // under the parse limit of 1000 but cost stack at every call.
  s.ParseText("t.html", "{{define \"loop\"}}{{template \"loop\" .}}{{end}}{{define \"deep\"}}" +
                            Repeat("{{if true}}", 100) + "{{template \"deep\" .}}" + Repeat("{{end}}", 100) + "{{end}}");
  // 64 MiB leaves room for 10,000 plain calls, so here the count is reached before the stack guard
  // steps in.
  EXPECT_EQ(FailureOnStack(size_t(64) << 20, [&] { s.Execute("loop", Value()); }),
            "template \"loop\" (t.html:1): exceeded maximum template depth (10000)");
  // Each call of "deep" also nests 100 actions: the stack runs out well before the call limit.
  for (size_t stack : {size_t(256) << 10, size_t(1) << 20, size_t(8) << 20}) {
    // Runs with 256 KiB, 1 MiB and 8 MiB, so the guard has to follow the real size of the thread's
    // stack and not a fixed depth.
    EXPECT_THAT(FailureOnStack(stack, [&] { s.Execute("deep", Value()); }),
                HasSubstr("template \"deep\" (t.html:1): exceeded maximum template depth: the stack is nearly used up"))
        << stack;
  }
}

TEST(Execute, PrintfRefusesHugeWidths) {
  Set s("t");
  // The format comes from the data, so its width is known only when the template is drawn.
  s.ParseText("t.html", R"({{define "t"}}{{printf .F 1}}{{end}})");
  // A huge width, a huge precision, digits too many for a 64-bit integer, a width one over the
  // limit, and a precision over it after a width that is allowed.
  for (std::string f : {"%2000000000d", "%.2000000000d", "%99999999999999999999999999s", "%10001d", "%5.10001s"}) {
    EXPECT_THAT(FailureOf([&] { s.Execute("t", Value(Map{{"F", f}})); }),
                HasSubstr("error calling printf: width or precision over 10000 in " + Quote(f)))
        << f;
  }
  // The limit itself is allowed: 9,999 blanks and the digit 1.
  EXPECT_EQ(s.Execute("t", Value(Map{{"F", "%10000d"}})).size(), 10000u);
}

// Eight threads draw 500 times each from one set and one value, 4,000 draws with no lock around
// them.
TEST(Execute, OneSetManyThreads) {
  Set s("t");
  s.ParseText("t.html", "{{define \"t\"}}{{range .}}<li>{{.}}</li>{{end}}{{end}}");
  Value data(List{"<a>", "б", "c"});
  const std::string want = "<li>&lt;a&gt;</li><li>б</li><li>c</li>";
  std::vector<std::thread> threads;
  // Atomic because the threads may count a mismatch at the same moment.
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        if (s.Execute("t", data) != want) ++wrong;
    });
  // The threads hold references to locals of this test, so all must finish before the count is
  // read and the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tarn::templates
