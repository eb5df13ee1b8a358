/*
 * Turns template source into a map of named trees, in two passes. The lexer first cuts the whole
 * text into items, so a lexical error late in the text is reported before a syntax error earlier
 * in it. The parser then walks the items by recursive descent: lists hold nodes, nodes hold
 * pipelines, pipelines hold commands and commands hold operands, which may hold pipelines again.
 * Both passes keep a single forward position, and the parser also tracks the current tree, the
 * variables in scope and the range depth. The first error throws, with file and line, so state
 * saved around a nested body is restored only on success.
 */
#include <charconv>
#include <set>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/templates/tree.h"

namespace tarn::templates::detail {
namespace {

enum class Tok { Text, Left, Right, Space, Ident, Field, Var, String, Number, Bool, Nil, Dot, Pipe, LParen, RParen, Declare, Assign, Comma, Eof };

struct Item {
  Tok t;
  // Holds the decoded value and not the source: string contents with escapes resolved, a number as
  // plain decimal, a field name without its dot, a variable with its dollar sign. It is empty for
  // marks, brackets and spaces.
  std::string val;
  int line;
  size_t pos, end;  // bytes of the file; for Text the kept text is in val
};

// These tests are plain ASCII comparisons, independent of the locale. Bytes of a multi-byte UTF-8
// character are neither letters nor spaces, so they cannot appear in identifiers and are not
// trimmed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }

class Lexer {
 public:
  Lexer(std::string_view file, std::string_view s) : file_(file), s_(s) {}

