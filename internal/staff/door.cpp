// The access gate: every request that reaches the router is a door page, an open path, or the
// request of a person found by the browser's key who may make it.
#include "staff/door.h"

#include <algorithm>
#include <exception>
#include <set>

#include "platform/base/log.h"
#include "platform/door/tries.h"
#include "platform/http/links.h"
#include "platform/leave/unsaved.h"
#include "platform/period/period.h"
#include "platform/pages/say.h"
#include "staff/doorin.h"
#include "staff/helpers.h"

namespace tarn::staff {

using namespace doorin;

// A request that has not passed through let carries no Who, so the caller gets an empty one and
// needs no null check.
Who WhoIs(const http::Request& r) {
  const Who* w = r.Get<Who>();
  return w ? *w : Who{};
}


// The empty address, "/" and "/orders" need no parameter, because backTo answers "/orders" for the
// till when then is missing. Any other address is escaped, so that its own ? and & stay inside the
// one value.
std::string thenOf(std::string_view at) {
  if (at.empty() || at == "/" || at == "/orders") return "";
  return "?then=" + http::QueryEscape(at);
}

// Checks a return address that came from the browser and falls back to the side's home page when
// it does not fit. For the till, "/shift?x=1" comes back as it is, while "//host/a", "/enter" and
// "/office/people" all give "/orders".
std::string backTo(std::string_view then, std::string_view side) {
  std::string home = side == "office" ? "/office" : "/orders";
  // An address starting with two slashes is read by a browser as another host, so one leading
  // slash alone is not enough.
  if (then.empty() || then[0] != '/' || then.starts_with("//")) return home;
  // Browsers may read a backslash as a slash, and line breaks must not get into a redirect header.
  if (then.find_first_of("\\\r\n\t ") != std::string_view::npos) return home;
  std::string_view path = then.substr(0, then.find_first_of("?#"));
  if (path.find(':') != std::string_view::npos && path.find('/') > path.find(':')) return home;  // a scheme
  // The comparisons below use the unescaped path, so "/%65nter" is recognised as "/enter". A path
  // with a broken escape goes home.
  auto unescaped = http::PathUnescape(path);
  if (!unescaped) return home;
  // Returning to a door or exit address after entering would lead the person straight back to the
  // door.
  if (*unescaped == "/exit" || *unescaped == "/enter" || *unescaped == "/office/exit" || *unescaped == "/office/enter")
    return home;
  // The slash in the prefix matters: "/office/people" belongs to the office, "/officers" to the
  // till.
  bool office = *unescaped == "/office" || unescaped->starts_with("/office/");
  if (office != (side == "office")) return home;
  // The address is returned still escaped and with its query; the unescaped copy served for the
  // checks alone.
  return std::string(then);
}

std::string remote(const http::Request& r) { return http::ClientHost(r.RemoteAddr); }

std::string source(const http::Request& r) { return door::Source(remote(r)); }

// Door pages match by method and exact path, so "GET /exit" is not let through by the set. An open
// path ending in a slash covers everything below it; one without a slash covers just itself.
bool passes(const http::Request& r, const std::vector<std::string>& open) {
  static const std::set<std::string> doors = {"GET /enter",        "HEAD /enter", "POST /enter",
                                              "POST /exit",        "POST /tie",   "GET /office/enter",
                                              "HEAD /office/enter", "POST /office/exit"};
  if (doors.count(r.Method + " " + r.Path)) return true;
  return std::any_of(open.begin(), open.end(), [&](const std::string& o) {
    return r.Path == o || (o.ends_with("/") && r.Path.starts_with(o));
  });
}

// Keeps the first four ASCII digits and drops the rest: "12a345" gives "1234". Cookie and form
// values both go through here, so the digits never grow past four.
std::string typed(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9' && out.size() < 4) out += c;
  return out;
}

namespace doorin {

std::string keyOf(const http::Request& r, const std::string& cookie) { return r.Cookie(cookie).value_or(""); }

// Script on the page cannot read the key. Secure is set on a hosted installation alone, since a
// browser would not send such a cookie back over plain http.
void setKey(http::Response& w, const Doors& d, const std::string& cookie, const std::string& path,
            const std::string& key) {
  http::SetCookie(w, {.Name = cookie, .Value = key, .Path = path, .MaxAge = 0, .HttpOnly = true, .Secure = d.hosted,
                     .SameSite = http::SameSite::lax});
}

// The path must be the one the cookie was set with: a browser keeps cookies of one name under
// different paths apart, and the other one would stay.
void dropKey(http::Response& w, const Doors& d, const std::string& cookie, const std::string& path) {
  http::SetCookie(w, {.Name = cookie, .Value = "", .Path = path, .MaxAge = -1, .HttpOnly = true, .Secure = d.hosted,
                     .SameSite = http::SameSite::lax});
}

// Holds the digits typed so far in the browser between two key presses, for 60 seconds from the
// last one. When the last digit has been erased the cookie is removed instead of being kept empty.
void keepDigits(http::Response& w, const Doors& d, const std::string& cookie, const std::string& path,
                const std::string& digits) {
  if (digits.empty()) return dropKey(w, d, cookie, path);
  http::SetCookie(w, {.Name = cookie, .Value = digits, .Path = path, .MaxAge = 60, .HttpOnly = true,
                     .Secure = d.hosted, .SameSite = http::SameSite::lax});
}

std::string here(const http::Request& r) { return r.RawQuery.empty() ? r.Path : r.Path + "?" + r.RawQuery; }

std::string cameFrom(const http::Request& r) {
  std::string ref = r.Header.Get("Referer");
  std::string_view v = ref;
  if (auto scheme = v.find("://"); scheme != std::string_view::npos) {
    std::string_view rest = v.substr(scheme + 3);
    auto slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (host != r.Host) return "";
    v = slash == std::string_view::npos ? "/" : rest.substr(slash);
  } else if (!v.starts_with("/") || v.starts_with("//")) {
    return "";
  }
  return std::string(v.substr(0, v.find('#')));
}

// A page view returns to itself. A press cannot be repeated as a view, so it returns to the
// address in its then field, or else to the page it was made from. The result is not checked here;
// it has to go through backTo before a redirect.
std::string tillBack(http::Request& r) {
  if (r.Method == "GET" || r.Method == "HEAD") return here(r);
  std::string then;
  try {
    then = r.FormValue("then");
  } catch (const std::exception&) {
  }
  return then.empty() ? cameFrom(r) : then;
}

// Unlike tillBack, this does not use the request's own address for a GET; an unreadable form
// counts as one without then.
std::string officeBack(http::Request& r) {
  std::string then;
  try {
    then = r.FormValue("then");
  } catch (const std::exception&) {
  }
  return then.empty() ? cameFrom(r) : then;
}

// Both ends must be loopback: the peer's address and the Host the browser asked for. A hosted
// installation has no local requests at all.
bool local(const http::Request& r, const Doors& d) {
  if (d.hosted) return false;
  return http::Loopback(remote(r)) && http::LoopbackHost(r.Host);
}

// Puts the person on the request twice: as Who, which WhoIs reads, and as door::Person, which
// door::At reads. Senior and Ask are not filled in here; atTill adds them afterwards.
void let(http::Request& r, const Who& who) {
  r.Set<Who>(who);
  door::Person p;
  p.Name = who.Name;
  p.Quiet = who.Quiet;
  p.Shift = who.ShiftID;
  p.Since = who.Since;
  p.Till = who.AtTill;
  p.Shut = shutFor(who);
  if (auto may = mayFor(who)) p.May = [may](std::string_view m, std::string_view t) { return may(m, t); };
  p.Rights = who.Rights;
  door::With(r, std::move(p));
}

namespace {
// The person's remembered periods of office lists, as the period picker reads them.
struct Remembered : period::Memory {
  // The store and the period picker have separate Chosen types, so Recall and Remember copy the
  // preset and both dates across field by field.
  periods store;
  Remembered(db::Pool& pool, std::string person) : store{pool, std::move(person)} {}
  period::Chosen Recall(const db::Ctx& ctx, const std::string& list) override {
    Chosen c = store.Recall(ctx, list);
    return {c.Preset, c.From, c.To};
  }
  void Remember(const db::Ctx& ctx, const std::string& list, const period::Chosen& c) override {
    store.Remember(ctx, list, {c.Preset, c.From, c.To});
  }
};
}  // namespace

void remembering(http::Request& r, Service& s, const Who& who) {
  let(r, who);
  period::Remembering(r, std::make_shared<Remembered>(s.pool, who.PersonID));
}

// Must call let first, because it then takes the Person that let stored, adds to it and stores it
// again. An empty Senior means that nobody else's digits were needed for this request.
void atTill(http::Request& r, Service& s, const Doors& d, const Who& who, const Senior& senior) {
  let(r, who);
  door::Person p = door::At(r);
  p.Senior = door::Senior{senior.ID, senior.Name, senior.Rights};
  // Lets a handler that finds a missing right in the middle of its work open the senior window.
  // The service is held by reference and must outlive the request; the doors and the person are
  // copied.
  p.Ask = [&s, d, who](http::Response& w, http::Request& r, const std::string& right) { askSenior(w, r, s, d, who, right); };
  door::With(r, std::move(p));
}

// An unreadable body is marked in Read instead of being thrown, so that pressAt and askSenior can
// answer 400 themselves.
Form formOf(http::Request& r) {
  Form f;
  try {
    for (const auto& [k, v] : r.Form()) f.Values.emplace_back(k, v);
  } catch (const std::exception&) {
    f.Read = false;
  }
  return f;
}

// Two digits give "●●○○": the window shows how many were typed, never which.
std::string dots(size_t n) {
  std::string out;
  for (size_t i = 0; i < 4; ++i) out += i < n ? "●" : "○";
  return out;
}

templates::Value keys() {
  templates::List l;
  for (const char* k : {"7", "8", "9", "4", "5", "6", "1", "2", "3", "0"}) l.emplace_back(k);
  return l;
}

// Gathers the posted fields, except the names in leave, so the window can send the same press
// again. Query fields are not included, because they travel in the window's Action address.
templates::List carried(http::Request& r, const std::vector<std::string>& leave) {
  std::vector<std::pair<std::string, std::string>> pairs;
  try {
    for (const auto& [k, v] : r.PostForm())
      if (std::find(leave.begin(), leave.end(), k) == leave.end()) pairs.emplace_back(k, v);
  } catch (const std::exception&) {
  }
  // by field name, each field's values kept in their order
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  templates::List l;
  for (auto& [k, v] : pairs) l.emplace_back(templates::Map{{"Name", k}, {"Value", v}});
  return l;
}

std::string encoded(const http::Values& v) {
  std::string raw;
  for (const auto& [k, x] : v) raw += (raw.empty() ? "" : "&") + http::QueryEscape(k) + "=" + http::QueryEscape(x);
  return raw;
}

// Takes the look mark off a page view and tells the caller it was there; on a press it is ignored.
// "/orders?look=1&day=2" becomes "/orders?day=2", so return addresses built later do not carry the
// mark.
bool takeLook(http::Request& r) {
  if (r.Method != "GET" && r.Method != "HEAD") return false;
  http::Values q = r.Query();
  if (!q.Has("look")) return false;
  q.Del("look");
  r.RawQuery = encoded(q);
  // RawQuery has to be rewritten before this, because here builds the address from it.
  r.Target = here(r);
  return true;
}

}  // namespace doorin

namespace {

const std::vector<std::string> seniorFields = {"senior_digit", "senior_erase", "senior_pin", "senior_back",
                                               "senior_for"};

// A handler may read either set of fields, so the names are removed from both.
void removeFields(http::Request& r, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    r.Form().Del(n);
    r.PostForm().Del(n);
  }
}


// Status 303 makes the browser fetch the new address with GET, even after a POST.
void seeOther(http::Response& w, http::Request& r, const std::string& to) { http::Redirect(w, r, to, 303); }

// The senior window's back address: where the till goes back to.
std::string backOrDoor(std::string_view address) {
  // backTo refuses "/enter" and would send the till to "/orders", so the door page is handled
  // apart: it stays the target, and its own then is checked again on the way.
  std::string_view path = address.substr(0, address.find('?'));
  if (path == "/enter") {
    auto q = http::ParseQuery(address.size() > path.size() ? address.substr(path.size() + 1) : "");
    return "/enter" + thenOf(backTo(q.Get("then"), "till"));
  }
  return backTo(address, "till");
}

// After the first key press the Referer is the window itself, so the address carried in
// senior_back comes first and the Referer serves just the first time.
std::string seniorBackOf(http::Request& r) {
  std::string back = r.PostForm().Get("senior_back");
  if (back.empty()) back = cameFrom(r);
  return backOrDoor(back);
}

bool typedField(std::string_view name) {
  return name == "amount" || name == "reason" || name.starts_with("q.") || name.starts_with("s.");
}

// Puts what was typed in the form into the cancel address, so that cancelling does not lose it.
// With back "/orders?day=2&amount=5&q.1=3" and a form of amount=7 and an empty q.1, the result
// keeps day=2, takes amount=7 and has no q.1.
std::string typedBack(const std::string& back, http::Request& r) {
  auto q = back.find('?');
  std::string path = back.substr(0, q);
  http::Values query = http::ParseQuery(q == std::string::npos ? "" : back.substr(q + 1));
  http::Values kept;
  const http::Values& form = r.PostForm();
  // Old q. and s. values always go, even if the form has none, while an old amount or reason goes
  // when the form brings its own.
  for (const auto& [k, v] : query)
    if (!(k.starts_with("q.") || k.starts_with("s.") || ((k == "amount" || k == "reason") && form.Has(k))))
      kept.Add(k, v);
  // A field posted several times is taken once, with its first value; an empty one is left out.
  std::set<std::string> seen;
  for (const auto& [k, v] : form)
    if (typedField(k) && seen.insert(k).second) {
      std::string first = form.Get(k);
      if (!first.empty()) kept.Add(k, first);
    }
  std::string raw = encoded(kept);
  return raw.empty() ? path : path + "?" + raw;
}

// The path values of the pattern the gate learnt, for the press words of a request not yet routed.
void pathed(http::Request& r) {
  // The pattern may begin with a method, which is cut off before the segments are compared. For
  // "POST /tabs/{id}" and "/tabs/17" the value id becomes "17".
  std::string_view p = r.Pattern();
  if (auto sp = p.find(' '); sp != std::string_view::npos) p = p.substr(sp + 1);
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at <= s.size()) {
      auto next = s.find('/', at);
      if (next == std::string_view::npos) next = s.size();
      out.push_back(s.substr(at, next - at));
      at = next + 1;
    }
    return out;
  };
  auto ps = split(p), rs = split(r.Path);
  // Segments are paired by position, so paths of different length give no values at all.
  if (ps.size() != rs.size()) return;
  for (size_t i = 0; i < ps.size(); ++i)
    if (ps[i].size() > 2 && ps[i].front() == '{' && ps[i].back() == '}' && ps[i] != "{$}") {
      std::string name(ps[i].substr(1, ps[i].size() - 2));
      if (name.ends_with("...")) continue;
      // A value that is already set is left alone.
      if (r.PathValue(name).empty()) r.SetPathValue(name, std::string(rs[i]));
    }
}

