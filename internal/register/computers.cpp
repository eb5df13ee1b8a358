// Which computer a request comes from and which till it is: the main computer by its address,
// every other by the browser key in its cookie.
#include "platform/base/fail.h"
#include "platform/door/print.h"
#include "platform/http/links.h"
#include "platform/pages/say.h"
#include "register/register.h"

namespace tarn::reg {

namespace {
constexpr int keyAge = 34560000;  // 400 days, counted again from every recognised request
}

// Both the sender's address and the host asked for must be loopback; one alone is not enough. A
// hosted service has no main computer.
bool Service::main(const http::Request& r) const {
  if (Hosted) return false;
  return http::Loopback(http::ClientHost(r.RemoteAddr)) && http::LoopbackHost(r.Host);
}

void Service::keepComputer(http::Response& w, const std::string& key) const {
  http::SetCookie(w, {.Name = "computer", .Value = key, .Path = "/", .MaxAge = keyAge, .HttpOnly = true,
                      .Secure = Hosted, .SameSite = http::SameSite::lax});
}

// Looks up the computer before every page and leaves the result in the request for ComputerOf. A
// browser without a key, unless it is the main computer, goes on with an empty Computer and no
// query.
http::Handler Service::Computers(const std::string& bar, http::Handler next) const {
  return [this, bar, next = std::move(next)](http::Response& w, http::Request& r) {
    Computer c;
    c.Main = main(r);
    // the main computer is known by where it stands, never by a cookie it carries
    if (!c.Main) c.Key = r.Cookie("computer").value_or("");
    if (c.Main || !c.Key.empty()) {
      std::optional<std::string> till;
      try {
        // The database gets only the print of the key, and null for the main computer.
        till = pool.Maybe(r, "which till this computer is", "select register.seen_computer($1::uuid, $2, $3, $4)::text",
                          {bar, c.Main ? db::Arg{} : db::Arg{door::KeyPrint(c.Key)}, c.Main ? "true" : "false",
                           deviceOf(r)});
      } catch (...) {
        return pages::Fail(w, std::current_exception());
      }
      // An unrecognised key leaves Machine empty, and its cookie is not renewed.
      if (till) {
        c.Machine = *till;
        if (!c.Main) keepComputer(w, c.Key);
      }
    }
    // Answered here without reaching the next handler, but after the lookup, so the call still
    // counts as the computer being seen.
    if (r.Path == "/seen" && r.Method == "GET") {
      w.Header().Set("Cache-Control", "no-store");
      if (std::string v = Version ? Version() : ""; !v.empty()) w.Header().Set("X-Program", v);
      return w.WriteHeader(204);
    }
    r.Set<Computer>(c);
    next(w, r);
  };
}

// The main computer gets no key, and its empty print becomes null in the query, as an empty till
// does. The cookie is set only after the query succeeds, so a failed tie leaves the browser's old
// key in place.
door::Tie Service::Tie(const std::string& bar) const {
  return [this, bar](http::Response& w, http::Request& r, const std::string& till) {
    bool m = main(r);
    door::BrowserKey key;
    if (!m) key = door::NewKey();
    std::string name = pool.One(r, "tie the computer",
                                "select register.tie_computer($1::uuid, nullif($2, '')::uuid, nullif($3, ''))",
                                {bar, till, key.Print});
    if (!m) keepComputer(w, key.Key);
    return name;
  };
}

void Service::UntieComputer(const db::Ctx& ctx, const std::string& till) {
  pool.Query(ctx, "untie the computer", "select register.untie_computer($1::uuid)", {till});
}

std::string Service::ForgetMain(const db::Ctx& ctx, const std::string& bar) {
  return pool.Maybe(ctx, "forget the main computer", "select register.forget_main_computer($1::uuid)", {bar})
      .value_or("");
}

}  // namespace tarn::reg