  // Alternates between literal text and one action until no opening braces are left. It moves the
  // items out, so a Lexer can run only once.
  std::vector<Item> Run() {
    bool trim_next = false;
    while (pos_ <= s_.size()) {
      size_t open = s_.find("{{", pos_);
      size_t stop = open == std::string_view::npos ? s_.size() : open;
      // The dash is a trim marker only when whitespace follows it: "{{- 3}}" trims the text before
      // and yields 3, while "{{-3}}" is the number -3. The size check also guarantees that Action
      // can skip four bytes without passing the end.
      bool trim_before = open != std::string_view::npos && open + 3 < s_.size() && s_[open + 2] == '-' &&
                         IsSpace(s_[open + 3]);
      std::string_view text = s_.substr(pos_, stop - pos_);
      int text_line = line_;
      if (trim_next) {
        size_t k = 0;
        while (k < text.size() && IsSpace(text[k])) {
          if (text[k] == '\n') ++text_line;
          ++k;
        }
        text.remove_prefix(k);
      }
      if (trim_before)
        while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
      // Text trimmed down to nothing gives no item. The recorded byte range covers the text before
      // trimming.
      if (!text.empty()) items_.push_back({Tok::Text, std::string(text), text_line, pos_, stop});
      Advance(stop);
      if (open == std::string_view::npos) break;
      trim_next = Action(open, trim_before);
    }
    // The closing Eof item is a sentinel: the parser stops or fails on it, which is why its peeks
    // need no bounds check.
    items_.push_back({Tok::Eof, "", line_, s_.size(), s_.size()});
    return std::move(items_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw Error(file_ + ":" + std::to_string(line_) + ": " + what);
  }
  // Steps byte by byte so that line_ counts each newline passed. A target at or before pos_ does
  // nothing.
  void Advance(size_t to) {
    for (; pos_ < to; ++pos_)
      if (s_[pos_] == '\n') ++line_;
  }
  // Near the end of the text the slice is shorter than the mark, so the comparison is simply
  // false. pos_ must not exceed the text size, or substr throws.
  bool At(std::string_view what) const { return s_.substr(pos_, what.size()) == what; }
  // Reads pos_ and line_ after its arguments have been evaluated, so a call such as Emit(t, from,
  // Word()) records the end of the word. An item that spans lines therefore carries the line on
  // which it ends.
  void Emit(Tok t, size_t from, std::string val) { items_.push_back({t, std::move(val), line_, from, pos_}); }

  // Lexes one action from "{{"; returns whether it ends with a trim marker.
  bool Action(size_t open, bool trimmed) {
    int start_line = line_;
    Advance(open + 2 + (trimmed ? 2 : 0));
    // A comment is recognised only directly after the opening braces or their trim marker, and
    // must be the whole action. It leaves no items, so the parser never sees it, but its closing
    // marker still trims the text that follows.
    if (At("/*")) {
      size_t close = s_.find("*/", pos_ + 2);
      if (close == std::string_view::npos) Fail("unclosed comment");
      Advance(close + 2);
      if (At("}}")) {
        pos_ += 2;
        return false;
      }
      if (pos_ < s_.size() && IsSpace(s_[pos_]) && s_.substr(pos_ + 1, 3) == "-}}") {
        pos_ += 4;
        return true;
      }
      Fail("comment ends before closing delimiter");
    }
    items_.push_back({Tok::Left, "", start_line, open, pos_});
    for (;;) {
      if (pos_ >= s_.size()) {
        // Goes back to the line of the opening braces, since by now line_ stands at the end of the
        // text, perhaps far from the action at fault.
        line_ = start_line;
        Fail("unclosed action");
      }
      size_t from = pos_;
      char c = s_[pos_];
      if (At("}}")) {
        pos_ += 2;
        Emit(Tok::Right, from, "");
        return false;
      }
      if (IsSpace(c)) {
        // A closing trim marker needs whitespace before its dash. The loop below stops one
        // whitespace byte short of such a marker: for two spaces and "-}}", the first becomes a
        // Space item and the second is taken here on the next round.
        if (s_.substr(pos_ + 1, 3) == "-}}") {
          Advance(pos_ + 4);
          Emit(Tok::Right, from, "");
          return true;
        }
        while (pos_ < s_.size() && IsSpace(s_[pos_]) && s_.substr(pos_ + 1, 3) != "-}}") Advance(pos_ + 1);
        // Spaces are kept as items because they separate operands: ".A.B" is one operand with two
        // fields, ".A .B" is two operands.
        if (pos_ > from) Emit(Tok::Space, from, "");
        continue;
      }
      if (c == '"') {
        Emit(Tok::String, from, Quoted());
      } else if (c == '`') {
        size_t close = s_.find('`', pos_ + 1);
        if (close == std::string_view::npos) Fail("unterminated raw quoted string");
        std::string val(s_.substr(pos_ + 1, close - pos_ - 1));
        Advance(close + 1);
        Emit(Tok::String, from, std::move(val));
      } else if (c == '\'') {
        // A character constant becomes an ordinary number item: 'A' is stored as "65".
        Emit(Tok::Number, from, std::to_string(Char()));
      } else if (c == '.' && pos_ + 1 < s_.size() && IsAlpha(s_[pos_ + 1])) {
        ++pos_;
        Emit(Tok::Field, from, Word());
      } else if (c == '.' && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1])) {
        Fail("floating-point numbers are not supported");
      } else if (c == '.') {
        ++pos_;
        Emit(Tok::Dot, from, "");
      } else if (c == '$') {
        ++pos_;
        // The word may be empty, which gives the bare "$".
        Emit(Tok::Var, from, "$" + Word());
      } else if (IsDigit(c) || ((c == '-' || c == '+') && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1]))) {
        Emit(Tok::Number, from, Number());
      } else if (IsAlpha(c)) {
        std::string w = Word();
        Tok t = w == "true" || w == "false" ? Tok::Bool : w == "nil" ? Tok::Nil : Tok::Ident;
        Emit(t, from, std::move(w));
      } else if (!Punctuation(from)) {
        Fail("unrecognized character in action: " + Quote(s_.substr(pos_, 1)));
      }
    }
  }

  bool Punctuation(size_t from) {
    static const std::pair<std::string_view, Tok> marks[] = {
        {":=", Tok::Declare}, {"|", Tok::Pipe}, {"(", Tok::LParen}, {")", Tok::RParen}, {"=", Tok::Assign}, {",", Tok::Comma},
    };
    for (const auto& [mark, tok] : marks) {
      if (!At(mark)) continue;
      pos_ += mark.size();
      Emit(tok, from, "");
      return true;
    }
    return false;
  }

  std::string Word() {
    size_t from = pos_;
    while (pos_ < s_.size() && IsAlnum(s_[pos_])) ++pos_;
    return std::string(s_.substr(from, pos_ - from));
  }

  std::string Number() {
    size_t from = pos_;
    if (s_[pos_] == '-' || s_[pos_] == '+') ++pos_;
    while (pos_ < s_.size() && (IsAlnum(s_[pos_]) || s_[pos_] == '.')) ++pos_;
    std::string w(s_.substr(from, pos_ - from));
    bool negative = w[0] == '-';
    std::string digits;
    int base = 10;
    size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    // The prefix is skipped by hand because from_chars does not accept "0x". A lone "0x" leaves no
    // digits and fails below.
    if (w.size() > i + 1 && w[i] == '0' && (w[i + 1] == 'x' || w[i + 1] == 'X')) base = 16, i += 2;
    // Underscores are only separators: 1_000 becomes 1000.
    for (; i < w.size(); ++i)
      if (w[i] != '_') digits += w[i];
    uint64_t u = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
    // Parsing must use every digit; stopping early, as at the "e" of 1e5, is an error.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      if (w.find_first_of(".eE") != std::string::npos && base == 10) Fail("floating-point numbers are not supported: " + w);
      Fail("bad number syntax: " + Quote(w));
    }
    // The magnitude is checked unsigned because the negative range is one larger. For
    // -9223372036854775808, u is 2^63, which is allowed; 0 - u wraps to the same bits, and the
    // cast gives INT64_MIN without signed overflow.
    if (u > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX))) Fail("number out of range: " + w);
    int64_t v = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    return std::to_string(v);
  }

  // Reads exactly n hex digits. The length is checked once up front, so the loop can index freely;
  // "41" gives 4 * 16 + 1 = 65.
  uint32_t Hex(size_t n) {
    if (pos_ + n > s_.size()) Fail("bad escape in quoted string");
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s_[pos_++];
      int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) Fail("bad escape in quoted string");
      v = v * 16 + d;
    }
    return v;
  }

  // One escape after a backslash, appended to out.
  void Escape(std::string& out, char quote) {
    char c = s_[pos_++];
    switch (c) {
      case 'a': out += '\a'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'v': out += '\v'; return;
      case '\\': out += '\\'; return;
      case 'x': out += char(Hex(2)); return;
      case 'u':
      case 'U': {
        uint32_t r = Hex(c == 'u' ? 4 : 8);
        if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) Fail("escape of an invalid character in quoted string");
        PutRune(out, r);
        return;
      }
      default:
        if (c == quote) {
          out += c;
          return;
        }
        if (c >= '0' && c <= '7') {
          // Exactly three octal digits, at most \377.
          auto octal = [&](size_t at) { return at < s_.size() && s_[at] >= '0' && s_[at] <= '7'; };
          if (!octal(pos_) || !octal(pos_ + 1) || c > '3') Fail("bad octal escape in quoted string");
          // For \101 this is 1 * 64 + 0 * 8 + 1 = 65, the letter A. A first digit above 3 would
          // not fit in a byte: \400 would be 256.
          out += char((c - '0') * 64 + (s_[pos_] - '0') * 8 + (s_[pos_ + 1] - '0'));
          pos_ += 2;
          return;
        }
        Fail("unknown escape sequence in quoted string");
    }
  }

  std::string Quoted() {
    std::string out;
    ++pos_;
    for (;;) {
      // A raw newline ends the string with an error, so the direct steps of pos_ here leave line_
      // correct. Strings in backquotes may span lines and use Advance instead.
      if (pos_ >= s_.size() || s_[pos_] == '\n') Fail("unterminated quoted string");
      char c = s_[pos_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (pos_ >= s_.size()) Fail("unterminated quoted string");
        Escape(out, '"');
      } else {
        out += c;
      }
    }
  }

  int64_t Char() {
    ++pos_;
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '\'' && s_[pos_] != '\n') {
      if (s_[pos_] == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) break;
        Escape(out, '\'');
      } else {
        out += s_[pos_++];
      }
    }
    if (pos_ >= s_.size() || s_[pos_] != '\'') Fail("unterminated character constant");
    ++pos_;
    // Decode one UTF-8 character.
    if (out.empty()) Fail("empty character constant");
    unsigned char b = out[0];
    // The lead byte gives the length, and the constant must have exactly that many bytes, which
    // also rejects two characters such as 'ab'.
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    if (out.size() != n) Fail("malformed character constant");
    if (n == 1) return b;
    // The mask keeps the payload bits of the lead byte. For é, bytes C3 A9, n is 2: C3 & 1F = 3,
    // then (3 << 6) | 29 hex = 233.
    uint32_t r = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) r = (r << 6) | (out[k] & 0x3F);
    return r;
  }

  std::string file_;
  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
  std::vector<Item> items_;
};

