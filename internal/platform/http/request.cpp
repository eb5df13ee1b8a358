/*
 * Holds the request side of the HTTP layer: header and name/value lists, target parsing, and a
 * request whose body is pulled through one counting reader. ParseForm drives the reading: it picks
 * a decoder by method and media type, fills the body values and files, then appends the query
 * values. Urlencoded forms go through ReadAll and so through ReadBody, which enforces the limit,
 * so LimitBody has to come before the first look at the form. The outcome of the parse, failure
 * included, stays in the request's inner state, which Form, PostForm and Files share and which
 * deletes spooled files when it dies.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/http/inside.h"
#include "platform/http/multipart.h"
#include "platform/http/http.h"

namespace tarn::http {

// Folds ASCII letters and compares other bytes exactly, so "Content-Type" equals "content-type"
// whatever the locale.
bool SameFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The first field added wins. A missing field and an empty one both give "", and Has tells them
// apart.
std::string Headers::Get(std::string_view name) const {
  for (const auto& f : fields_)
    if (SameFold(f.name, name)) return f.value;
  return "";
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& f : fields_)
    if (SameFold(f.name, name)) out.push_back(f.value);
  return out;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return SameFold(f.name, name); });
}

// The first match keeps its place and its spelling, and later duplicates go: A=1, B=2, a=3 set to
// 9 leaves A=9, B=2.
void Headers::Set(std::string_view name, std::string value) {
  auto at = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return SameFold(f.name, name); });
  if (at == fields_.end()) {
    fields_.push_back({std::string(name), std::move(value)});
    return;
  }
  at->value = std::move(value);
  fields_.erase(std::remove_if(at + 1, fields_.end(), [&](const Field& f) { return SameFold(f.name, name); }),
                fields_.end());
}

void Headers::Add(std::string_view name, std::string value) { fields_.push_back({std::string(name), std::move(value)}); }

void Headers::Del(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return SameFold(f.name, name); }),
                fields_.end());
}

// Names compare byte for byte here, unlike header names. The first pair wins, which is what puts
// body values ahead of query values in a form.
std::string Values::Get(std::string_view name) const {
  for (const auto& [k, v] : pairs_)
    if (k == name) return v;
  return "";
}

std::vector<std::string> Values::All(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs_)
    if (k == name) out.push_back(v);
  return out;
}

bool Values::Has(std::string_view name) const {
  return std::any_of(pairs_.begin(), pairs_.end(), [&](const auto& p) { return p.first == name; });
}

void Values::Add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }

void Values::Set(std::string name, std::string value) {
  // Del looks at the name, so it has to run before Add moves the string away. The new pair goes to
  // the end of the list.
  Del(name);
  Add(std::move(name), std::move(value));
}

void Values::Del(std::string_view name) {
  pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const auto& p) { return p.first == name; }),
               pairs_.end());
}

// Gives nullopt at the first malformed pair, where ParseQuery leaves that pair out and goes on.
// Empty pairs pass in both: "a=1&&b" gives a=1 and b="".
std::optional<Values> StrictQuery(std::string_view q) {
  Values out;
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    // npos needs its own branch: npos + 1 wraps to 0, and the last pair would be read again
    // without end.
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    if (pair.find(';') != std::string_view::npos) return std::nullopt;
    std::size_t eq = pair.find('=');
    // Unescaping comes after the splits, so an encoded "%26" or "%3D" stays part of the text.
    // "a=b=c" splits at the first '=' and gives the value "b=c".
    auto name = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    out.Add(std::move(*name), std::move(*value));
  }
  return out;
}

// Names come out sorted while the values of one name keep their order: b=2, a=1, b=1 gives
// "a=1&b=2&b=1".
std::string Encode(const Values& values) {
  std::vector<std::string> names;
  for (const auto& [name, _] : values)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names)
    for (const auto& value : values.All(name)) {
      if (!out.empty()) out += '&';
      out += QueryEscape(name) + "=" + QueryEscape(value);
    }
  return out;
}

Values ParseQuery(std::string_view q) {
  Values out;
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto eq = pair.find('=');
    auto name = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value) continue;
    out.Add(std::move(*name), std::move(*value));
  }
  return out;
}

std::string FilePart::Bytes() const {
  if (Spooled.empty()) return Memory;
  std::ifstream in(Spooled, std::ios::binary);
  std::string out;
  out.resize(static_cast<std::size_t>(Size));
  in.read(out.data(), Size);
  // A file shorter than Size throws, so a caller doesn't take cut-off content for the whole
  // upload.
  if (in.gcount() != Size) throw Error("read uploaded file " + Spooled.string() + ": short read");
  return out;
}

namespace {

// The body of a request made in process.
struct TextBody : Request::Body {
  std::string text;
  std::size_t at = 0;
  explicit TextBody(std::string t) : text(std::move(t)) {}
  std::size_t Read(char* into, std::size_t n) override {
    // Clipping to what is left keeps `at` within the text, so the subtraction can't wrap. At the
    // end this gives 0, which ReadAll takes as the end of the body.
    n = std::min(n, text.size() - at);
    std::copy_n(text.data() + at, n, into);
    at += n;
    return n;
  }
};

// A urlencoded body is read whole; without a limit of the request's own it may not pass 10 MiB.
constexpr std::int64_t formCap = 10 << 20;

}  // namespace

struct Request::Inside {
  std::string pattern;
  std::vector<std::pair<std::string, std::string>> pathValues;
  // One value per type. A shared_ptr<void> remembers how to destroy the object it was made from,
  // so the map needn't know the type.
  std::map<std::type_index, std::shared_ptr<void>> values;
  std::unique_ptr<Body> body;
  // The length announced with the body, empty when unknown. It lets ReadBody refuse a body before
  // reading it.
  std::optional<std::int64_t> declared;
  std::optional<std::int64_t> limit;
  std::int64_t read = 0;
  bool tooLarge = false;
  bool formParsed = false;
  std::exception_ptr formFailure;
  Values form, postForm;
  std::vector<FilePart> files;
  std::function<void(std::chrono::seconds)> longer;

  ~Inside() {
    for (const auto& f : files) {
      // The error_code overload reports a failure instead of throwing, which would end the program
      // from inside a destructor.
      std::error_code ec;
      if (!f.Spooled.empty()) std::filesystem::remove(f.Spooled, ec);
    }
  }
};

Request::Request() : in_(std::make_unique<Inside>()) {}
Request::~Request() = default;
// The inner state moves with the request, so the source may afterwards only be assigned to or
// destroyed.
Request::Request(Request&&) noexcept = default;
Request& Request::operator=(Request&&) noexcept = default;

bool FillTarget(Request& r, std::string_view target) {
  r.Target = std::string(target);
  std::string_view t = target;
  // An absolute target ("http://host/path") names the host itself.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (t.size() > scheme.size() && SameFold(t.substr(0, scheme.size()), scheme)) {
      t.remove_prefix(scheme.size());
      auto slash = t.find_first_of("/?");
      r.Host = std::string(t.substr(0, slash));
      t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
      break;
    }
  }
  if (t.empty() || t[0] != '/') return false;
  auto q = t.find('?');
  r.RawPath = std::string(t.substr(0, q));
  r.RawQuery = q == std::string_view::npos ? "" : std::string(t.substr(q + 1));
  // The path is decoded after the query is cut off, so "%3F" becomes a question mark inside Path
  // instead of starting a query.
  auto path = PathUnescape(r.RawPath);
  if (!path) return false;
  r.Path = std::move(*path);
  return true;
}

Request Request::Make(std::string method, std::string target, std::string body) {
  Request r;
  r.Method = std::move(method);
  if (!FillTarget(r, target)) throw Error("web: request target " + target + " is not a path");
  r.RemoteAddr = "192.0.2.1:1234";
  // The size is taken on its own line because the arguments of one call have no fixed order, and
  // the move could empty the body first.
  std::int64_t n = static_cast<std::int64_t>(body.size());
  r.SetBody(std::make_unique<TextBody>(std::move(body)), n);
  return r;
}

// The first match over all Cookie headers wins. nullopt means there is no such cookie, while
// "name=" gives an empty string.
std::optional<std::string> Request::Cookie(std::string_view name) const {
  for (const auto& line : Header.Values("Cookie")) {
    std::string_view rest = line;
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view part = TrimBlanks(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      auto eq = part.find('=');
      if (eq == std::string_view::npos || TrimBlanks(part.substr(0, eq)) != name) continue;
      std::string_view v = TrimBlanks(part.substr(eq + 1));
      // The length check keeps a lone quote mark from counting as both ends. SetCookie adds such
      // quotes around values with a space or comma.
      if (v.size() > 1 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return std::nullopt;
}

const std::string& Request::Pattern() const { return in_->pattern; }
void Request::SetPattern(std::string pattern) { in_->pattern = std::move(pattern); }

std::string Request::PathValue(std::string_view name) const {
  for (const auto& [k, v] : in_->pathValues)
    if (k == name) return v;
  return "";
}

void Request::SetPathValue(std::string name, std::string value) {
  for (auto& [k, v] : in_->pathValues)
    if (k == name) {
      v = std::move(value);
      return;
    }
  in_->pathValues.emplace_back(std::move(name), std::move(value));
}

// Parsed anew from RawQuery at each call, so changes to the result don't reach the request.
Values Request::Query() const { return ParseQuery(RawQuery); }

void Request::ParseForm() {
  if (in_->formParsed) {
    if (in_->formFailure) std::rethrow_exception(in_->formFailure);
    return;
  }
  // Set before the work because a body can be read just once. After a failure later calls rethrow
  // the stored exception instead of parsing a half-read body.
  in_->formParsed = true;
  try {
    if (Method == "POST" || Method == "PUT" || Method == "PATCH") {
      std::string type = Header.Get("Content-Type");
      std::string media = MediaType(type);
      if (media == "application/x-www-form-urlencoded") {
        if (!in_->limit) LimitBody(formCap);
        in_->postForm = ParseQuery(ReadAll());
      } else if (media == "multipart/form-data") {
        ReadMultipart(*this, ParamOf(type, "boundary"), in_->postForm, in_->files);
      }
    }
    // Body values go in first: with "?a=query" and a body of "a=again", Get("a") finds "again" and
    // All("a") lists both.
    in_->form = in_->postForm;
    for (const auto& [k, v] : Query()) in_->form.Add(k, v);
  } catch (...) {
    in_->formFailure = std::current_exception();
    throw;
  }
}

Values& Request::Form() {
  ParseForm();
  return in_->form;
}

Values& Request::PostForm() {
  ParseForm();
  return in_->postForm;
}

// The parse has to come first, since ParseForm assigns the whole form and would wipe a value set
// earlier. PostForm doesn't see the new value.
void Request::SetFormValue(std::string name, std::string value) {
  try {
    ParseForm();
  } catch (const std::exception&) {
    // kept with the request: Form() throws it again
  }
  in_->form.Set(std::move(name), std::move(value));
}

bool Request::FormRead() const { return in_->formParsed; }

const std::vector<FilePart>& Request::Files() {
  ParseForm();
  return in_->files;
}

// May parse the body and so may throw. The pointer leads into the request's own list and is valid
// as long as that request's state lives.
const FilePart* Request::File(std::string_view name) {
  for (const auto& f : Files())
    if (f.Name == name) return &f;
  return nullptr;
}

void Request::LimitBody(std::int64_t n) { in_->limit = n; }

bool Request::BodyTooLarge() const { return in_->tooLarge; }

// Gives 0 at the end or without a body. Once the limit is passed, further reads throw again.
std::size_t Request::ReadBody(char* into, std::size_t n) {
  auto& in = *in_;
  if (!in.body || n == 0) return 0;
  if (in.tooLarge) throw TooLarge();
  std::size_t want = n;
  if (in.limit) {
    if (in.declared && *in.declared > *in.limit) {
      in.tooLarge = true;
      throw TooLarge();
    }
    // One byte beyond the limit tells a body that ends exactly there from a longer one.
    want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), *in.limit - in.read + 1));
  }
  std::size_t got = in.body->Read(into, want);
  in.read += static_cast<std::int64_t>(got);
  // With a limit of 10, a large first read asks for 11 bytes. Getting 11 throws, while getting 10
  // passes and the next call asks for 1 to see whether the body has ended.
  if (in.limit && in.read > *in.limit) {
    in.tooLarge = true;
    throw TooLarge();
  }
  return got;
}

std::string Request::ReadAll() {
  std::string out;
  char chunk[64 * 1024];
  while (std::size_t n = ReadBody(chunk, sizeof chunk)) out.append(chunk, n);
  return out;
}

void Request::LongerWrite(std::chrono::seconds d) {
  // Without a hook from OnLongerWrite, as in a request fresh from Make, the call does nothing.
  if (in_->longer) in_->longer(d);
}

void Request::SetBody(std::unique_ptr<Body> body, std::optional<std::int64_t> declared) {
  in_->body = std::move(body);
  in_->declared = declared;
}

void Request::OnLongerWrite(std::function<void(std::chrono::seconds)> f) { in_->longer = std::move(f); }

void Request::SetValue(std::type_index t, std::shared_ptr<void> v) { in_->values[t] = std::move(v); }

// The request keeps ownership, and a later SetValue for the same type may free what this pointer
// leads to.
void* Request::GetValue(std::type_index t) const {
  auto it = in_->values.find(t);
  return it == in_->values.end() ? nullptr : it->second.get();
}

}  // namespace tarn::http
