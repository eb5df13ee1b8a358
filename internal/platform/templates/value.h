// Values that templates read: null, bool, integer, text, trusted texts, lists, maps, records, functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarn::templates {

// Texts the program vouches for. Each is trusted in its own context only; anywhere else it is
// escaped like plain text.
struct HTML {  // markup: written as it is in HTML text
  std::string text;
};
struct URL {  // a whole address: skips the scheme check of URL attributes (still normalised)
  std::string text;
};
struct JS {  // a JavaScript expression: written as it is in scripts and event handlers
  std::string text;
};
struct CSS {  // a style value or declarations: written as it is in styles
  std::string text;
};

enum class Kind { Null, Bool, Int, Text, HTML, URL, JS, CSS, List, Map, Record, Func };

// How deep lists, maps and records may nest where a template draws them whole (as text or as
// JSON); deeper ones fail the template rather than the stack.
constexpr int kMaxValueDepth = 1000;

class Value;
// A function templates call: the arguments as given; throws to fail the template.
using Func = std::function<Value(std::span<const Value>)>;
// A list and a map made by hand (maps are walked in key order).
using List = std::vector<Value>;
using Map = std::map<std::string, Value, std::less<>>;

struct RecordType;
template <class T>
class RecordBuilder;

namespace detail {
using Owner = std::shared_ptr<const void>;
struct ListOps {
  size_t (*size)(const void* list);
  Value (*at)(const Owner& list, size_t i);
};
struct MapOps {
  size_t (*size)(const void* map);
  // Calls f with every entry in key order until f returns false.
  void (*each)(const Owner& map, const std::function<bool(std::string_view, const Value&)>& f);
  bool (*find)(const Owner& map, std::string_view key, Value* out);
};
template <class T>
Value ToValue(const Owner& owner, const T& v);
template <class T>
const RecordType& RecordTypeOf();
template <class T>
struct IsConvertible;
}  // namespace detail

// A value handed to a template. Copies are cheap: lists, maps and records are shared views of
// the data they were made from (a record converted by value keeps its own copy alive).
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Bool), int_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) : kind_(Kind::Int), int_(static_cast<int64_t>(i)) {}
  template <class F>
    requires std::is_floating_point_v<F>
  Value(F) = delete;  // amounts travel as decimal text
  Value(std::string s) : kind_(Kind::Text), text_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::Text), text_(s) {}
  Value(const char* s) : kind_(Kind::Text), text_(s) {}
  Value(HTML h) : kind_(Kind::HTML), text_(std::move(h.text)) {}
  Value(URL u) : kind_(Kind::URL), text_(std::move(u.text)) {}
  Value(JS j) : kind_(Kind::JS), text_(std::move(j.text)) {}
  Value(CSS c) : kind_(Kind::CSS), text_(std::move(c.text)) {}
  Value(List list);
  Value(Map map);
  Value(Func f);
  // Records (TARN_RECORD), vectors, optionals, shared pointers, maps with text keys, enums,
  // std::function: converted recursively; the value keeps its own copy of `v`.
  template <class T>
    requires detail::IsConvertible<std::remove_cvref_t<T>>::value
  Value(T&& v) {
    using D = std::remove_cvref_t<T>;
    auto kept = std::make_shared<const D>(std::forward<T>(v));
    *this = detail::ToValue<D>(kept, *kept);
  }
  template <class T>
  Value(T*) = delete;  // say what a pointer means: View(*p), or a shared pointer

  // A view of `v` without a copy: `v` must outlive the value and every value taken from it.
  template <class T>
  static Value View(const T& v) {
    return detail::ToValue<T>(detail::Owner(detail::Owner(), &v), v);
  }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  // Text, HTML, URL, JS or CSS.
  bool IsText() const;
  // The truth of `if`: false, 0, null, the empty text, an empty list or map are false.
  bool Truth() const;
  // The name of the value's type for failure texts ("text", "list", a record's type name).
  std::string TypeName() const;

  // Accessors; each throws tarn::Error when the value is of another kind.
  bool AsBool() const;
  int64_t AsInt() const;
  std::string_view AsText() const;  // any of the text kinds
  size_t Len() const;               // text (bytes), list, map
  Value At(size_t i) const;         // list element
  // Map entry, or record field (null when a map has no such key; failure for a record).
  std::optional<Value> Get(std::string_view key) const;
  // Map entries in key order; f returns false to stop.
  void Each(const std::function<bool(std::string_view key, const Value& v)>& f) const;
  const RecordType* Record() const { return kind_ == Kind::Record ? static_cast<const RecordType*>(ops_) : nullptr; }
  // The record's object; only for records of type T.
  template <class T>
  const T* As() const {
    return Record() == &detail::RecordTypeOf<T>() ? static_cast<const T*>(ref_.get()) : nullptr;
  }
  const Func& AsFunc() const;
  // Calls a record method.
  Value Call(std::string_view method, std::span<const Value> args) const;

  // Plain text of the value as print writes it: "" for null, decimal integers, true/false,
  // [a b] for lists, map[k:v] for maps, {f1 f2} for records. Throws tarn::Error for a value
  // nested deeper than kMaxValueDepth levels.
  std::string String() const;

  // For converters: a list, map or record value that shares `owner`.
  static Value OfList(detail::Owner list, const detail::ListOps* ops);
  static Value OfMap(detail::Owner map, const detail::MapOps* ops);
  static Value OfRecord(detail::Owner record, const RecordType* type);

 private:
  static Value Of(Kind kind, detail::Owner ref, const void* ops);
  void Print(std::string& out, int depth) const;

  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  std::string text_;
  detail::Owner ref_;
  const void* ops_ = nullptr;
};