// The lexer emits these words as plain identifiers; the parser tells them apart, and Operand
// refuses them as function names.
const std::set<std::string, std::less<>> kKeywords = {"if",    "else",     "end",   "range",    "with",
                                                      "define", "template", "block", "break", "continue"};

enum class Stop { Eof, End, Else };

// How deep {{if}}, {{with}}, {{range}}, {{block}} and parentheses may nest: the parse, the
// analysis and the run all recurse over it.
constexpr int kMaxNesting = 1000;

class Parser {
 public:
  Parser(std::string_view file, std::string_view name, std::string_view text,
         const std::function<bool(std::string_view)>& known)
      : file_(file), name_(name), text_(text), known_(known) {
    // The items do not change after this, so references returned by Peek and Next stay valid while
    // parsing goes on.
    items_ = Lexer(file, text).Run();
  }

  // The file's own tree is added last, after the templates defined inside it, and then follows the
  // same duplicate rule as they do. The result is moved out, so this runs once.
  std::map<std::string, std::shared_ptr<const Tree>> Run() {
    auto top = NewTree(name_);
    Tree* saved = cur_;
    cur_ = top.get();
    vars_ = {"$"};
    Stop stop;
    top->root = List(true, &stop);
    cur_ = saved;
    Add(std::move(top));
    return std::move(out_);
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw Error(file_ + ":" + std::to_string(line) + ": " + what);
  }
  // One level deeper for its lifetime; past kMaxNesting the parse fails.
  struct Nest {
    Nest(Parser& p, int line) : p(p) {
      // Level 1000 still passes and level 1001 fails. Each link of an else-if chain counts as a
      // level too, since Control calls itself for it.
      if (++p.depth_ > kMaxNesting) p.Fail(line, "actions nested deeper than " + std::to_string(kMaxNesting) + " levels");
    }
    ~Nest() { --p.depth_; }
    Parser& p;
  };

