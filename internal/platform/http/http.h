// HTTP as the program's handlers see it: the request, the answer being written, handlers and the
// links that wrap them, cookies, escaping and a few standard answers. Nothing here knows the
// wire: the server (server.h) fills a Request and gives a Response; tests do the same in process
// with Request::Make and Recorder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/base/fail.h"
#include "platform/db/db.h"

namespace tarn::http {

// Header fields in the order given; names compare without regard to case.
class Headers {
 public:
  struct Field {
    std::string name, value;
  };
  // The first value of the name, or "".
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the name by this one.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<Field> fields_;
};

// True when a and b are equal letter for letter, ASCII case ignored.
bool SameFold(std::string_view a, std::string_view b);

// Query or form values in the order given; a name may repeat.
class Values {
 public:
  // The first value of the name, or "".
  std::string Get(std::string_view name) const;
  std::vector<std::string> All(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Add(std::string name, std::string value);
  void Set(std::string name, std::string value);
  void Del(std::string_view name);

  std::vector<std::pair<std::string, std::string>>::const_iterator begin() const { return pairs_.begin(); }
  std::vector<std::pair<std::string, std::string>>::const_iterator end() const { return pairs_.end(); }
  std::size_t size() const { return pairs_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// "a=1&b=x+y" → values; a pair with a bad escape or a ";" in it is left out.
Values ParseQuery(std::string_view query);
// The same, but nullopt when any pair is malformed (the whole query then counts as unreadable).
std::optional<Values> StrictQuery(std::string_view query);
// Values as a query: names in ascending order, the values of one name in their order.
std::string Encode(const Values& values);

// Escaping as browsers and Go's net/url do it: QueryEscape("/office/staff a") is
// "%2Foffice%2Fstaff+a", PathEscape of the same is "%2Foffice%2Fstaff%20a" (one path segment).
std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);
// nullopt when a "%" is not followed by two hexadecimal digits. QueryUnescape turns "+" into a blank.
std::optional<std::string> QueryUnescape(std::string_view s);
std::optional<std::string> PathUnescape(std::string_view s);

// A body read past the request's limit (Request::LimitBody).
class TooLarge : public Error {
 public:
  TooLarge() : Error("http: request body too large") {}
};

// A file sent in a multipart form. Small ones are held in memory, larger ones in a temporary file
// that is removed when the request ends.
struct FilePart {
  std::string Name;         // the form field
  std::string FileName;     // as the browser gave it; never use it as a path
  std::string ContentType;  // of the part, "" when not sent
  Headers Header;
  std::int64_t Size = 0;
  std::string Memory;             // the bytes, when not spooled
  std::filesystem::path Spooled;  // the temporary file, when spooled

  // The whole content (read from the temporary file when spooled).
  std::string Bytes() const;
};

class Request {
 public:
  // What the server hands in for reading the body.
  struct Body {
    virtual ~Body() = default;
    // Up to n bytes into `into`; 0 at the end. Throws on a broken or timed-out connection.
    virtual std::size_t Read(char* into, std::size_t n) = 0;
  };

  // A request made in process: target is "/path?query" as a browser sends it. Method and
  // target are taken as given (a target that is not a valid path fails); the remote address is
  // "192.0.2.1:1234", the host empty, the body declared with its length.
  static Request Make(std::string method, std::string target, std::string body = {});

  Request();
  ~Request();
  Request(Request&&) noexcept;
  Request& operator=(Request&&) noexcept;

  std::string Method;    // "GET"
  std::string Target;    // as sent: "/office/staff?x=1"
  std::string Path;      // unescaped: "/office/staff"
  std::string RawPath;   // as sent, still escaped
  std::string RawQuery;  // after "?", as sent
  std::string Host;      // the Host header (or the host of an absolute target)
  int Version = 11;      // 10 or 11
  Headers Header;
  std::string RemoteAddr;  // "ip:port", "[ipv6]:port"
  db::Ctx Db;              // counts the request's statements once a counter is put in

  // A request is given to the database as its context: pool.Query(r, ...).
  operator const db::Ctx&() const { return Db; }

  // The first cookie of this name.
  std::optional<std::string> Cookie(std::string_view name) const;

  // The router's pattern that matched ("GET /office/staff/{id}"), "" before routing.
  const std::string& Pattern() const;
  void SetPattern(std::string pattern);
  // The value of a wildcard of the matched pattern, "" when the pattern has none of that name.
  std::string PathValue(std::string_view name) const;
  void SetPathValue(std::string name, std::string value);

  // The values of the query.
  Values Query() const;
  // Form values: those of a urlencoded or multipart body of POST, PUT or PATCH first, then those
  // of the query. The body is read (within its limit) on first use; a failure to read or parse
  // it throws, every time it is asked. The values may be changed in place.
  Values& Form();
  // The body's values alone.
  Values& PostForm();
  std::string FormValue(std::string_view name) { return Form().Get(name); }
  std::string PostFormValue(std::string_view name) { return PostForm().Get(name); }
  // Replaces the form's values of `name` by `value`, reading the form first when it was not; a
  // failure to read it is not thrown here (Form() still throws it).
  void SetFormValue(std::string name, std::string value);
  // True once the form has been read, well or not.
  bool FormRead() const;
  // Files of a multipart body (reads the form first); the first of a field, or nullptr.
  const std::vector<FilePart>& Files();
  const FilePart* File(std::string_view name);

  // Reading past n bytes of body throws TooLarge (so does a declared length above n).
  void LimitBody(std::int64_t n);
  // Up to n bytes of the body; 0 at its end.
  std::size_t ReadBody(char* into, std::size_t n);
  // The rest of the body.
  std::string ReadAll();
  // True once a read ran into the limit; the server then closes the connection.
  bool BodyTooLarge() const;

  // Moves this request's write deadline to `d` from now; for the few presses that take longer
  // than the server's write limit. Does nothing for a request made in process.
  void LongerWrite(std::chrono::seconds d);

  // Request-scoped values by type: r.Set(person); const Person* p = r.Get<Person>();
  template <class T>
  void Set(T value) {
    SetValue(typeid(T), std::make_shared<T>(std::move(value)));
  }
  template <class T>
  T* Get() const {
    return static_cast<T*>(GetValue(typeid(T)));
  }

  // For the server.
  void SetBody(std::unique_ptr<Body> body, std::optional<std::int64_t> declared);
  void OnLongerWrite(std::function<void(std::chrono::seconds)> f);

 private:
  void SetValue(std::type_index t, std::shared_ptr<void> v);
  void* GetValue(std::type_index t) const;
  void ParseForm();
  struct Inside;
  std::unique_ptr<Inside> in_;
};

// The answer being written. The first WriteHeader counts; Write without one writes 200 first.
struct Response {
  virtual Headers& Header() = 0;
  virtual void WriteHeader(int status) = 0;
  virtual void Write(std::string_view bytes) = 0;
  // Sends what was written so far, where the writer holds bytes back.
  virtual void Flush() {}
  virtual ~Response() = default;
};

using Handler = std::function<void(Response&, Request&)>;
using Link = std::function<Handler(Handler next)>;

// The links folded over the last handler; links.front() is the outermost, the one the server calls.
Handler Chain(const std::vector<Link>& links, Handler last);

// Serves h with `prefix` cut from the path (both forms); a path without it gets 404.
Handler StripPrefix(std::string prefix, Handler h);

// A plain-text answer: text and a line break, "text/plain; charset=utf-8", no sniffing.
void Plain(Response& w, int status, std::string_view text);
// 404 "404 page not found".
void NotFound(Response& w, Request& r);
// Redirect to `to` (an absolute path, or a path relative to the request's, cleaned).
void Redirect(Response& w, Request& r, std::string_view to, int status);

enum class SameSite { unset, lax, strict, none };
struct Cookie {
  std::string Name = "";
  std::string Value = "";
  std::string Path = "";
  int MaxAge = 0;  // > 0: seconds; < 0: delete now; 0: a session cookie
  bool HttpOnly = false;
  bool Secure = false;
  http::SameSite SameSite = http::SameSite::unset;
};
// Adds the Set-Cookie header; a cookie with an invalid name is not set.
void SetCookie(Response& w, const Cookie& c);

// The content type of a body by its first 512 bytes: HTML, XML, PDF, PostScript, pictures, fonts,
// archives; otherwise "text/plain; charset=utf-8", or "application/octet-stream" for binary bytes.
std::string Sniff(std::string_view head);

// An answer kept in memory, for handlers called in process.
struct Recorder : Response {
  int Code = 200;
  Headers Head;
  std::string Body;
  bool Wrote = false;  // a status was written
  bool Flushed = false;

  Headers& Header() override { return Head; }
  void WriteHeader(int status) override;
  void Write(std::string_view bytes) override;
  void Flush() override;
};

}  // namespace tarn::http
