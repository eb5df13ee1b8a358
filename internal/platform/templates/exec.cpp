/*
 * Runs an analysed template and appends its output to a string. Execute finds the entry and hands
 * it to Exec, whose Walk goes through the nodes of a tree and evaluates their pipelines into
 * Values. Action sends a result through the escaper chain that the current Instance holds for that
 * node, and Call enters another Instance through Template. Variables sit on one stack, vars_,
 * which blocks cut back to its former size when they end. Failures are thrown as Error with the
 * template and line, and an Exec is not used again after one.
 */
#include "platform/templates/exec.h"

#include <pthread.h>

#include <algorithm>
#include <optional>

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::templates::detail {
namespace {

constexpr int kMaxDepth = 10000;  // nested template calls; deep recursion is a template fault
// What must stay free of the stack when a call or a nested action begins: enough for one level's
// work (functions, escapers, values drawn to their depth limit) and for throwing.
constexpr size_t kStackMargin = size_t(1) << 20;

// The lowest stack address of this thread that templates may reach; null when it is unknown.
const char* StackFloor() {
  // Worked out once per thread. The stack grows downwards, so its lowest address plus the margin
  // is the limit. An 8 MiB stack keeps 1 MiB free, while a 512 KiB one keeps half, 256 KiB, so
  // that small threads can still run templates.
  thread_local const char* floor = []() -> const char* {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
    void* low = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    // Without a floor CheckStack does nothing, and kMaxDepth alone bounds the calls.
    if (rc != 0 || !low) return nullptr;
    return static_cast<const char*>(low) + std::min(kStackMargin, size / 2);
  }();
  return floor;
}

[[noreturn]] void Fail(const std::string& what) { throw Error(what); }

std::string Print(const Value& v) { return v.IsNull() ? "<nil>" : v.String(); }

// Puts a space between two neighbours only when neither is text: 1, 2, "a", 3 gives "1 2a3".
std::string Sprint(std::span<const Value> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && !args[i].IsText() && !args[i - 1].IsText()) out += ' ';
    out += Print(args[i]);
  }
  return out;
}

// Unlike Sprint, it separates all arguments with a space, text or not, and ends the line.
std::string Sprintln(std::span<const Value> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += Print(args[i]);
  }
  return out + "\n";
}

// Counts the bytes that don't continue a UTF-8 sequence (10xxxxxx), so C3 A9 counts as one
// character.
size_t Runes(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Utf8(int64_t r) {
  std::string out;
  // Numbers outside Unicode's range become U+FFFD; the check comes before the cast, which would
  // cut off the high bits.
  PutRune(out, r < 0 || r > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(r));
  return out;
}

std::string HexOf(uint64_t v, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The loop below would give an empty string for 0.
  if (v == 0) return "0";
  std::string out;
  // Takes the lowest digit first and puts each new one in front: 26 gives "a", then "1a".
  for (; v; v >>= 4) out.insert(out.begin(), digits[v & 15]);
  return out;
}

constexpr size_t kMaxWidth = 10000;  // of printf's widths and precisions: a page holds no more

// The first `n` characters of UTF-8 text.
std::string_view FirstRunes(std::string_view s, size_t n) {
  size_t i = 0;
  // Stops at the start of character n + 1, so the continuation bytes of the last kept character
  // stay with it.
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) break;
  return s.substr(0, i);
}

// An integer's digits at least `precision` long (none for 0 at precision 0), after its sign.
std::string Digits(int64_t n, bool hex, bool upper, bool plus, std::optional<size_t> precision) {
  // Negating after the cast also works for the smallest int64, whose magnitude, 2^63, doesn't fit
  // in an int64.
  uint64_t u = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  std::string d = hex ? HexOf(u, upper) : std::to_string(u);
  if (precision) {
    if (*precision == 0 && u == 0) d.clear();
    // The zeros go before the sign is added, so -7 with precision 3 gives "-007".
    if (d.size() < *precision) d.insert(0, *precision - d.size(), '0');
  }
  return (n < 0 ? "-" : plus ? "+" : "") + d;
}