  [[noreturn]] void Unexpected(const Item& it, const std::string& where) const {
    Fail(it.line, "unexpected " + Describe(it) + " in " + where);
  }
  std::string Describe(const Item& it) const {
    switch (it.t) {
      case Tok::Eof: return "EOF";
      case Tok::Right: return "\"}}\"";
      case Tok::Left: return "\"{{\"";
      case Tok::Space: return "space";
      // Quotes the source bytes and not the decoded value, so the message shows what the template
      // contains.
      default: return Quote(text_.substr(it.pos, it.end - it.pos));
    }
  }

  std::shared_ptr<Tree> NewTree(const std::string& name) {
    auto t = std::make_shared<Tree>();
    t->name = name;
    t->file = file_;
    return t;
  }

  // True when the list holds nothing but whitespace text. Definitions and comments leave no nodes,
  // so a file made up only of definitions counts as empty.
  static bool Empty(const std::vector<Node>& list) {
    for (const auto& n : list) {
      if (n.type != NodeType::Text) return false;
      for (char c : n.text)
        if (!IsSpace(c)) return false;
    }
    return true;
  }

  // A template with content wins over a blank one of the same name, whichever comes first; two
  // with content are an error. A file that only defines its own name thus keeps that definition.
  void Add(std::shared_ptr<Tree> t) {
    t->empty = Empty(t->root);
    auto it = out_.find(t->name);
    if (it != out_.end()) {
      if (t->empty) return;
      if (!it->second->empty) Fail(def_line_, "multiple definition of template " + Quote(t->name));
    }
    out_[t->name] = std::move(t);
  }