// What a record type shows templates: its fields and its methods, in declaration order.
struct RecordType {
  struct Field {
    std::string name;
    std::function<Value(const detail::Owner& record)> get;
  };
  struct Method {
    std::string name;
    size_t arity;
    std::function<Value(const detail::Owner& record, std::span<const Value> args)> call;
  };
  std::string name;
  std::vector<Field> fields;
  std::vector<Method> methods;

  const Field* FindField(std::string_view n) const;
  const Method* FindMethod(std::string_view n) const;
};

namespace detail {

[[noreturn]] void Fail(const std::string& text);
[[noreturn]] void WrongArgs(size_t want, size_t got);

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class V, class C, class A>
struct IsTextMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct IsTextMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};
template <class T>
struct IsFunction : std::false_type {};
template <class R, class... A>
struct IsFunction<std::function<R(A...)>> : std::true_type {};

// A record: TARN_RECORD declared TarnRecordMembers for it, found by argument-dependent lookup.
template <class T>
concept Recorded = std::is_class_v<T> && requires(const T* p, RecordBuilder<T>& b) { TarnRecordMembers(p, b); };

template <class T>
struct IsConvertible
    : std::bool_constant<Recorded<T> || IsVector<T>::value || IsOptional<T>::value || IsShared<T>::value ||
                         IsTextMap<T>::value || IsFunction<T>::value || std::is_enum_v<T>> {};

// Argument conversion for methods and functions written in C++.
template <class A>
decltype(auto) FromValue(const Value& v) {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, Value>) {
    return (v);
  } else if constexpr (std::is_same_v<D, bool>) {
    return v.AsBool();
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<D>(v.AsInt());
  } else if constexpr (std::is_same_v<D, std::string_view>) {
    return v.AsText();
  } else if constexpr (std::is_same_v<D, std::string>) {
    return std::string(v.AsText());
  } else if constexpr (Recorded<D>) {
    const D* p = v.As<D>();
    if (!p) Fail("wrong type of argument: want " + RecordTypeOf<D>().name + ", got " + v.TypeName());
    return static_cast<const D&>(*p);
  } else {
    static_assert(sizeof(D) == 0, "template arguments convert to Value, bool, integers, text or records");
  }
}