// %v %s %d %q %t %x %X %c and %%, with the flags "-", "+", "0", a width and a precision.
std::string Sprintf(std::string_view format, std::span<const Value> args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    bool minus = false, plus = false, zero = false;
    // Zeros are taken as flags before the width is read: "%05d" sets `zero`, then reads the width
    // 5.
    for (++i; i < format.size(); ++i) {
      if (format[i] == '-') minus = true;
      else if (format[i] == '+') plus = true;
      else if (format[i] == '0') zero = true;
      else break;
    }
    // Reads digits from i and leaves i on the first character after them. The value is capped at
    // kMaxWidth + 1, so a long row of digits can't overflow yet still fails the check below.
    auto count = [&] {
      size_t n = 0;
      for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
        n = std::min(n * 10 + (format[i] - '0'), kMaxWidth + 1);
      return n;
    };
    size_t width = count();
    std::optional<size_t> precision;
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A "." without digits means precision 0.
      precision = count();
    }
    if (width > kMaxWidth || precision.value_or(0) > kMaxWidth)
      Fail("width or precision over " + std::to_string(kMaxWidth) + " in " + Quote(format));
    // The format ended before a verb.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    const Value& a = args[next++];
    std::string s;
    bool ok = true, number = false;
    // For text the precision is a maximum in characters, so "%.2s" of "hello" gives "he".
    auto text = [&](std::string_view t) { return precision ? FirstRunes(t, *precision) : t; };
    switch (verb) {
      case 'v':
        number = a.kind() == Kind::Int;
        if (number) s = Digits(a.AsInt(), false, false, plus, precision);
        else if (a.IsText()) s = text(a.AsText());
        else s = Print(a);
        break;
      case 's':
        if (a.IsText()) s = text(a.AsText());
        else ok = false;
        break;
      case 'd':
        if (a.kind() == Kind::Int) {
          s = Digits(a.AsInt(), false, false, plus, precision);
          number = true;
        } else {
          ok = false;
        }
        break;
      case 'q':
        if (a.IsText()) s = Quote(text(a.AsText()));
        else if (a.kind() == Kind::Int) s = "'" + Utf8(a.AsInt()) + "'";
        else ok = false;
        break;
      case 't':
        if (a.kind() == Kind::Bool) s = a.AsBool() ? "true" : "false";
        else ok = false;
        break;
      case 'x':
      case 'X':
        if (a.kind() == Kind::Int) {
          s = Digits(a.AsInt(), true, verb == 'X', false, precision);
          number = true;
        } else if (a.IsText()) {
          std::string_view t = a.AsText();
          // In hexadecimal the precision counts bytes, not characters, and each byte takes two
          // digits: "hi" gives "6869".
          for (unsigned char c : precision ? t.substr(0, *precision) : t) {
            std::string h = HexOf(c, verb == 'X');
            s += h.size() == 1 ? "0" + h : h;
          }
        } else {
          ok = false;
        }
        break;
      case 'c':
        if (a.kind() == Kind::Int) s = Utf8(a.AsInt());
        else ok = false;
        break;
      default: ok = false;
    }
    // A verb that doesn't suit its argument writes the type and the value instead; the argument is
    // used up all the same.
    if (!ok) {
      out += std::string("%!") + verb + "(" + a.TypeName() + "=" + Print(a) + ")";
      continue;
    }
    // Width is measured in characters, so accented text lines up too.
    size_t len = Runes(s);
    if (width > len) {
      size_t pad = width - len;
      if (minus) {
        s += std::string(pad, ' ');
      } else if (zero && number && !precision) {
        // Zeros go after the sign: -42 under "%05d" becomes "-0042".
        size_t sign = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
        s.insert(sign, std::string(pad, '0'));
      } else {
        s.insert(0, std::string(pad, ' '));
      }
    }
    out += s;
  }
  // Arguments that no verb took are listed at the end.
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].TypeName() + "=" + Print(args[k]);
    }
    out += ")";
  }
  return out;
}

void Want(std::span<const Value> args, size_t n, const char* name) {
  if (args.size() != n)
    Fail("wrong number of args for " + std::string(name) + ": want " + std::to_string(n) + " got " +
         std::to_string(args.size()));
}

// Kinds reduced to what comparisons care about: whatever IsText() accepts is one group, so marked
// content and plain text compare by their characters.
enum class Basic { Null, Bool, Int, Text, Other };

Basic BasicOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return Basic::Null;
    case Kind::Bool: return Basic::Bool;
    case Kind::Int: return Basic::Int;
    default: return v.IsText() ? Basic::Text : Basic::Other;
  }
}