  const Item& Peek() const { return items_[pos_]; }
  const Item& Next() { return items_[pos_++]; }
  const Item& PeekNonSpace() {
    while (items_[pos_].t == Tok::Space) ++pos_;
    return items_[pos_];
  }
  const Item& NextNonSpace() {
    PeekNonSpace();
    return items_[pos_++];
  }
  void ExpectRight(const std::string& where) {
    const Item& it = NextNonSpace();
    if (it.t != Tok::Right) Unexpected(it, where);
  }
  // Returns the source text of the items from from_item up to, but not including, to_item, without
  // trailing whitespace.
  std::string Source(size_t from_item, size_t to_item) const {
    if (to_item <= from_item) return "";
    size_t a = items_[from_item].pos, b = items_[to_item - 1].end;
    while (b > a && IsSpace(text_[b - 1])) --b;
    return std::string(text_.substr(a, b - a));
  }

  // Parses nodes up to the end of the enclosing construct and reports through stop what ended
  // them. Only the file's own list is top: it alone may meet the end of the text or contain
  // definitions, and it may not meet end or else.
  std::vector<Node> List(bool top, Stop* stop) {
    std::vector<Node> list;
    for (;;) {
      const Item& it = Next();
      if (it.t == Tok::Eof) {
        if (!top) Fail(it.line, "unexpected EOF");
        *stop = Stop::Eof;
        return list;
      }
      if (it.t == Tok::Text) {
        Node n;
        n.type = NodeType::Text;
        n.line = it.line;
        n.text = it.val;
        list.push_back(std::move(n));
        continue;
      }
      // it is "{{"
      int line = it.line;
      const Item& w = PeekNonSpace();
      if (w.t == Tok::Ident && kKeywords.count(w.val)) {
        std::string word = w.val;
        Next();
        if (word == "end" || word == "else") {
          if (top) Fail(line, "unexpected {{" + word + "}}");
          *stop = word == "end" ? Stop::End : Stop::Else;
          // After "end" the closing braces are consumed here. After "else" they are left, because
          // Control must first look for a following "if" or "with".
          if (word == "end") ExpectRight("end");
          return list;
        }
        if (word == "define") {
          if (!top) Fail(line, "{{define}} inside another template");
          Define(line);
          continue;
        }
        list.push_back(Keyword(word, line));
        continue;
      }
      Node n;
      n.type = NodeType::Action;
      n.line = line;
      n.pipe = ParsePipe("command", true, false, Tok::Right);
      // Numbers the plain actions of the current tree from 0 in source order. Template calls have
      // a separate counter.
      n.index = cur_->actions++;
      list.push_back(std::move(n));
    }
  }

