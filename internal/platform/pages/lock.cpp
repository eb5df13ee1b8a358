/*
 * Marks up finished HTML according to a person's rights, and draws the sheet that answers a
 * refused press. locked cuts out the main part, gathers the forms of the whole page by id, and
 * passes the part through Controls and then Links, which put their questions to one shared Lock.
 * Both passes copy untouched stretches as they are and replace single tags. The sheet is separate:
 * refusalSheet collects the posted values, and NoRight and Unsent call it with their own status
 * and words.
 */
#include "platform/pages/lock.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/pages/marks.h"
#include "platform/pages/network.h"
#include "platform/pages/page.h"
#include "platform/http/inside.h"
#include "platform/pages/inside.h"

namespace tarn::pages {
namespace {

// The whole tag, the closing slash, the name.
const RE2& ControlTag() {
  static const RE2 re("(?i)(<(/?)(form|button|input|select|textarea)\\b[^>]*>)");
  return re;
}
const RE2& LinkTag() {
  // The word boundary keeps tags such as <abbr> from being read as links.
  static const RE2 re("(?i)(<a\\b[^>]*>)");
  return re;
}
const RE2& FormTag() {
  static const RE2 re("(?i)(<form\\b[^>]*>)");
  return re;
}
// The whole attribute, its name, its value.
const RE2& Attribute() {
  // The value part is optional, so a bare attribute such as disabled matches with an empty value.
  // Values are read in double quotes only.
  static const RE2 re("(\\s([^\\s=>\"'/]+)(?:=\"([^\"]*)\")?)");
  return re;
}

// What a press of a form sends.
struct Sent {
  std::string method = "GET", action;
  bool again = false, network = false;
};

// Expects the map made by attributes, whose names are lower case. A missing or empty method stays
// GET, and the two data- flags count by presence, whatever their value.
Sent SentOf(const std::map<std::string, std::string>& a) {
  Sent s;
  if (auto it = a.find("method"); it != a.end() && !it->second.empty()) s.method = it->second;
  if (auto it = a.find("action"); it != a.end()) s.action = it->second;
  s.again = a.count("data-again") > 0;
  s.network = a.count("data-of-network") > 0;
  return s;
}

std::string Get(const std::map<std::string, std::string>& a, const std::string& name) {
  auto it = a.find(name);
  return it == a.end() ? "" : it->second;
}

// Holds references into the arguments of locked, so it must not outlive that call.
struct Lock {
  const Shut& test;
  std::string_view here;
  bool look, lined;