// Finds the words that tell the senior which press is being allowed. A failure is logged and gives
// an empty string, so the window still opens without them.
std::string pressWords(Service& s, const Doors& d, http::Request& r) {
  pathed(r);
  if (r.Pattern() == "POST /shift/staff/close") {
    std::string shift = r.PostForm().Get("shift_id");
    // The key's form is checked before the query, since the cast to uuid would fail on anything
    // else.
    if (!in::IsKey(shift)) return "";
    try {
      std::string name = s.pool.One(r, "name of shift", "select coalesce(staff.name_of_shift($1::uuid), '')", {shift});
      return name.empty() ? "" : "Личная смена: " + name;
    } catch (const std::exception& e) {
      Log(std::string("слова нажатия для окна цифр: ") + e.what());
      return "";
    }
  }
  if (!d.words) return "";
  try {
    return d.words(r);
  } catch (const std::exception& e) {
    Log(std::string("слова нажатия для окна цифр: ") + e.what());
    return "";
  }
}

// Draws the window in answer to the press itself. Its keys post to the same address with the same
// fields, so the last digit completes the original press. The digits are not put on the page, just
// their count as dots.
void drawSenior(http::Response& w, http::Request& r, Service& s, const Doors& d, const Who& who,
                const std::vector<std::string>& required, const std::string& naming, const std::string& digits,
                const std::string& back, const std::string& wrong) {
  std::string may;
  try {
    may = s.allMay(r, required);
  } catch (...) {
    pages::Fail(w, std::current_exception());
    return;
  }
  // senior_for is not in this list and so is carried along: the next key press must still know
  // which right a handler asked for.
  templates::List all = carried(r, {"senior_digit", "senior_erase", "senior_pin", "senior_back"});
  templates::Map data{{"Title", "Нужны цифры"},
                      {"Section", ""},
                      {"Right", s.rightName(r, naming)},
                      {"What", pressWords(s, d, r)},
                      {"May", may},
                      {"Who", who.Name},
                      {"Dots", dots(digits.size())},
                      {"Action", here(r)},
                      {"Back", back},
                      {"Cancel", typedBack(back, r)},
                      {"Keys", keys()}};
  // the back address travels at the end, so the next key comes back to the same place
  all.emplace_back(templates::Map{{"Name", "senior_back"}, {"Value", back}});
  data["Carried"] = all;
  if (!wrong.empty()) pages::SaysOver(r, "Цифры не приняты", wrong);
  leave::Unsaved(r, false);
  let(r, who);
  Draw(w, r, Page::senior, data, 200);
}

