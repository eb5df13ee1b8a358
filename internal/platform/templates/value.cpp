/*
 * Runtime half of Value, a tagged object in which kind_ decides which other members mean anything.
 * Booleans and integers live in int_ and the five text kinds in text_, while lists, maps and
 * records pair a shared ref_ with an ops_ pointer that knows how to read it. Both pointers are
 * untyped, so each reader checks kind_ before casting, and the As accessors throw on a mismatch.
 * String and Print call each other to draw nested values.
 */
#include "platform/templates/value.h"

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::templates {

namespace detail {
void Fail(const std::string& text) { throw Error(text); }
void WrongArgs(size_t want, size_t got) {
  throw Error("wrong number of arguments: want " + std::to_string(want) + ", got " + std::to_string(got));
}
}  // namespace detail

namespace {

std::string KindName(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Text: return "text";
    case Kind::HTML: return "HTML";
    case Kind::URL: return "URL";
    case Kind::JS: return "JS";
    case Kind::CSS: return "CSS";
    case Kind::List: return "list";
    case Kind::Map: return "map";
    case Kind::Record: return "record";
    case Kind::Func: return "function";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

}  // namespace

// Moves the elements into shared storage, so later copies of this Value point at one list instead
// of duplicating it.
Value::Value(List list) {
  auto kept = std::make_shared<const List>(std::move(list));
  *this = OfList(kept, &detail::SeqOps<List>::ops);
}

Value::Value(Map map) {
  auto kept = std::make_shared<const Map>(std::move(map));
  *this = OfMap(kept, &detail::TextMapOps<Map>::ops);
}

Value::Value(Func f) : kind_(Kind::Func), ref_(std::make_shared<const Func>(std::move(f))) {}

// Nothing here checks that ops suits kind: ListOps for List, MapOps for Map, RecordType for
// Record. Readers cast on kind_ alone, so a wrong pairing is undefined behaviour.
Value Value::Of(Kind kind, detail::Owner ref, const void* ops) {
  Value v;
  v.kind_ = kind;
  v.ref_ = std::move(ref);
  v.ops_ = ops;
  return v;
}

Value Value::OfList(detail::Owner list, const detail::ListOps* ops) { return Of(Kind::List, std::move(list), ops); }
Value Value::OfMap(detail::Owner map, const detail::MapOps* ops) { return Of(Kind::Map, std::move(map), ops); }
Value Value::OfRecord(detail::Owner record, const RecordType* type) { return Of(Kind::Record, std::move(record), type); }

bool Value::IsText() const {
  return kind_ == Kind::Text || kind_ == Kind::HTML || kind_ == Kind::URL || kind_ == Kind::JS || kind_ == Kind::CSS;
}

// Bool and Int share int_; the default branch takes the text kinds, so the integer 0 is false but
// the text "0" is true.
bool Value::Truth() const {
  switch (kind_) {
    case Kind::Null: return false;
    case Kind::Bool:
    case Kind::Int: return int_ != 0;
    case Kind::List:
    case Kind::Map: return Len() > 0;
    case Kind::Record:
    case Kind::Func: return true;
    default: return !text_.empty();
  }
}

std::string Value::TypeName() const {
  if (kind_ == Kind::Record) return Record()->name;
  return KindName(kind_);
}

bool Value::AsBool() const {
  if (kind_ != Kind::Bool) detail::Fail("want bool, got " + TypeName());
  return int_ != 0;
}

int64_t Value::AsInt() const {
  if (kind_ != Kind::Int) detail::Fail("want int, got " + TypeName());
  return int_;
}

// The view points into this Value's own text_, so it must not outlive the Value or a change to it.
std::string_view Value::AsText() const {
  if (!IsText()) detail::Fail("want text, got " + TypeName());
  return text_;
}

size_t Value::Len() const {
  switch (kind_) {
    case Kind::List: return static_cast<const detail::ListOps*>(ops_)->size(ref_.get());
    case Kind::Map: return static_cast<const detail::MapOps*>(ops_)->size(ref_.get());
    default:
      if (IsText()) return text_.size();
      // Fail never returns, which is why this path needs no return value.
      detail::Fail("len of " + TypeName());
  }
}

Value Value::At(size_t i) const {
  // Checked before Len, which also accepts maps and texts. With three elements, 2 is the last
  // valid index and 3 throws.
  if (kind_ != Kind::List) detail::Fail("can't index " + TypeName() + " by position");
  if (i >= Len()) detail::Fail("index out of range: " + std::to_string(i));
  return static_cast<const detail::ListOps*>(ops_)->at(ref_, i);
}

std::optional<Value> Value::Get(std::string_view key) const {
  if (kind_ == Kind::Map) {
    Value out;
    if (static_cast<const detail::MapOps*>(ops_)->find(ref_, key, &out)) return out;
    // An engaged optional holding null, so callers can tell a missing map key from the nullopt of
    // an unknown record field or a kind without entries.
    return Value();
  }
  if (kind_ == Kind::Record) {
    if (const auto* f = Record()->FindField(key)) return f->get(ref_);
    return std::nullopt;
  }
  return std::nullopt;
}

void Value::Each(const std::function<bool(std::string_view, const Value&)>& f) const {
  if (kind_ != Kind::Map) detail::Fail("want map, got " + TypeName());
  static_cast<const detail::MapOps*>(ops_)->each(ref_, f);
}

// The reference stays valid only while some Value still shares ref_.
const Func& Value::AsFunc() const {
  if (kind_ != Kind::Func) detail::Fail("want function, got " + TypeName());
  return *static_cast<const Func*>(ref_.get());
}

Value Value::Call(std::string_view method, std::span<const Value> args) const {
  const RecordType* t = Record();
  // Non-records give a null t and so end in the same failure as an unknown method.
  const RecordType::Method* m = t ? t->FindMethod(method) : nullptr;
  if (!m) detail::Fail(TypeName() + " has no method " + std::string(method));
  return m->call(ref_, args);
}

std::string Value::String() const {
  switch (kind_) {
    case Kind::Null: return "";
    case Kind::Bool: return int_ ? "true" : "false";
    case Kind::Int: return std::to_string(int_);
    case Kind::List:
    case Kind::Map:
    case Kind::Record: {
      std::string out;
      Print(out, 0);
      return out;
    }
    case Kind::Func: return "<function>";
    default: return text_;
  }
}

void Value::Print(std::string& out, int depth) const {
  // The outermost value has depth 0, so depth 1000 still prints and 1001 throws. Scalars count as
  // a level too, and a record that reaches itself through shared pointers ends here.
  if (depth > kMaxValueDepth) detail::Fail("value nested deeper than " + std::to_string(kMaxValueDepth) + " levels");
  switch (kind_) {
    case Kind::List:
      out += '[';
      for (size_t i = 0; i < Len(); ++i) {
        // Separators go by position, not content: a list of null and 1 prints as "[ 1]".
        if (i) out += ' ';
        At(i).Print(out, depth + 1);
      }
      out += ']';
      return;
    case Kind::Map: {
      out += "map[";
      bool first = true;
      Each([&](std::string_view k, const Value& v) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        v.Print(out, depth + 1);
        return true;
      });
      out += ']';
      return;
    }
    // Field values only, in declaration order, without names or methods.
    case Kind::Record: {
      out += '{';
      bool first = true;
      for (const auto& f : Record()->fields) {
        if (!first) out += ' ';
        first = false;
        f.get(ref_).Print(out, depth + 1);
      }
      out += '}';
      return;
    }
    // String must handle every kind landing here without calling Print, or the two would recurse
    // forever at a fresh depth of 0.
    default: out += String();
  }
}

// Linear search where the first match wins; the pointer is into fields, so changing that vector
// can invalidate it.
const RecordType::Field* RecordType::FindField(std::string_view n) const {
  for (const auto& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

const RecordType::Method* RecordType::FindMethod(std::string_view n) const {
  for (const auto& m : methods)
    if (m.name == n) return &m;
  return nullptr;
}

}  // namespace tarn::templates
