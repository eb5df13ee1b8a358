/*
 * Keeps the Person inside the request and derives from it the rights answers, the author text and
 * the changes to a finished page. With stores it, and the readers treat a request without one as
 * nobody. Draw edits HTML by plain text search: it fills the who-strip, cuts shut sections, then
 * fills or removes the refresh marks. A mark missing from the page is passed over.
 */
#include "platform/door/person.h"

#include <algorithm>
#include <mutex>
#include <sstream>

#include "platform/http/shelf.h"

namespace tarn::door {
namespace {

bool Has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}


void ReplaceFirst(std::string& page, std::string_view mark, std::string_view with) {
  std::size_t at = page.find(mark);
  if (at != std::string::npos) page.replace(at, mark.size(), with);
}

// Cuts the elements whose data-section words are all among the shut ones.
std::string WithoutShut(std::string page, const std::vector<std::string>& shut) {
  static constexpr std::string_view mark = " data-section=\"";
  std::size_t at = 0;
  while ((at = page.find(mark, at)) != std::string::npos) {
    std::size_t value = at + mark.size();
    std::size_t close = page.find('"', value);
    if (close == std::string::npos) break;
    std::istringstream words(page.substr(value, close - value));
    bool hidden = true;
    // With a and b shut, "a b" is cut and "a c" stays. An attribute without words leaves hidden
    // true, so its element is cut too.
    for (std::string word; words >> word;) hidden = hidden && Has(shut, word);
    std::size_t start = page.rfind('<', at);
    if (!hidden || start == std::string::npos) {
      at = close;
      continue;
    }
    std::size_t nameEnd = page.find(' ', start);
    std::string closing = "</" + page.substr(start + 1, nameEnd - start - 1) + ">";
    // The first closing tag of the same name ends the cut, so a marked element must not contain
    // another element of that name.
    std::size_t end = page.find(closing, close);
    if (end == std::string::npos) {
      at = close;
      continue;
    }
    page.erase(start, end + closing.size() - start);
    // The text after the cut has moved to start, so the search goes on from there.
    at = start;
  }
  return page;
}

}  // namespace

http::Request& With(http::Request& r, Person person) {
  r.Set(std::move(person));
  return r;
}

Person At(const http::Request& r) {
  const Person* p = r.Get<Person>();
  return p ? *p : Person{};
}

bool May(const http::Request& r, std::string_view right) {
  const Person* p = r.Get<Person>();
  if (!p) return false;
  return Has(p->Rights, right) || Has(p->Senior.Rights, right);
}

void Ask(http::Response& w, http::Request& r, const std::string& right) {
  const Person* p = r.Get<Person>();
  if (p && p->Ask) {
    Asker ask = p->Ask;  // the asker may put another person into the request
    return ask(w, r, right);
  }
  http::Plain(w, 403, "Нет права на это нажатие.");
}

std::string AllowedBy(const http::Request& r) {
  const Person* p = r.Get<Person>();
  return p ? p->Senior.ID : "";
}

std::string Signed(const http::Request& r, const std::string& name) {
  const Person* p = r.Get<Person>();
  if (!p || name.empty() || p->Senior.Name.empty()) return name;
  return name + ", разрешение: " + p->Senior.Name;
}

std::string LookAddress(const http::Request& r) {
  std::string address = r.Path;
  if (r.Method == "GET" || r.Method == "HEAD") {
    http::Values query = r.Query();
    for (const char* name : {"wrong", "done", "look"}) query.Del(name);
    if (query.size()) address += "?" + http::Encode(query);
  }
  // With the query hall=2&look=1 on /tables, look has been dropped and the result is
  // /tables?hall=2&look=1; with no query it is /tables?look=1.
  address += address.find('?') == std::string::npos ? "?" : "&";
  return address + "look=1";
}

std::string Draw(std::string page, const templates::Set& frame, const http::Request& r) {
  Person person = At(r);
  std::string strip;
  if (!person.Name.empty()) {
    try {
      strip = frame.Execute("who", templates::Value::View(person));
    } catch (const std::exception&) {
      strip.clear();
    }
  }
  ReplaceFirst(page, "<div data-who></div>", strip);
  if (!person.Shut.empty()) page = WithoutShut(std::move(page), person.Shut);
  std::string till, office;
  if (!person.Name.empty() && person.Quiet > 0) {
    // One second is added, so a Quiet of 60 refreshes after 61, when the time has run out. The
    // address can contain an ampersand and stands inside an attribute, so the text is escaped.
    std::string content =
        templates::EscapeHTML(std::to_string(person.Quiet + 1) + ";url=" + LookAddress(r));
    till = "<meta http-equiv=\"refresh\" content=\"" + content + "\">";
    // A browser does not act on this name, so unlike the till's tag it does not reload the page by
    // itself.
    office = "<meta name=\"quiet\" content=\"" + content + "\">";
  }
  ReplaceFirst(page, "<meta data-quiet>", till);
  ReplaceFirst(page, "<meta data-quiet=\"office\">", office);
  return page;
}

void Routes(http::Mux& mux) {
  static std::once_flag shipped;
  // The flag is per process, while the route below is added to each mux passed in.
  std::call_once(shipped, [] { http::Ship("/", Files()); });
  mux.Handle("GET /door.css", http::Files("/"));
}

}  // namespace tarn::door