bool Equal(const Value& a, const Value& b) {
  Basic ka = BasicOf(a), kb = BasicOf(b);
  // Null equals null and differs from the rest. This comes before the type checks, so testing a
  // list against nil gives false and not a failure.
  if (ka == Basic::Null || kb == Basic::Null) return ka == kb;
  if (ka == Basic::Other || kb == Basic::Other)
    Fail("non-comparable type " + (ka == Basic::Other ? a : b).TypeName());
  if (ka != kb) Fail("incompatible types for comparison: " + a.TypeName() + " and " + b.TypeName());
  switch (ka) {
    case Basic::Bool: return a.AsBool() == b.AsBool();
    case Basic::Int: return a.AsInt() == b.AsInt();
    default: return a.AsText() == b.AsText();
  }
}

// Returns -1, 0 or 1. Just integers and text have an order; two nulls or two booleans fail as
// well.
int Compare(const Value& a, const Value& b) {
  Basic ka = BasicOf(a), kb = BasicOf(b);
  if (ka != kb) Fail("incompatible types for comparison: " + a.TypeName() + " and " + b.TypeName());
  if (ka == Basic::Int) return a.AsInt() < b.AsInt() ? -1 : a.AsInt() > b.AsInt() ? 1 : 0;
  if (ka == Basic::Text) return a.AsText().compare(b.AsText()) < 0 ? -1 : a.AsText() == b.AsText() ? 0 : 1;
  Fail("invalid type for comparison: " + a.TypeName());
}

// Applies the keys from left to right, going one level deeper with each, so "index m "a" 2" takes
// entry "a" of m and then its element 2. Without keys the value itself comes back.
Value Index(std::span<const Value> args) {
  if (args.empty()) Fail("wrong number of args for index: want at least 1 got 0");
  Value v = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const Value& key = args[i];
    switch (v.kind()) {
      case Kind::List: {
        int64_t k = key.AsInt();
        if (k < 0 || static_cast<size_t>(k) >= v.Len()) Fail("index out of range: " + std::to_string(k));
        v = v.At(static_cast<size_t>(k));
        break;
      }
      case Kind::Map: v = *v.Get(key.AsText()); break;
      case Kind::Null: Fail("index of untyped nil");
      default:
        if (v.IsText()) {
          int64_t k = key.AsInt();
          if (k < 0 || static_cast<size_t>(k) >= v.Len()) Fail("index out of range: " + std::to_string(k));
          // Indexing text gives a byte as a number, not a character: "abc" at 1 is 98.
          v = Value(static_cast<int64_t>(static_cast<unsigned char>(v.AsText()[k])));
          break;
        }
        Fail("can't index item of type " + v.TypeName());
    }
  }
  return v;
}

// Takes elements `from` up to but not including `to`; a missing bound means the start or the end.
// For text the bounds count bytes: "hello" from 1 to 3 is "el".
Value Slice(std::span<const Value> args) {
  if (args.empty() || args.size() > 3) Fail("wrong number of args for slice: want 1 to 3 got " + std::to_string(args.size()));
  const Value& v = args[0];
  if (!v.IsText() && v.kind() != Kind::List) Fail("can't slice item of type " + v.TypeName());
  int64_t len = static_cast<int64_t>(v.Len());
  int64_t from = args.size() > 1 ? args[1].AsInt() : 0;
  int64_t to = args.size() > 2 ? args[2].AsInt() : len;
  // These tests together keep 0 <= from <= to <= len, which the casts and the subtraction below
  // rely on. Equal bounds give an empty result.
  if (from < 0 || to < from || to > len)
    Fail("slice index out of range: " + std::to_string(from) + ":" + std::to_string(to));
  if (v.IsText()) return Value(std::string(v.AsText().substr(from, to - from)));
  List out;
  for (int64_t i = from; i < to; ++i) out.push_back(v.At(static_cast<size_t>(i)));
  return Value(std::move(out));
}

using Builtin = Value (*)(std::span<const Value>);