// The till's last step: a press the person lacks the right for waits in the senior window until
// a holder's four digits allow it, and is then done in that same request.
bool pressAt(http::Response& w, http::Request& r, Service& s, const Doors& d, const Who& who) {
  // True means the request is prepared and the caller must run the handler; false means the answer
  // is already written and the handler must not run. Page views are not held up for a senior here.
  if (r.Method == "GET" || r.Method == "HEAD") {
    atTill(r, s, d, who, Senior{});
    return true;
  }
  Form form = formOf(r);
  if (!form.Read) {
    http::Plain(w, 400, unreadable);
    return false;
  }
  std::string back = seniorBackOf(r);
  std::string asked = r.PostForm().Get("senior_for");
  std::string right = rightOf(r.Pattern(), form, who);
  // Collects the rights the person lacks, from the route and from senior_for, each once. If both
  // name the same right, one entry remains; the senior's digits are checked against the whole
  // list.
  std::vector<std::string> required;
  for (const auto& c : {right, asked})
    if (!c.empty() && !who.May(c) && std::find(required.begin(), required.end(), c) == required.end())
      required.push_back(c);
  if (required.empty()) {
    removeFields(r, seniorFields);
    atTill(r, s, d, who, Senior{});
    return true;
  }
  // The window names the right the handler asked for, if the person lacks it, and otherwise the
  // route's own.
  std::string naming = !asked.empty() && !who.May(asked) ? asked : right;
  const http::Values& posted = r.PostForm();
  // None of the window's keys was pressed, so this is the original press. Digits left from a
  // window abandoned earlier are dropped, so that they do not join the new ones.
  if (!posted.Has("senior_digit") && !posted.Has("senior_erase") && !posted.Has("senior_pin")) {
    dropKey(w, d, "senior", "/");
    drawSenior(w, r, s, d, who, required, naming, "", back, "");
    return false;
  }
  std::string digits = typed(keyOf(r, "senior"));
  bool erase = !posted.Get("senior_erase").empty();
  std::string digit = posted.Get("senior_digit");
  // Erasing takes precedence over a digit; the check for empty is needed because pop_back on an
  // empty string is undefined.
  if (erase) {
    if (!digits.empty()) digits.pop_back();
  } else if (digit.size() == 1) {
    // With "123" in the cookie, the key "4" gives "1234" and goes on to the check at once; there
    // is no separate confirming press.
    digits = typed(digits + digit);
  } else {
    // Four digits typed in one field replace whatever the cookie held.
    digits = typed(posted.Get("senior_pin"));
  }
  if (digits.size() < 4 || erase) {
    keepDigits(w, d, "senior", "/", digits);
    drawSenior(w, r, s, d, who, required, naming, digits, back, "");
    return false;
  }
  // The cookie goes before the check, so after a refusal or an error the next attempt starts from
  // an empty row.
  dropKey(w, d, "senior", "/");
  Allowance a;
  try {
    a = s.SeniorDigits(r, digits, required, source(r));
  } catch (...) {
    pages::Fail(w, std::current_exception());
    return false;
  }
  if (!a.Allowed) {
    drawSenior(w, r, s, d, who, required, naming, "", back, a.Why);
    return false;
  }
  // The handler sees the press as it was first made, without the window's fields, and finds the
  // senior who allowed it in the Person.
  removeFields(r, seniorFields);
  atTill(r, s, d, who, a.By);
  return true;
}