  Node Keyword(const std::string& word, int line) {
    if (word == "if" || word == "with" || word == "range") return Control(word, line);
    if (word == "break" || word == "continue") {
      // A block or define body starts again at depth 0, so a break inside it cannot reach a range
      // around it.
      if (range_depth_ == 0) Fail(line, "{{" + word + "}} outside {{range}}");
      ExpectRight(word);
      Node n;
      n.type = word == "break" ? NodeType::Break : NodeType::Continue;
      n.line = line;
      return n;
    }
    // template or block: a quoted name, then a pipeline.
    const Item& name = NextNonSpace();
    if (name.t != Tok::String) Unexpected(name, word + " clause");
    Node n;
    n.type = NodeType::Template;
    n.line = line;
    n.text = name.val;
    const Item& after = PeekNonSpace();
    // The pipeline is optional for template and required for block. It is parsed before the block
    // body swaps the variables, so it can use those of the surrounding template.
    if (after.t != Tok::Right) {
      n.pipe = ParsePipe(word + " clause", false, false, Tok::Right);
    } else {
      if (word == "block") Fail(line, "missing pipeline in {{block}}");
      Next();
    }
    // A block is a definition and a call in one: {{block "nav" .}}x{{end}} stores a tree named
    // "nav" and leaves a Template node here. The body is a separate tree, so it sees only "$", and
    // the outer tree, variables and range depth are put back afterwards.
    if (word == "block") {
      Nest nest(*this, line);
      def_line_ = line;
      auto t = NewTree(n.text);
      t->line = line;
      Tree* saved = cur_;
      auto saved_vars = std::move(vars_);
      int saved_depth = range_depth_;
      cur_ = t.get();
      vars_ = {"$"};
      range_depth_ = 0;
      Stop stop;
      t->root = List(false, &stop);
      if (stop != Stop::End) Fail(line, "{{else}} in {{block}}");
      cur_ = saved;
      vars_ = std::move(saved_vars);
      range_depth_ = saved_depth;
      Add(std::move(t));
    }
    // Must come after cur_ is restored, so that the call is numbered in the surrounding tree and
    // not in the block's own.
    n.index = cur_->calls++;
    return n;
  }

  void Define(int line) {
    const Item& name = NextNonSpace();
    if (name.t != Tok::String) Unexpected(name, "define clause");
    std::string n = name.val;
    ExpectRight("define clause");
    def_line_ = line;
    auto t = NewTree(n);
    t->line = line;
    Tree* saved = cur_;
    cur_ = t.get();
    vars_ = {"$"};
    range_depth_ = 0;
    Stop stop;
    t->root = List(false, &stop);
    if (stop != Stop::End) Fail(line, "{{else}} in {{define}}");
    cur_ = saved;
    vars_ = {"$"};
    Add(std::move(t));
  }

  Node Control(const std::string& word, int line) {
    Nest nest(*this, line);
    Node n;
    n.type = word == "if" ? NodeType::If : word == "with" ? NodeType::With : NodeType::Range;
    n.line = line;
    // Two marks give two scopes. In {{if $x := .A}}{{$y := 1}}{{else}}, vars_ has size 1 at mark,
    // 2 at body and 3 after $y; the else branch starts again at 2, with $x still visible, and
    // after the end it is back to 1.
    size_t mark = vars_.size();
    n.pipe = ParsePipe(word, true, word == "range", Tok::Right);
    size_t body = vars_.size();
    Stop stop;
    if (word == "range") ++range_depth_;
    n.list = List(false, &stop);
    // Lowered before the else branch is parsed, so a break there belongs to an outer range or is
    // an error.
    if (word == "range") --range_depth_;
    vars_.resize(body);
    if (stop == Stop::Else) {
      const Item& next = PeekNonSpace();
      if (next.t == Tok::Ident && (next.val == "if" || (next.val == "with" && word == "with"))) {
        // {{else if ...}}: a nested control that shares the closing {{end}}.
        std::string inner = next.val;
        int inner_line = next.line;
        Next();
        // The inner control consumes the shared end, so nothing more is read for this node, and
        // otherwise holds just that one nested node.
        n.otherwise.push_back(Control(inner, inner_line));
      } else {
        ExpectRight("else");
        n.otherwise = List(false, &stop);
        if (stop != Stop::End) Fail(line, "expected {{end}}; found {{else}}");
      }
    }
    vars_.resize(mark);
    return n;
  }