// Table of the functions that templates can call without registering them. A null entry means the
// name exists but must not be called through the table.
const std::map<std::string, Builtin, std::less<>>& Builtins() {
  static const std::map<std::string, Builtin, std::less<>> b = {
      {"and", nullptr},  // lazy: evaluated by the executor
      {"or", nullptr},
      {"not", [](std::span<const Value> a) { Want(a, 1, "not"); return Value(!a[0].Truth()); }},
      {"len", [](std::span<const Value> a) { Want(a, 1, "len"); return Value(static_cast<int64_t>(a[0].Len())); }},
      {"index", &Index},
      {"slice", &Slice},
      {"print", [](std::span<const Value> a) { return Value(Sprint(a)); }},
      {"println", [](std::span<const Value> a) { return Value(Sprintln(a)); }},
      {"printf",
       [](std::span<const Value> a) {
         if (a.empty()) Fail("wrong number of args for printf: want at least 1 got 0");
         return Value(Sprintf(a[0].AsText(), a.subspan(1)));
       }},
      {"html", [](std::span<const Value> a) { return Value(EscapeHTML(Sprint(a))); }},
      {"js", [](std::span<const Value> a) { return Value(EscapeJSString(Sprint(a))); }},
      {"urlquery", [](std::span<const Value> a) { return Value(QueryEscape(Sprint(a))); }},
      {"call",
       [](std::span<const Value> a) {
         if (a.empty()) Fail("wrong number of args for call: want at least 1 got 0");
         if (a[0].kind() != Kind::Func) Fail("non-function of type " + a[0].TypeName());
         return a[0].AsFunc()(a.subspan(1));
       }},
      {"eq",
       [](std::span<const Value> a) {
         if (a.size() < 2) Fail("missing argument for comparison");
         // True when the first argument equals one of the others. It stops at the first match, so
         // a later argument of an incompatible type then causes no failure.
         for (size_t i = 1; i < a.size(); ++i)
           if (Equal(a[0], a[i])) return Value(true);
         return Value(false);
       }},
      {"ne", [](std::span<const Value> a) { Want(a, 2, "ne"); return Value(!Equal(a[0], a[1])); }},
      {"lt", [](std::span<const Value> a) { Want(a, 2, "lt"); return Value(Compare(a[0], a[1]) < 0); }},
      {"le", [](std::span<const Value> a) { Want(a, 2, "le"); return Value(Compare(a[0], a[1]) <= 0); }},
      {"gt", [](std::span<const Value> a) { Want(a, 2, "gt"); return Value(Compare(a[0], a[1]) > 0); }},
      {"ge", [](std::span<const Value> a) { Want(a, 2, "ge"); return Value(Compare(a[0], a[1]) >= 0); }},
  };
  return b;
}

// Tells the enclosing lists whether to go on. Break and Continue pass up through if and with until
// a Range takes them.
enum class Flow { Normal, Break, Continue };

// State of one run. It must stay on the thread that made it, since floor_ belongs to that thread's
// stack.
class Exec {
 public:
  Exec(const Analysis& a, std::string& out) : a_(a), out_(out), floor_(StackFloor()) {}

  // Draws one instance with `dot` as its data. The checks come before in_ changes, so their
  // failures name the place of the call. There is no cleanup on a throw, because the failure ends
  // the whole run.
  void Template(const Instance& in, const Value& dot) {
    if (!in.tree) Where("no such template " + Quote(in.name));
    if (!in.error.empty()) throw Error(in.error);
    if (++depth_ > kMaxDepth) Where("exceeded maximum template depth (" + std::to_string(kMaxDepth) + ")");
    CheckStack();
    const Instance* saved_in = in_;
    int saved_line = line_;
    std::vector<std::pair<std::string, Value>> saved_vars;
    // The callee starts with an empty stack holding just "$", so it can't see or change the
    // caller's variables.
    saved_vars.swap(vars_);
    vars_.emplace_back("$", dot);
    in_ = &in;
    Walk(dot, in.tree->root);
    // Undoes the switch, so that later failures and table lookups belong to the caller again.
    in_ = saved_in;
    line_ = saved_line;
    vars_.swap(saved_vars);
    --depth_;
  }

 private:
  std::string Place() const {
    // Before the first template is entered there is no place to name. Once in_ is set its tree is
    // not null, as Template has checked that.
    if (!in_) return "";
    return "template " + Quote(in_->name) + " (" + in_->tree->file + ":" + std::to_string(line_) + "): ";
  }
  [[noreturn]] void Where(const std::string& what) const { throw Error(Place() + what); }

  // Calls and nested actions stop with a failure before the thread's stack runs out.
  void CheckStack() const {
    // Compares the address of the current frame with the floor; a lower address means more stack
    // in use.
    if (floor_ && static_cast<const char*>(__builtin_frame_address(0)) < floor_)
      Where("exceeded maximum template depth: the stack is nearly used up, " + std::to_string(depth_) + " calls deep");
  }

