// HTML templates with contextual escaping.
//
// Syntax: {{define "x"}}…{{end}}, {{block "x" .}}default{{end}}, {{template "x" .}},
// {{if}}/{{else if}}/{{else}}/{{end}}, {{range $i, $e := .List}}…{{else}}…{{end}} with
// {{break}} and {{continue}}, {{with}}…{{else with}}…{{else}}…{{end}}, variables ($x := …,
// $x = …, $ for the data the template was called with), field and method chains (.A.B,
// $x.Name, .Greeting "Анна"), pipelines with "|", parentheses, {{- -}} trimming, {{/* */}}
// comments, literals ("text", `raw`, 42, 'c', true, nil).
// Built-in functions: and or not len index slice eq ne lt le gt ge print printf println
// html js urlquery call.
//
// Every action's value is escaped for the place where it lands, decided when the set is built:
// HTML text, quoted and unquoted attribute values, URL attributes (an unsafe scheme at the start
// of an address becomes "#ZgotmplZ"), scripts and event handlers (values become JavaScript
// literals), styles (anything but plain values becomes "ZgotmplZ"), textarea and title. An action
// where no escaping can make it safe (a tag or attribute name, a comment, a template literal)
// fails the build, as do branches that end in different contexts. HTML, URL, JS and CSS values
// pass unescaped where they are trusted. Template text comes out byte for byte; attribute text is
// read as browsers read it (character references decoded, comments ended where they end them).
// Limits: actions nest at most 1,000 deep (deeper fails the parse); template calls go at most
// 10,000 deep and stop while the thread's stack still has room; values drawn whole (as text or
// JSON) nest at most kMaxValueDepth deep; printf widths and precisions are at most 10,000.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embed/embed.h"
#include "platform/templates/value.h"

namespace tarn::templates {

using FuncMap = std::map<std::string, Func, std::less<>>;

namespace detail {
struct Analysis;
}

// The text with & < > " ' escaped (and NUL replaced) for HTML text or a quoted attribute: for
// functions that return templates::HTML built around outside text.
std::string EscapeHTML(std::string_view s);

// A set of named templates. Built once (Funcs, then Parse calls), then only read: Execute is safe
// from many threads at once.
class Set {
 public:
  explicit Set(std::string name = "");
  const std::string& Name() const { return name_; }

  // Functions templates may call, by name; they replace built-ins and earlier functions of the
  // same name (also for templates already parsed). A file that calls a name not registered
  // before it is parsed fails the parse.
  Set& Funcs(const FuncMap& funcs);

  // Parses the files at `paths` of `files`, in order. Each file defines a template named after its
  // base name ("web/people.html" defines "people.html") and every {{define}} and {{block}} in it.
  // A later definition replaces an earlier one of the same name (so a page overrides a frame's
  // block), except that an empty one (blanks and comments only) never replaces. Then the whole set
  // is checked for escaping. Throws tarn::Error "file:line: cause"; a failed parse leaves the set as
  // it was.
  Set& Parse(const embed::Tree& files, std::initializer_list<std::string_view> paths);
  Set& Parse(const embed::Tree& files, const std::vector<std::string>& paths);
  // The same for one text in hand; `file` is its name.
  Set& ParseText(std::string_view file, std::string_view text);

  // An independent copy: parsing into either later leaves the other as it is.
  Set Clone() const { return *this; }

  // Whether a template of that name is defined.
  bool Has(std::string_view name) const;

  // Draws template `name` with `data`, all into memory. Throws tarn::Error
  // `template "x" (file:line): cause` (the failing template and place; a failure of a called
  // function stays reachable as the cause); nothing is drawn then.
  std::string Execute(std::string_view name, const Value& data) const;
  // The same, appending to `out` only when the whole template succeeds.
  void Execute(std::string& out, std::string_view name, const Value& data) const;

 private:
  void Add(const std::vector<std::pair<std::string, std::string_view>>& files);

  std::string name_;
  std::shared_ptr<const FuncMap> funcs_;
  std::shared_ptr<const detail::Analysis> analysis_;
};

}  // namespace tarn::templates