  // A pipeline up to `end` (consumed). decl: variables may be declared; range: two of them.
  std::shared_ptr<const Pipe> ParsePipe(const std::string& where, bool decl, bool range, Tok end) {
    auto p = std::make_shared<Pipe>();
    const Item& first = PeekNonSpace();
    p->line = first.line;
    size_t from = pos_;
    std::vector<std::string> declared;
    if (decl && first.t == Tok::Var) {
      // Look ahead: $x :=, $x =, $i, $x :=
      size_t save = pos_;
      // A leading variable may be a declaration, an assignment or just the first operand. The
      // names are read on trial; if neither := nor = follows, the position goes back and the
      // variable is parsed as a command.
      std::vector<std::string> names{Next().val};
      PeekNonSpace();
      if (range && Peek().t == Tok::Comma) {
        Next();
        const Item& second = NextNonSpace();
        if (second.t != Tok::Var) Unexpected(second, "range declaration");
        names.push_back(second.val);
        PeekNonSpace();
        if (Peek().t != Tok::Declare && Peek().t != Tok::Assign) Unexpected(Peek(), "range declaration");
      }
      if (Peek().t == Tok::Declare || Peek().t == Tok::Assign) {
        p->assign = Next().t == Tok::Assign;
        for (const auto& v : names) {
          if (v == "$") Fail(p->line, "cannot assign to $");
          if (p->assign && !Known(v)) Fail(p->line, "undefined variable " + Quote(v));
        }
        declared = names;
        p->decl = names;
      } else {
        pos_ = save;
      }
    }
    for (;;) {
      PeekNonSpace();
      if (Peek().t == end) {
        // Reached only before the first command, as in an empty action. An end right after a pipe
        // mark is caught below.
        if (p->cmds.empty()) Fail(Peek().line, "missing value for " + where);
        Next();
        break;
      }
      p->cmds.push_back(ParseCommand(end));
      PeekNonSpace();
      if (Peek().t == Tok::Pipe) {
        Next();
        PeekNonSpace();
        if (Peek().t == end) Unexpected(Peek(), where);
      }
    }
    // The item before pos_ is the closing one and is left out; a declaration at the front is
    // included.
    p->source = Source(from, pos_ - 1);
    // Names come into scope only after their own pipeline, so in {{$x := $x}} the right side needs
    // an earlier $x. Declaring a name again just adds another entry.
    if (!p->assign)
      for (auto& v : declared) vars_.push_back(v);
    return p;
  }

  bool Known(std::string_view var) const {
    for (const auto& v : vars_)
      if (v == var) return true;
    return false;
  }

  Command ParseCommand(Tok end) {
    Command c;
    size_t from = pos_;
    for (;;) {
      PeekNonSpace();
      const Item& it = Peek();
      if (it.t == end || it.t == Tok::Pipe) break;
      if (it.t == Tok::Right || it.t == Tok::RParen || it.t == Tok::Eof) Unexpected(it, "operand");
      c.args.push_back(Operand());
      const Item& after = Peek();
      // Operands must be separated by a space, so print(1) or two strings side by side fail.
      if (after.t != Tok::Space && after.t != end && after.t != Tok::Pipe) Unexpected(after, "operand");
    }
    if (c.args.empty()) Fail(Peek().line, "empty command");
    c.source = Source(from, pos_);
    while (!c.source.empty() && IsSpace(c.source.back())) c.source.pop_back();
    const Arg& head = c.args[0];
    // Only a function or something ending in a field can take arguments: $x.F 1 is accepted, while
    // $x 1 and "a" 1 are not. Only arguments written in the command are checked, not a value piped
    // in.
    bool callable = head.type == ArgType::Function || head.type == ArgType::Field ||
                    (head.type == ArgType::Variable && !head.fields.empty()) ||
                    (head.type == ArgType::Pipe && !head.fields.empty());
    if (c.args.size() > 1 && !callable) Fail(items_[from].line, "can't give argument to non-function " + head.source);
    return c;
  }