  // The order decides. data-again passes even on a look-only page; then a POST is stopped by look
  // or by a network form without the line; only then is the rights test asked. So those stops
  // apply even when no test was given.
  bool Passes(const Sent& s) const {
    if (s.again) return true;
    bool post = inside::Upper(s.method) == "POST";
    if (post && (look || (s.network && !lined))) return false;
    if (!test) return true;
    return test(inside::Upper(s.method), target(s.action, here));
  }
};

// The tag rewritten with `marks` right after its name.
std::string Rewritten(std::string_view tag, std::size_t nameEnd, std::string_view marks) {
  // With nameEnd 7, <button class="x"> becomes <button disabled data-shut class="x">.
  std::string out(tag.substr(0, nameEnd));
  out += marks;
  out += tag.substr(nameEnd);
  return out;
}

// The tag with every href attribute taken out.
std::string WithoutHref(std::string_view tag) {
  std::string out;
  re2::StringPiece rest(tag.data(), tag.size());
  const char* copied = tag.data();
  re2::StringPiece whole, name, value;
  while (RE2::FindAndConsume(&rest, Attribute(), &whole, &name, &value)) {
    // The whole name is compared, so data-href is kept.
    if (http::Lower(std::string_view(name.data(), name.size())) != "href") continue;
    out.append(copied, whole.data() - copied);
    copied = whole.data() + whole.size();
  }
  out.append(copied, tag.data() + tag.size() - copied);
  return out;
}

// Walks the tags in document order and remembers the form that is open, so a control is judged by
// the form around it unless its own form attribute names another one.
std::string Controls(std::string_view part, const std::map<std::string, Sent>& forms, const Lock& lock) {
  std::string out;
  out.reserve(part.size() + 256);
  re2::StringPiece rest(part.data(), part.size());
  const char* copied = part.data();
  std::optional<Sent> current;
  re2::StringPiece whole, slash, name;
  while (RE2::FindAndConsume(&rest, ControlTag(), &whole, &slash, &name)) {
    const char* start = whole.data();
    const char* end = whole.data() + whole.size();
    std::string_view tag(start, whole.size());
    std::string lname = http::Lower(std::string_view(name.data(), name.size()));
    std::size_t nameEnd = 1 + slash.size() + name.size();
    // Writes the untouched text before this tag, then the replacement, and moves `copied` past the
    // tag. Tags that never reach flush go out unchanged with the next stretch.
    auto flush = [&](const std::string& with) {
      out.append(copied, start - copied);
      out += with;
      copied = end;
    };
    if (!slash.empty()) {
      if (lname == "form") current.reset();
      continue;
    }
    auto a = attributes(tag);
    if (lname == "form") {
      current = SentOf(a);
      // A form that would be refused gets no key. Neither does a data-again form: the sheet
      // already carries the posted network-press value among its fields.
      if (current->network && !current->again && inside::Upper(current->method) == "POST" && lock.Passes(*current)) {
        std::string key = pressKey();
        if (!key.empty()) flush(std::string(tag) + "<input type=\"hidden\" name=\"network-press\" value=\"" + key + "\">");
      }
      continue;
    }
    std::string type = http::Lower(Get(a, "type"));
    // A hidden field is not pressed, and disabling it would keep its value out of what the browser
    // sends.
    if (lname == "input" && type == "hidden") continue;
    bool named = a.count("form") > 0;
    if (!current && !named) continue;
    Sent press;
    if (named) {
      auto it = forms.find(a.at("form"));
      // The id belongs to no form on the page, so the control is judged as a POST to the current
      // address, which a look-only page refuses.
      if (it != forms.end()) press = it->second;
      else press = Sent{"POST", std::string(lock.here), false, false};
    } else {
      press = *current;
    }
    // A button may override its form's method and address. The change is made on a copy, so the
    // next control is again judged by the form's own values.
    if (a.count("formmethod")) press.method = a.at("formmethod");
    if (a.count("formaction")) press.action = a.at("formaction");
    if (press.method.empty()) press.method = "GET";
    if (!lock.Passes(press)) {
      // An attribute already present is not written twice, but data-shut is still added as the
      // mark of the lock.
      flush(Rewritten(tag, nameEnd, a.count("disabled") ? " data-shut" : " disabled data-shut"));
      continue;
    }
    std::string field = Get(a, "name");
    // The press as a whole is allowed here, and now the single field is asked about: action
    // /office/a?b=1 and field note give "/office/a?b=1#note". It becomes readonly, not disabled,
    // so its value is still sent with the form.
    if (lock.test && !field.empty() && typedInto(lname, type) && inside::Upper(press.method) == "POST" &&
        !lock.test("POST", target(press.action, lock.here) + "#" + field))
      flush(Rewritten(tag, nameEnd, a.count("readonly") ? " data-shut" : " readonly data-shut"));
  }
  out.append(copied, part.data() + part.size() - copied);
  return out;
}

std::string Links(std::string_view part, const Lock& lock) {
  std::string out;
  out.reserve(part.size() + 64);
  re2::StringPiece rest(part.data(), part.size());
  const char* copied = part.data();
  re2::StringPiece whole;
  while (RE2::FindAndConsume(&rest, LinkTag(), &whole)) {
    std::string_view tag(whole.data(), whole.size());
    auto a = attributes(tag);
    auto href = a.find("href");
    if (href == a.end()) continue;
    bool shut = false;
    // Network links depend on the line and on look-only, with or without a rights test. Other
    // links are tested only when the written address begins with /office/.
    if (a.count("data-of-network") && (!lock.lined || lock.look)) {
      shut = true;
    } else if (href->second.starts_with("/office/") && lock.test) {
      shut = !lock.test("GET", target(href->second, lock.here));
    }
    if (!shut) continue;
    out.append(copied, whole.data() - copied);
    // The first two characters, "<a", are replaced together with the mark: <a class="x"
    // href="/office/y"> becomes <a data-shut class="x">.
    out += "<a data-shut" + WithoutHref(tag.substr(2));
    copied = whole.data() + whole.size();
  }
  out.append(copied, part.data() + part.size() - copied);
  return out;
}

}  // namespace

std::map<std::string, std::string> attributes(std::string_view tag) {
  std::map<std::string, std::string> out;
  re2::StringPiece rest(tag.data(), tag.size());
  re2::StringPiece whole, name, value;
  // The pattern wants a blank before each name, which is why the tag's own name does not end up in
  // the map.
  while (RE2::FindAndConsume(&rest, Attribute(), &whole, &name, &value))
    out[http::Lower(std::string_view(name.data(), name.size()))] = std::string(value.data(), value.size());
  return out;
}

bool typedInto(std::string_view tag, std::string_view type) {
  std::string t = http::Lower(tag);
  if (t == "textarea") return true;
  if (t != "input") return false;
  // The list names what is not typed into, so a missing or unknown type counts as typed, just as
  // browsers treat it as a text field.
  static const char* never[] = {"hidden", "submit", "button", "image", "reset", "checkbox", "radio", "file"};
  std::string kind = http::Lower(type);
  return std::none_of(std::begin(never), std::end(never), [&](const char* n) { return kind == n; });
}

std::string target(std::string_view action, std::string_view here) {
  std::string plain = inside::UnescapeHTML(action);
  if (plain.empty()) return std::string(here);
  std::string_view s = plain;
  std::size_t colon = s.find(':');
  std::size_t stop = s.find_first_of("/?#");
  // A colon means a scheme only when it stands before any slash, question mark or hash: "mailto:a"
  // has one, "/office/a:b" does not.
  bool scheme = colon != std::string_view::npos && colon > 0 && (stop == std::string_view::npos || colon < stop);
  if (scheme || s.starts_with("//")) return plain;
  s = s.substr(0, s.find('#'));
  std::size_t q = s.find('?');
  // Only the path is decoded and the query stays raw: "/office/a%20b?x=%31" gives "/office/a
  // b?x=%31". A question mark with nothing after it is dropped.
  auto path = http::PathUnescape(s.substr(0, q));
  if (!path) return plain;
  if (q == std::string_view::npos || q + 1 == s.size()) return *path;
  return *path + "?" + std::string(s.substr(q + 1));
}

std::string locked(std::string page, const Shut& test, std::string_view here, bool look, bool lined) {
  std::size_t start = page.find("<main");
  std::size_t end = page.rfind("</main>");
  if (start == std::string::npos || end == std::string::npos || end < start) return page;
  Lock lock{test, here, look, lined};

  // Gathered from the whole page beforehand, because a control may name a form that comes later or
  // stands outside main.
  std::map<std::string, Sent> forms;
  {
    re2::StringPiece rest(page);
    re2::StringPiece tag;
    while (RE2::FindAndConsume(&rest, FormTag(), &tag)) {
      auto a = attributes(std::string_view(tag.data(), tag.size()));
      forms[Get(a, "id")] = SentOf(a);
    }
  }

  std::string part = Controls(std::string_view(page).substr(start, end - start), forms, lock);
  if (test || part.find("data-of-network") != std::string::npos) part = Links(part, lock);
  // The part begins with "<main", five characters that both passes leave in place, so the mark
  // lands right after the tag's name.
  if (look) part.insert(5, " data-look");
  return page.substr(0, start) + part + page.substr(end);
}

// ---- The refusal sheet ----

namespace {

struct Sheet {
  std::string Title, Section, Head, What, Gives, Why, Again;
  bool Sees = false;
  std::vector<CarriedField> Carried;
};
TARN_RECORD(Sheet, Title, Section, Head, What, Gives, Sees, Why, Again, Carried);

bool EndsWith(std::string_view s, std::string_view end) { return s.size() >= end.size() && s.substr(s.size() - end.size()) == end; }

}  // namespace

// A word must be the whole name or follow an underscore: "new_pin" is secret, "spin" is not.
// "password" counts anywhere in the name.
bool Secret(std::string_view field) {
  std::string f = http::Lower(field);
  for (std::string_view word : {"password", "pass", "pin", "digit"})
    if (f == word || EndsWith(f, "_" + std::string(word))) return true;
  return f.find("password") != std::string::npos;
}

void refusalSheet(http::Response& w, http::Request& r, const Refusal& refusal, const std::string& head, int status) {
  const templates::Set* set = nullptr;
  try {
    set = &inside::FrameOffice("frame/noright.html");
  } catch (...) {
    return Fail(w, std::current_exception());
  }
  Sheet sheet{.Title = head.empty() ? "Нет права" : head,
              .Section = Section(r.Path),
              .Head = head,
              .What = refusal.What,
              .Gives = refusal.Gives,
              .Why = refusal.Why,
              .Sees = refusal.Sees};
  // Only a POST can be repeated from the sheet; for other methods Again and Carried stay empty.
  if (r.Method == "POST") {
    const http::Values* posted = nullptr;
    try {
      posted = &r.PostForm();
    } catch (const std::exception&) {
      return http::Plain(w, 400, "Не разобрать, что прислал экран.");
    }
    sheet.Again = inside::Joined(r.Path, r.RawQuery);
    // Each name is listed once and then sorted, which gives the fields a steady order; a name
    // posted with several values carries every one of them.
    std::vector<std::string> names;
    for (const auto& [name, _] : *posted)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      if (Secret(name)) continue;  // a typed secret never travels back into a page
      for (const auto& value : posted->All(name)) sheet.Carried.push_back({name, value});
    }
  }
  screen(w, r, *set, "office", templates::Value::View(sheet), status);
}

void NoRight(http::Response& w, http::Request& r, const Refusal& refusal) { refusalSheet(w, r, refusal, "", 403); }

void Unsent(http::Response& w, http::Request& r, const std::string& why) {
  // The head given here also becomes the page title, where NoRight passes an empty one and gets
  // the standard title.
  refusalSheet(w, r, Refusal{.Why = why}, "Не сохранено", 503);
}

}  // namespace tarn::pages