// A till press made before its step allows it.
void notYet(http::Response& w, http::Request& r, const std::string& step) {
  // The old messages are taken out of the return address, or they would appear again after
  // entering. This is a copy of the query; the request keeps its own.
  http::Values q = r.Query();
  q.Del("wrong");
  q.Del("done");
  std::string back = r.Method == "GET" || r.Method == "HEAD" ? r.Path : tillBack(r);
  if (r.Method == "GET" || r.Method == "HEAD") {
    if (std::string raw = encoded(q); !raw.empty()) back += "?" + raw;
    std::string door = "/enter" + thenOf(backTo(back, "till"));
    // The door page is one redirect further on, so a message meant for this page is handed on to
    // it, a refusal before a success.
    if (std::string wrong = pages::Wrong(r); !wrong.empty()) return pages::Saying(w, r, door, wrong);
    if (std::string done = pages::Done(r); !done.empty()) return pages::Did(w, r, door, done);
    return seeOther(w, r, door);
  }
  std::string door = "/enter" + thenOf(backTo(back, "till"));
  std::string why = step == "personal" ? "Личная смена не открыта."
                    : step == "till"   ? "Кассовая смена не открыта."
                                       : "Компьютер не привязан к кассе: нажатие не выполнено.";
  pages::Saying(w, r, door, why);
}