  // Runs a list in order and leaves it early when a node asks for a break or continue, skipping
  // the nodes after it.
  Flow Walk(const Value& dot, const std::vector<Node>& list) {
    CheckStack();
    for (const Node& n : list) {
      // Kept for Place, so a failure names the node being run.
      line_ = n.line;
      switch (n.type) {
        case NodeType::Text: out_ += n.text; break;
        case NodeType::Action: Action(dot, n); break;
        case NodeType::If:
        case NodeType::With: {
          Flow f = IfWith(dot, n);
          if (f != Flow::Normal) return f;
          break;
        }
        case NodeType::Range: {
          Flow f = Range(dot, n);
          if (f != Flow::Normal) return f;
          break;
        }
        case NodeType::Template: Call(dot, n); break;
        case NodeType::Break: return Flow::Break;
        case NodeType::Continue: return Flow::Continue;
      }
    }
    return Flow::Normal;
  }

  // Evaluates the pipeline, then escapes and appends the result. The chain is looked up by node
  // index in the current instance, so in_ must belong to the tree being walked.
  void Action(const Value& dot, const Node& n) {
    const Pipe& p = *n.pipe;
    const Chain& chain = in_->actions[n.index];
    // drop_last makes the last command just join its arguments, as the chain does its escaping
    // instead.
    Value v = EvalPipe(dot, p, chain.drop_last, true);
    if (!p.decl.empty()) return;  // {{$x := …}} draws nothing
    try {
      out_ += Apply(chain, v);
    } catch (...) {
      // Keeps the original failure as the cause and adds the place and the action's source.
      throw Error(Place() + "drawing {{" + p.source + "}}", std::current_exception());
    }
  }

  Flow IfWith(const Value& dot, const Node& n) {
    // Taken before the pipeline runs, so a variable declared in the condition is visible in both
    // branches and gone afterwards.
    size_t mark = vars_.size();
    Value v = EvalPipe(dot, *n.pipe, false, true);
    Flow f = v.Truth() ? Walk(n.type == NodeType::With ? v : dot, n.list) : Walk(dot, n.otherwise);
    vars_.resize(mark);
    return f;
  }

  // Runs the body once per element, or the else branch when there was none. The pipeline is
  // evaluated without declaring, because its variables are set anew for each element.
  Flow Range(const Value& dot, const Node& n) {
    size_t mark = vars_.size();
    const Pipe& p = *n.pipe;
    Value v = EvalPipe(dot, p, false, false);
    size_t count = 0;
    auto one = [&](const Value& key, const Value& elem) {
      ++count;
      // Drops what the previous round declared, so variables don't pile up.
      vars_.resize(mark);
      if (!p.decl.empty()) {
        // A single variable receives the element; with two, the first receives the key or index.
        const Value& first = p.decl.size() == 1 ? elem : key;
        if (p.assign) {
          // Assignment changes variables that exist outside the loop, so they keep the last
          // element's values afterwards.
          SetVar(p.decl[0], first);
          if (p.decl.size() == 2) SetVar(p.decl[1], elem);
        } else {
          vars_.emplace_back(p.decl[0], first);
          if (p.decl.size() == 2) vars_.emplace_back(p.decl[1], elem);
        }
      }
      // A continue has already ended the body and simply leads to the next element; false stops
      // the loop.
      return Walk(elem, n.list) != Flow::Break;
    };
    switch (v.kind()) {
      case Kind::List:
        for (size_t i = 0; i < v.Len(); ++i)
          if (!one(Value(static_cast<int64_t>(i)), v.At(i))) break;
        break;
      case Kind::Map: v.Each([&](std::string_view k, const Value& e) { return one(Value(k), e); }); break;
      case Kind::Int:
        for (int64_t i = 0; i < v.AsInt(); ++i)
          if (!one(Value(i), Value(i))) break;
        break;
      case Kind::Null: break;
      default: Where("range can't iterate over " + v.TypeName());
    }
    vars_.resize(mark);
    Flow f = Flow::Normal;
    // A break or continue in the else branch is returned to the caller, so it acts on an enclosing
    // loop.
    if (count == 0) f = Walk(dot, n.otherwise);
    vars_.resize(mark);
    return f;
  }