template <class Sig>
struct Callable;
template <class R, class... A>
struct Callable<R(A...)> {
  static constexpr size_t arity = sizeof...(A);
  template <class F>
  static Value Call(F& f, std::span<const Value> args) {
    static_assert(!std::is_void_v<R>, "functions called from templates return a value");
    if (args.size() != arity) WrongArgs(arity, args.size());
    return Invoke(f, args, std::index_sequence_for<A...>{});
  }
  template <class F, size_t... I>
  static Value Invoke(F& f, [[maybe_unused]] std::span<const Value> args, std::index_sequence<I...>) {
    return Value(f(FromValue<A>(args[I])...));
  }
};

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using type = R(A...);
};
template <class R, class... A>
struct Signature<R(A...)> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const noexcept> {
  using type = R(A...);
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> {
  using type = R(A...);
};

template <class T>
struct SeqOps {
  static size_t Size(const void* o) { return static_cast<const T*>(o)->size(); }
  static Value At(const Owner& o, size_t i) {
    const T& v = *static_cast<const T*>(o.get());
    return ToValue<typename T::value_type>(o, v[i]);
  }
  static constexpr ListOps ops{&Size, &At};
};

// std::map is walked in its own order; an unordered map is sorted by key first.
template <class T>
struct TextMapOps {
  static size_t Size(const void* o) { return static_cast<const T*>(o)->size(); }
  static void Each(const Owner& o, const std::function<bool(std::string_view, const Value&)>& f) {
    const T& m = *static_cast<const T*>(o.get());
    std::vector<const typename T::value_type*> entries;
    for (const auto& e : m) entries.push_back(&e);
    if constexpr (!requires { typename T::key_compare; })
      std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->first < b->first; });
    for (auto e : entries)
      if (!f(e->first, ToValue<typename T::mapped_type>(o, e->second))) return;
  }
  static bool Find(const Owner& o, std::string_view key, Value* out) {
    const T& m = *static_cast<const T*>(o.get());
    auto it = m.find(std::string(key));
    if (it == m.end()) return false;
    *out = ToValue<typename T::mapped_type>(o, it->second);
    return true;
  }
  static constexpr MapOps ops{&Size, &Each, &Find};
};

template <class T>
Value ToValue(const Owner& owner, const T& v) {
  if constexpr (std::is_same_v<T, Value> || std::is_same_v<T, Func>) {
    return Value(v);
  } else if constexpr (std::is_constructible_v<Value, const T&> && !IsConvertible<T>::value) {
    return Value(v);
  } else if constexpr (std::is_enum_v<T>) {
    return Value(static_cast<int64_t>(v));
  } else if constexpr (IsOptional<T>::value) {
    if (!v) return Value();
    return ToValue<typename T::value_type>(Owner(owner, &*v), *v);
  } else if constexpr (IsShared<T>::value) {
    if (!v) return Value();
    using E = std::remove_cv_t<typename T::element_type>;
    return ToValue<E>(Owner(v, v.get()), *v);
  } else if constexpr (IsVector<T>::value) {
    return Value::OfList(Owner(owner, &v), &SeqOps<T>::ops);
  } else if constexpr (IsTextMap<T>::value) {
    return Value::OfMap(Owner(owner, &v), &TextMapOps<T>::ops);
  } else if constexpr (IsFunction<T>::value) {
    T f = v;
    return Value(Func([f](std::span<const Value> args) mutable {
      return Callable<typename Signature<decltype(&T::operator())>::type>::Call(f, args);
    }));
  } else if constexpr (Recorded<T>) {
    return Value::OfRecord(Owner(owner, &v), &RecordTypeOf<T>());
  } else {
    static_assert(sizeof(T) == 0,
                  "this type does not convert to templates::Value: declare TARN_RECORD for it, "
                  "or convert it to text, an integer or bool");
  }
}

}  // namespace detail

// Collects the members TARN_RECORD names: data members become fields, const member functions
// become methods that templates call with arguments.
template <class T>
class RecordBuilder {
 public:
  explicit RecordBuilder(RecordType& type) : type_(type) {}