  Arg Operand() {
    size_t from = pos_;
    const Item& it = Next();
    Arg a;
    switch (it.t) {
      case Tok::Ident:
        if (kKeywords.count(it.val)) Unexpected(it, "operand");
        if (!known_(it.val)) Fail(it.line, "function " + Quote(it.val) + " not defined");
        a.type = ArgType::Function;
        a.name = it.val;
        break;
      case Tok::Dot: a.type = ArgType::Dot; break;
      case Tok::Nil: a.type = ArgType::Nil; break;
      case Tok::Bool:
        a.type = ArgType::Bool;
        a.number = it.val == "true";
        break;
      case Tok::Number:
        a.type = ArgType::Int;
        // Cannot go out of range, because the lexer has already checked the value and rewritten it
        // as plain decimal.
        a.number = std::stoll(it.val);
        break;
      case Tok::String:
        a.type = ArgType::String;
        a.name = it.val;
        break;
      case Tok::Var:
        if (!Known(it.val)) Fail(it.line, "undefined variable " + Quote(it.val));
        a.type = ArgType::Variable;
        a.name = it.val;
        break;
      case Tok::Field:
        a.type = ArgType::Field;
        a.fields.push_back(it.val);
        break;
      case Tok::LParen: {
        Nest nest(*this, it.line);
        a.type = ArgType::Pipe;
        a.pipe = ParsePipe("parenthesized pipeline", false, false, Tok::RParen);
        break;
      }
      default: Unexpected(it, "operand");
    }
    // Collects fields that follow without a space: $x.A.B becomes one operand with fields A and B.
    // After a literal or function name a field is an error; a parenthesised pipeline may be
    // followed by one.
    while (Peek().t == Tok::Field) {
      if (a.type != ArgType::Field && a.type != ArgType::Variable && a.type != ArgType::Pipe &&
          a.type != ArgType::Dot)
        Unexpected(Peek(), "operand");
      if (a.type == ArgType::Dot) a.type = ArgType::Field;
      a.fields.push_back(Next().val);
    }
    a.source = Source(from, pos_);
    return a;
  }

  std::string file_, name_;
  std::string_view text_;
  // Held by reference, as text_ is by view, so both must outlive the parser. The trees copy the
  // strings they need.
  const std::function<bool(std::string_view)>& known_;
  std::vector<Item> items_;
  size_t pos_ = 0;
  std::map<std::string, std::shared_ptr<const Tree>> out_;
  // The tree being filled; its counters number the actions and calls. The List caller sets it
  // before parsing a body and restores it afterwards.
  Tree* cur_ = nullptr;
  // Names in scope, outermost first, used as a stack that is cut back by size. "$" is the first
  // entry in each template, so it is always known.
  std::vector<std::string> vars_;
  int range_depth_ = 0;
  int def_line_ = 1;
  int depth_ = 0;
};

}  // namespace

void PutRune(std::string& out, uint32_t r) {
  // Surrogates and values above 10FFFF have no valid UTF-8 form and become U+FFFD. Escape rejects
  // them earlier with an error.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += char(r);
  } else if (r < 0x800) {
    out += char(0xC0 | (r >> 6));
    out += char(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 20AC hex, the euro sign, becomes E2 82 AC.
    out += char(0xE0 | (r >> 12));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  } else {
    out += char(0xF0 | (r >> 18));
    out += char(0x80 | ((r >> 12) & 0x3F));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  }
}

std::map<std::string, std::shared_ptr<const Tree>> Parse(std::string_view file, std::string_view name,
                                                         std::string_view text,
                                                         const std::function<bool(std::string_view)>& known) {
  // The parser lives only for this expression, so the view and the reference it holds stay valid.
  // The result has an entry for name even when the text is empty.
  return Parser(file, name, text, known).Run();
}

}  // namespace tarn::templates::detail
