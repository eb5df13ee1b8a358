// Contextual escaping (inside the package only): the context of each point of a template's text,
// decided when the set is built, and the escapers each action's value passes at run time.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/templates/tree.h"
#include "platform/templates/value.h"

namespace tarn::templates::detail {

enum class State : uint8_t {
  Text,
  TagName,  // right after "<" or "</": a tag name may follow
  Tag,      // inside a tag, before an attribute name
  AttrName,
  AfterName,
  BeforeValue,
  HTMLComment,
  RCDATA,  // textarea, title
  Attr,    // plain attribute value
  URL,
  JS,
  JSDqStr,
  JSSqStr,
  JSRegexp,
  JSTmplLit,
  JSBlockCmt,
  JSLineCmt,
  CSS,
  CSSDqStr,
  CSSSqStr,
  CSSDqURL,
  CSSSqURL,
  CSSURL,
  CSSBlockCmt,
  CSSLineCmt,
  Dead,  // after break or continue: unreachable
};
enum class Delim : uint8_t { None, Double, Single, Space };
enum class UrlPart : uint8_t { None, PreQuery, QueryOrFrag, Unknown };
enum class JsCtx : uint8_t { Regexp, DivOp, Unknown };
enum class AttrKind : uint8_t { None, Script, ScriptType, Style, URL, Unsafe };
enum class Element : uint8_t { None, Script, Style, Textarea, Title };
// Where an HTML comment's text stands, as far as its end goes: right after "<!--", after "<!---",
// inside, after "-", after "--", after "--!".
enum class Cmt : uint8_t { Body, Start, StartDash, EndDash, End, EndBang };

struct Context {
  State state = State::Text;
  Delim delim = Delim::None;
  UrlPart url = UrlPart::None;
  JsCtx js = JsCtx::Regexp;
  AttrKind attr = AttrKind::None;
  Element element = Element::None;
  Cmt cmt = Cmt::Body;   // HTMLComment
  bool closing = false;  // TagName: after "</"
  bool named = false;    // TagName: a name has begun and the text ended inside it
  auto operator<=>(const Context&) const = default;
};

std::string Describe(const Context& c);

// Thrown by the text transitions: a problem `at` bytes into the text.
struct TextError {
  size_t at;
  std::string what;
};
// The context after `text`, starting in `c`.
Context AfterText(Context c, std::string_view text);
// Where branches meet: the common context, or nullopt when they cannot be joined.
std::optional<Context> Join(const Context& a, const Context& b);

enum class Esc : uint8_t {
  HTML,          // HTML text
  RCDATA,        // textarea, title: trusted HTML loses its tags' power too
  Attr,          // quoted attribute value
  AttrUnquoted,  // unquoted attribute value
  URLFilter,     // start of a URL: unsafe schemes become "#ZgotmplZ"
  URLNorm,       // URL path: percent-encode what a URL cannot hold
  URLEsc,        // URL query or fragment: percent-encode everything but unreserved characters
  JSVal,         // a JavaScript value
  JSStr,         // inside a JavaScript string
  JSRegexp,      // inside a JavaScript regular expression
  CSSFilter,     // a CSS value: anything but plain tokens becomes "ZgotmplZ"
  CSSEsc,        // inside a CSS string
};

struct Chain {
  std::vector<Esc> steps;
  bool drop_last = false;  // the pipeline's last command is an escaper this chain already applies
  bool operator==(const Chain&) const = default;
};

// The action's value after the chain.
std::string Apply(const Chain& chain, const Value& v);

// Escapers shared with the built-in functions html, js and urlquery.
std::string EscapeHTML(std::string_view s);
std::string EscapeJSString(std::string_view s);
std::string QueryEscape(std::string_view s);

// One template analysed for one starting context.
struct Instance {
  std::shared_ptr<const Tree> tree;  // null: no such template (fails when executed)
  std::string name;
  Context start, end;
  std::vector<Chain> actions;           // by Node::index of actions
  std::vector<const Instance*> calls;   // by Node::index of template calls
  std::string error;                    // set: executing it fails with this text
  std::string partial;                  // set: it does not end in HTML text, so it only runs when called
  bool done = false, recursed = false;
};

using Trees = std::map<std::string, std::shared_ptr<const Tree>, std::less<>>;

// A built set: its templates, functions and every instance the escaping needs.
struct Analysis {
  Trees trees;
  std::shared_ptr<const std::map<std::string, Func, std::less<>>> funcs;
  std::map<std::pair<std::string, Context>, std::unique_ptr<Instance>> instances;
  std::map<std::string, const Instance*, std::less<>> entries;  // each template started in HTML text
};

// Analyses every template; throws tarn::Error "file:line: cause" for the first template that
// cannot be made safe.
std::shared_ptr<const Analysis> Analyse(Trees trees, std::shared_ptr<const std::map<std::string, Func, std::less<>>> funcs);

}  // namespace tarn::templates::detail