  template <class M>
  void Member(const char* name, M T::*member) {
    if constexpr (std::is_member_function_pointer_v<M T::*>) {
      using Sig = typename detail::Signature<M T::*>::type;
      type_.methods.push_back({name, detail::Callable<Sig>::arity,
                               [member](const detail::Owner& o, std::span<const Value> args) {
                                 const T& self = *static_cast<const T*>(o.get());
                                 auto bound = [&](auto&&... a) { return (self.*member)(std::forward<decltype(a)>(a)...); };
                                 return detail::Callable<Sig>::Call(bound, args);
                               }});
    } else {
      type_.fields.push_back({name, [member](const detail::Owner& o) {
                                const T& self = *static_cast<const T*>(o.get());
                                return detail::ToValue<M>(o, self.*member);
                              }});
    }
  }

 private:
  RecordType& type_;
};

namespace detail {
template <class T>
const RecordType& RecordTypeOf() {
  static const RecordType type = [] {
    RecordType t;
    t.name = TarnRecordName(static_cast<const T*>(nullptr));
    RecordBuilder<T> b(t);
    TarnRecordMembers(static_cast<const T*>(nullptr), b);
    return t;
  }();
  return type;
}
}  // namespace detail

// A C++ callable as a template function: arguments convert from Value (Value, bool, integers,
// std::string, std::string_view, records), the result to Value; a wrong count fails the call.
template <class F>
Func Fn(F f) {
  using Sig = typename detail::Signature<std::decay_t<F>>::type;
  return [f = std::move(f)](std::span<const Value> args) mutable { return detail::Callable<Sig>::Call(f, args); };
}

}  // namespace tarn::templates

// TARN_RECORD(Type, members...): after a struct, in the struct's own namespace, makes Value(Type{...})
// work. Data members become fields; const member functions become methods, called from templates
// with arguments ({{.Greeting "Анна"}}). Members convert recursively (records, vectors, optionals,
// shared pointers, maps with text keys).
#define TARN_RECORD(T, ...)                                                                                        \
  [[maybe_unused]] inline const char* TarnRecordName(const T*) { return #T; }                                      \
  [[maybe_unused]] inline void TarnRecordMembers(const T*, ::tarn::templates::RecordBuilder<T>& tarn_record_b) { \
    TARN_TEMPLATES_FOR_EACH(TARN_TEMPLATES_MEMBER, T, __VA_ARGS__)                                                  \
  }                                                                                                                  \
  static_assert(true, "")

#define TARN_TEMPLATES_MEMBER(T, m) tarn_record_b.Member(#m, &T::m);
#define TARN_TEMPLATES_PARENS ()
#define TARN_TEMPLATES_EXPAND(...) \
  TARN_TEMPLATES_EXPAND3(TARN_TEMPLATES_EXPAND3(TARN_TEMPLATES_EXPAND3(TARN_TEMPLATES_EXPAND3(__VA_ARGS__))))
#define TARN_TEMPLATES_EXPAND3(...) \
  TARN_TEMPLATES_EXPAND2(TARN_TEMPLATES_EXPAND2(TARN_TEMPLATES_EXPAND2(TARN_TEMPLATES_EXPAND2(__VA_ARGS__))))
#define TARN_TEMPLATES_EXPAND2(...) \
  TARN_TEMPLATES_EXPAND1(TARN_TEMPLATES_EXPAND1(TARN_TEMPLATES_EXPAND1(TARN_TEMPLATES_EXPAND1(__VA_ARGS__))))
#define TARN_TEMPLATES_EXPAND1(...) __VA_ARGS__
#define TARN_TEMPLATES_FOR_EACH(macro, T, ...) \
  __VA_OPT__(TARN_TEMPLATES_EXPAND(TARN_TEMPLATES_FOR_EACH_HELPER(macro, T, __VA_ARGS__)))
#define TARN_TEMPLATES_FOR_EACH_HELPER(macro, T, a, ...) \
  macro(T, a) __VA_OPT__(TARN_TEMPLATES_FOR_EACH_AGAIN TARN_TEMPLATES_PARENS(macro, T, __VA_ARGS__))
#define TARN_TEMPLATES_FOR_EACH_AGAIN() TARN_TEMPLATES_FOR_EACH_HELPER