  void Call(const Value& dot, const Node& n) {
    const Instance* callee = in_->calls[n.index];
    if (!callee) Where("template " + Quote(n.text) + " was not analysed");
    // Evaluated while the caller's variables are still in place; without a pipeline the callee's
    // dot is null.
    Value d = n.pipe ? EvalPipe(dot, *n.pipe, false, false) : Value();
    Template(*callee, d);
  }

  // Runs the commands from left to right and hands each result to the next as its last argument.
  // plain_last affects the final command alone. With `declare` the result is also stored in the
  // pipeline's variable, and callers that handle variables themselves pass false.
  Value EvalPipe(const Value& dot, const Pipe& p, bool plain_last, bool declare) {
    Value v;
    for (size_t i = 0; i < p.cmds.size(); ++i) {
      Value next = EvalCommand(dot, p.cmds[i], i > 0 ? &v : nullptr, plain_last && i + 1 == p.cmds.size());
      v = std::move(next);
    }
    if (declare && !p.decl.empty()) {
      if (p.assign) SetVar(p.decl[0], v);
      else vars_.emplace_back(p.decl[0], v);
    }
    return v;
  }

  // Fails when a plain value is given arguments, written or piped in; otherwise it does nothing.
  void NotAFunction(const Command& c, const Value* final) const {
    if (c.args.size() > 1 || final) Where("can't give argument to non-function " + c.args[0].source);
  }

  // The first argument decides what the command is, and the rest are its arguments. `final` is the
  // piped value, or null for the first command. A command must hold at least one argument.
  Value EvalCommand(const Value& dot, const Command& c, const Value* final, bool plain) {
    const Arg& first = c.args[0];
    auto rest = std::span<const Arg>(c.args).subspan(1);
    switch (first.type) {
      case ArgType::Field: return EvalChain(dot, dot, first.fields, rest, final);
      case ArgType::Variable: {
        Value v = Var(first.name);
        if (first.fields.empty()) {
          NotAFunction(c, final);
          return v;
        }
        return EvalChain(dot, v, first.fields, rest, final);
      }
      case ArgType::Pipe: {
        Value v = EvalPipe(dot, *first.pipe, false, false);
        if (first.fields.empty()) {
          NotAFunction(c, final);
          return v;
        }
        return EvalChain(dot, v, first.fields, rest, final);
      }
      case ArgType::Function: return EvalFunction(dot, first.name, rest, final, plain);
      default: NotAFunction(c, final); return EvalArg(dot, first);
    }
  }

  // Earlier names are looked up without arguments and the last one gets them: ".A.B 1" reads A,
  // then calls B with 1. `fields` must not be empty, as back() needs an element.
  Value EvalChain(const Value& dot, Value receiver, const std::vector<std::string>& fields,
                  std::span<const Arg> args, const Value* final) {
    for (size_t i = 0; i + 1 < fields.size(); ++i) receiver = EvalField(dot, fields[i], receiver, {}, nullptr);
    return EvalField(dot, fields.back(), receiver, args, final);
  }

  Value EvalField(const Value& dot, const std::string& name, const Value& receiver, std::span<const Arg> args,
                  const Value* final) {
    bool has_args = !args.empty() || final;
    switch (receiver.kind()) {
      case Kind::Record: {
        const RecordType* t = receiver.Record();
        // Methods are tried first, so a method hides a field of the same name.
        if (t->FindMethod(name)) {
          // Arguments are evaluated outside the try, so a failure in one isn't reported as a
          // failure of the method.
          std::vector<Value> vals = EvalArgs(dot, args, final);
          try {
            return receiver.Call(name, vals);
          } catch (...) {
            throw Error(Place() + "calling " + t->name + "." + name, std::current_exception());
          }
        }
        if (!t->FindField(name)) Where("can't evaluate field " + name + " in type " + t->name);
        if (has_args) Where(name + " is not a method but has arguments");
        return *receiver.Get(name);
      }
      case Kind::Map:
        if (has_args) Where(name + " is not a method but has arguments");
        return *receiver.Get(name);
      case Kind::Null: Where("can't evaluate field " + name + " of a null value");
      default: Where("can't evaluate field " + name + " in type " + receiver.TypeName());
    }
  }