// Finds the person, then the state of the till, then the step these allow, and runs the handler
// last. The look mark must be removed first, before any return address is made.
void tillGate(http::Response& w, http::Request& r, Service& s, const Doors& d, const http::Handler& next) {
  bool look = takeLook(r);
  std::optional<Who> who;
  try {
    std::string key = keyOf(r, "till");
    who = look ? s.Looked(r, key, "till") : s.Entered(r, key, "till");
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  if (!who) {
    std::string door = "/enter" + thenOf(backTo(tillBack(r), "till"));
    if (r.Method == "GET" || r.Method == "HEAD") return seeOther(w, r, door);
    // The till is asked here just to choose the wording; if that fails, the message about a closed
    // till is used.
    bool untied = false;
    try {
      untied = d.till(r).Untied;
    } catch (const std::exception&) {
    }
    return pages::Saying(w, r, door,
                       untied ? "Компьютер не привязан к кассе: нажатие не выполнено."
                              : "Касса закрылась, и нажатие не выполнено: войдите и нажмите ещё раз.");
  }
  TillState till;
  try {
    till = d.till(r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  std::string step = stepOf(*who, till.Untied, till.Open);
  // Before the work step a few addresses still pass: the person's own schedule, opening and
  // closing a personal shift and, at the till step, the cash shift. Without them nobody could
  // reach the next step. An untied computer gets none of them.
  if (step != "work") {
    bool mine = r.Path == "/my-schedule" || r.Path.starts_with("/my-schedule/");
    bool shifts = r.Method == "POST" && (r.Path == "/shift/staff/open" || r.Path == "/shift/staff/close");
    bool opening = r.Method == "POST" && step == "till" && (r.Path == "/shift/open" || r.Path == "/shift/close");
    if (step == "untied" || !(mine || shifts || opening)) return notYet(w, r, step);
  }
  // The addresses let through early also go through pressAt, so rights are checked for them as
  // well.
  if (pressAt(w, r, s, d, *who)) next(w, r);
}

}  // namespace

void doorin::askSenior(http::Response& w, http::Request& r, Service& s, const Doors& d, const Who& who,
                       const std::string& right) {
  if (!formOf(r).Read) return http::Plain(w, 400, unreadable);
  dropKey(w, d, "senior", "/");
  // The right is written into the form so that drawSenior carries it and pressAt demands it when
  // the press returns. The handler then starts from the beginning, so it should ask before it
  // changes anything.
  r.PostForm().Set("senior_for", right);
  r.Form().Set("senior_for", right);
  drawSenior(w, r, s, d, who, {right}, right, "", seniorBackOf(r), "");
}

// The office side: see officegate in routes.cpp, which shares the office door.
void officeGate(http::Response& w, http::Request& r, Service& s, const Doors& d, const http::Handler& next);
// A press relayed from the cloud office: see cloud.cpp.
bool fromCloud(const http::Request& r);
void cloudGate(http::Response& w, http::Request& r, Service& s, const Doors& d, const http::Handler& next);

// The service is kept by reference and must outlive the returned handler; the doors are copied
// into it.
http::Handler Door(Service& s, const Doors& d, http::Handler next) {
  Prepare();
  return [&s, d, next = std::move(next)](http::Response& w, http::Request& r) {
    // The router has not run yet, but pressAt and pressWords need the route pattern, so it is
    // found here before any gate.
    if (r.Pattern().empty() && d.pattern) r.SetPattern(d.pattern(r));
    // Relayed presses are sorted out first, so neither an open path nor the "/office" prefix
    // decides where they go.
    if (fromCloud(r)) return cloudGate(w, r, s, d, next);
    if (passes(r, d.open)) return next(w, r);
    if (r.Path == "/office" || r.Path.starts_with("/office/")) return officeGate(w, r, s, d, next);
    tillGate(w, r, s, d, next);
  };
}

}  // namespace tarn::staff