  std::vector<Value> EvalArgs(const Value& dot, std::span<const Arg> args, const Value* final) {
    std::vector<Value> vals;
    vals.reserve(args.size() + (final ? 1 : 0));
    for (const Arg& a : args) vals.push_back(EvalArg(dot, a));
    // The piped value goes after the written arguments.
    if (final) vals.push_back(*final);
    return vals;
  }

  // Functions from the analysis take precedence over built-in ones of the same name, including
  // "and" and "or".
  Value EvalFunction(const Value& dot, const std::string& name, std::span<const Arg> args, const Value* final,
                     bool plain) {
    auto own = a_.funcs->find(name);
    if (own == a_.funcs->end() && (name == "and" || name == "or")) {
      if (args.empty() && !final) Where("wrong number of args for " + name + ": want at least 1 got 0");
      bool is_and = name == "and";
      Value v;
      for (const Arg& a : args) {
        v = EvalArg(dot, a);
        // "and" stops at the first value that isn't true, "or" at the first that is, and the
        // arguments after it are not evaluated. The deciding value itself is returned, not a
        // boolean.
        if (is_and != v.Truth()) return v;
      }
      // Reached when no written argument decided, so the piped value, the last operand, is the
      // result.
      if (final) v = *final;
      return v;
    }
    std::vector<Value> vals = EvalArgs(dot, args, final);
    try {
      if (plain) return Value(Sprint(vals));  // the escaping of the action does the rest
      if (own != a_.funcs->end()) return own->second(vals);
      auto b = Builtins().find(name);
      // A null entry counts as undefined here, since calling it would crash.
      if (b == Builtins().end() || !b->second) Fail("function " + Quote(name) + " not defined");
      return b->second(vals);
    } catch (...) {
      throw Error(Place() + "error calling " + name, std::current_exception());
    }
  }

  // Evaluates an argument on its own, with no arguments or piped value for it; a function named
  // here is called with none. Booleans and integers share `number`, and strings are kept in
  // `name`.
  Value EvalArg(const Value& dot, const Arg& a) {
    switch (a.type) {
      case ArgType::Dot: return dot;
      case ArgType::Nil: return Value();
      case ArgType::Bool: return Value(a.number != 0);
      case ArgType::Int: return Value(a.number);
      case ArgType::String: return Value(a.name);
      case ArgType::Field: return EvalChain(dot, dot, a.fields, {}, nullptr);
      case ArgType::Variable: {
        Value v = Var(a.name);
        return a.fields.empty() ? v : EvalChain(dot, v, a.fields, {}, nullptr);
      }
      case ArgType::Pipe: {
        Value v = EvalPipe(dot, *a.pipe, false, false);
        return a.fields.empty() ? v : EvalChain(dot, v, a.fields, {}, nullptr);
      }
      case ArgType::Function: return EvalFunction(dot, a.name, {}, nullptr, false);
    }
    return Value();
  }

  // Searches from the newest entry, so an inner declaration hides an outer one. The reference
  // points into vars_ and goes stale when that grows or shrinks, so the callers copy the value at
  // once.
  const Value& Var(std::string_view name) const {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
      if (it->first == name) return it->second;
    Where("undefined variable " + std::string(name));
  }

  // Changes the innermost variable of that name in place, so the new value outlives the current
  // block when the variable was declared outside it.
  void SetVar(std::string_view name, const Value& v) {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
      if (it->first == name) {
        it->second = v;
        return;
      }
    Where("undefined variable " + std::string(name));
  }

  const Analysis& a_;
  std::string& out_;
  // Innermost last; within a template the first entry is "$".
  std::vector<std::pair<std::string, Value>> vars_;
  const Instance* in_ = nullptr;
  int line_ = 0;
  // Counts nested Template calls, not blocks.
  int depth_ = 0;
  const char* floor_;
};

}  // namespace

// Goes by name alone, so "and" and "or" count although their entries are null.
bool IsBuiltin(std::string_view name) { return Builtins().count(name) > 0; }

// Output is appended to `out` as it is made, so after a failure `out` still holds what was drawn
// before it.
void Execute(const Analysis& a, std::string_view name, const Value& data, std::string& out) {
  auto it = a.entries.find(name);
  if (it == a.entries.end()) throw Error("no template " + Quote(name));
  // A non-empty `partial` holds the message for an entry that can't be run directly.
  if (!it->second->partial.empty()) throw Error(it->second->partial);
  Exec(a, out).Template(*it->second, data);
}

}  // namespace tarn::templates::detail
