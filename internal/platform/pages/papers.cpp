/*
 * Keeps the office's open papers and list narrowings in two cookies, reading them from the request
 * and writing them back to the response. A drawn page passes through withPapers, which records the
 * visit, writes the cookie, then works out the current tab and the close targets for the strip.
 * Opened, Forget and Gone make the same read, change and write around a redirect, so their cookie
 * has to be set before the response goes out. withLists stores a list's query and rewrites the
 * rail's links; a handler that uses Applied must call it earlier. In both cookies "!" parts
 * entries and "|" parts fields.
 */
#include "platform/pages/papers.h"

#include "platform/base/text.h"

#include <algorithm>
#include <charconv>

#include "platform/pages/marks.h"
#include "platform/pages/inside.h"
#include "platform/pages/say.h"

namespace tarn::pages {
namespace {

constexpr int kLifetime = 43200;
constexpr std::size_t kMostPapers = 5;
constexpr std::size_t kJarLimit = 3900;
constexpr std::size_t kMostQuery = 300;


// Papers are compared by path alone, so a sheet seen again with another query stays one tab.
std::string PathOf(std::string_view address) { return inside::SplitAddress(address).path; }

// Keeps empty pieces: "a||b" gives three, and an empty text gives one empty piece. Callers
// therefore check the number of fields or their content themselves.
std::vector<std::string> Cut(std::string_view s, char by) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t next = s.find(by, at);
    out.emplace_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

void WriteCookie(http::Response& w, const std::string& name, const std::string& value) {
  // An empty value gets a negative MaxAge, which tells the browser to delete the cookie. Any other
  // value starts the lifetime afresh, so each write prolongs it.
  http::Cookie c{.Name = name, .Value = value, .Path = "/office", .MaxAge = value.empty() ? -1 : kLifetime,
           .HttpOnly = true, .SameSite = http::SameSite::lax};
  http::SetCookie(w, c);
}

// What the recording of a page looks at.
struct Visit {
  std::string method{}, path{};
  http::Values query{};
  std::string list{};  // the list of the Referer, "" when none
};

Visit VisitOf(const http::Request& r) { return {r.Method, r.Path, r.Query(), refererList(r)}; }

bool Blank(std::string_view path) { return path == blankPaper; }

// Records the visited page as a paper when it is one (steps 1 to 4 of the recording).
void Record(std::vector<Paper>& papers, const Visit& at, const std::string& name, const std::string& back) {
  std::string parent = at.path.substr(0, at.path.rfind('/'));
  bool blank = Blank(at.path);
  // A page without a heading would make a nameless tab. A page whose parent path is itself a paper
  // belongs to that paper, so it gets no tab of its own even when its last segment is a UUID.
  if (name.empty() || !(paperAt(at.path) || blank) || paperAt(parent)) return;
  std::string address = inside::Joined(at.path, inside::KeptQuery(at.query));
  // A blank goes back to its breadcrumb link, other papers to the list in the Referer.
  std::string list = blank ? back : at.list;
  std::int64_t top = 0;
  // Touch is a counter, not a clock: the visited paper gets one more than the highest so far. With
  // 3, 7 and 5 open, it becomes 8.
  for (const Paper& p : papers) top = std::max(top, p.Touch);
  for (Paper& p : papers) {
    if (PathOf(p.At) != at.path) continue;
    // A blank form that is posted and drawn again keeps the address of its last GET, since the
    // post's query need not describe how the form was opened.
    if (!blank || at.method == "GET") p.At = address;
    p.Name = name;
    p.Touch = top + 1;
    // A saved document reached without a list keeps the list it had, so a reload or a link from
    // elsewhere does not lose the way back.
    if (blank || !list.empty()) p.From = list;
    return;
  }
  papers.push_back({.At = address, .Name = name, .Touch = top + 1, .From = list});
  // The new paper has the highest Touch, so the one dropped is the least recently used: with 3, 7,
  // 5, 6, 4 and the new 8, it is 3. The others keep their places in the strip.
  while (papers.size() > kMostPapers) {
    auto oldest = std::min_element(papers.begin(), papers.end(),
                                   [](const Paper& a, const Paper& b) { return a.Touch < b.Touch; });
    papers.erase(oldest);
  }
}

// Which papers the current page is on, and where each close button leads (steps 6 and 7).
void Mark(std::vector<Paper>& papers, const Visit& at, const std::string& back) {
  std::string here = inside::Joined(at.path, inside::KeptQuery(at.query));
  long last = -1;
  for (std::size_t i = 0; i < papers.size(); ++i) {
    Paper& p = papers[i];
    std::string path = PathOf(p.At);
    // The added slash keeps a path that merely starts with the same text from counting as lying
    // under the paper.
    p.On = at.path == path || at.path.starts_with(path + "/");
    // Closing a tab that is not current leaves the person on this page; only the current paper
    // gets another target below.
    p.Back = here;
    if (p.On) last = static_cast<long>(i);
  }
  if (last < 0) return;
  Paper& p = papers[last];
  // The current paper's target is tried in order: a blank's way back, the tab to the left, the tab
  // to the right when it stands first, and lastly its list. In a strip A, B, C, closing B leads to
  // A and closing A leads to B.
  if (Blank(at.path) && (!back.empty() || !p.From.empty())) {
    p.Back = !back.empty() ? back : p.From;
  } else if (last > 0) {
    p.Back = papers[last - 1].At;
  } else if (papers.size() > 1) {
    p.Back = papers[1].At;
  } else {
    p.Back = !p.From.empty() ? p.From : listed(at.path).At;
  }
}

// The target of the first link in the page's breadcrumb (a nav of class "path").
std::string CrumbBack(std::string_view page) {
  std::size_t nav = page.find("<nav class=\"path\"");
  if (nav == std::string_view::npos) return "";
  std::size_t end = page.find("</nav>", nav);
  std::string_view crumb = page.substr(nav, end == std::string_view::npos ? std::string_view::npos : end - nav);
  std::size_t link = crumb.find("<a ");
  if (link == std::string_view::npos) return "";
  std::size_t href = crumb.find(" href=\"", link);
  std::size_t close = crumb.find('>', link);
  // An href found beyond the closing ">" belongs to a later tag, so this link has none.
  if (href == std::string_view::npos || href > close) return "";
  href += 7;
  std::size_t quote = crumb.find('"', href);
  if (quote == std::string_view::npos) return "";
  // The attribute holds HTML-escaped text; the address is needed plain, as it is compared, stored
  // and escaped again later.
  return inside::UnescapeHTML(crumb.substr(href, quote - href));
}

// On and Back are left out, because they depend on the page being drawn and Mark computes them
// each time. Text fields are escaped so that "!" and "|" inside them do not split an entry.
std::string JarOf(const std::vector<Paper>& papers) {
  std::string out;
  for (const Paper& p : papers) {
    if (!out.empty()) out += '!';
    out += http::QueryEscape(p.At) + "|" + http::QueryEscape(p.Name) + "|" + std::to_string(p.Touch) + "|" + http::QueryEscape(p.From);
  }
  return out;
}

// A type of its own, so that the request can carry the address from Applied to withLists and find
// it again by type.
struct AppliedCarried {
  std::string address;
};

}  // namespace

bool Key(std::string_view word) { return IsUuid(word); }

bool paperAt(std::string_view address) {
  std::string path = PathOf(address);
  // Past this test the path surely holds a slash, so rfind below finds one. A path ending in a
  // slash has an empty last segment and is no paper.
  if (!path.starts_with("/office/")) return false;
  return Key(std::string_view(path).substr(path.rfind('/') + 1));
}

std::string Inside(std::string_view address) {
  if (!address.starts_with("/office/") || address.find_first_of(" \t\r\n\\") != std::string_view::npos)
    return "/office/menu";
  return std::string(address);
}

// ---- Open papers ----

std::vector<Paper> readPapers(const http::Request& r) {
  std::vector<Paper> out;
  auto cookie = r.Cookie("papers");
  if (!cookie || cookie->empty()) return out;
  for (const std::string& entry : Cut(*cookie, '!')) {
    // Only accepted entries count towards the limit, so bad ones do not push out good ones behind
    // them.
    if (out.size() == kMostPapers) break;
    std::vector<std::string> fields = Cut(entry, '|');
    if (fields.size() < 3) continue;
    std::string from;
    // Whatever follows the third bar is joined again and read as the list. An entry with three
    // fields is still valid and simply has no list.
    for (std::size_t i = 3; i < fields.size(); ++i) from += (i > 3 ? "|" : "") + fields[i];
    auto at = http::QueryUnescape(fields[0]);
    auto name = http::QueryUnescape(fields[1]);
    std::int64_t touch = 0;
    const std::string& t = fields[2];
    // from_chars does not accept a leading plus, so it is stepped over. The check of `end` below
    // refuses text with a tail, such as "12x", and `ec` refuses numbers out of range.
    auto [end, ec] = std::from_chars(t.data() + (!t.empty() && t[0] == '+'), t.data() + t.size(), touch);
    if (!at || !(paperAt(*at) || Blank(PathOf(*at))) || !name || name->empty() || t.empty() || ec != std::errc() ||
        end != t.data() + t.size())
      continue;
    auto list = http::QueryUnescape(from);
    // A bad list costs only the list; the paper itself stays.
    out.push_back({.At = *at, .Name = *name, .Touch = touch, .From = list && listAddress(*list) ? *list : ""});
  }
  return out;
}

std::string jar(const std::vector<Paper>& papers) {
  std::string value = JarOf(papers);
  // Shortening works on a copy, so the caller's papers keep their full queries for the strip drawn
  // on this page.
  std::vector<Paper> cut = papers;
  while (value.size() > kJarLimit && !cut.empty()) {
    auto longest = std::max_element(cut.begin(), cut.end(),
                                    [](const Paper& a, const Paper& b) { return a.At.size() < b.At.size(); });
    std::size_t q = longest->At.find('?');
    // The longest address has no query left to give up, and another round would pick it again, so
    // the loop has to end here.
    if (q == std::string::npos) break;
    longest->At.resize(q);
    value = JarOf(cut);
  }
  return value;
}

void writePapers(http::Response& w, const std::vector<Paper>& papers) { WriteCookie(w, "papers", jar(papers)); }

std::string withPapers(std::string page, const DrawPapers& draw, http::Response& w, http::Request& r, bool* on) {
  static constexpr std::string_view mark = "<div data-papers></div>";
  std::size_t at = page.find(mark);
  // Pages without the strip leave the cookie alone.
  if (at == std::string::npos) return page;
  std::vector<Paper> papers = readPapers(r);
  Visit visit = VisitOf(r);
  // The breadcrumb and the heading are read from the finished page, so this step must run after
  // the content is drawn.
  std::string back = Blank(r.Path) ? CrumbBack(page) : "";
  Record(papers, visit, inside::Heading1(page), back);
  // Written even when the visit was not recorded, which renews the lifetime of the open papers.
  writePapers(w, papers);
  Mark(papers, visit, back);
  if (on) *on = std::any_of(papers.begin(), papers.end(), [](const Paper& p) { return p.On; });
  page.replace(at, mark.size(), papers.empty() || !draw ? std::string() : draw(papers));
  return page;
}

void Opened(http::Response& w, http::Request& r, const std::string& address, const std::string& name, const std::string& list) {
  std::vector<Paper> papers = readPapers(r);
  // Only a request to the blank's own address is a save of it. The blank's tab takes the new
  // address first, so Record finds it by path and renames it in place instead of adding a second
  // tab.
  if (Blank(r.Path))
    for (Paper& p : papers)
      if (Blank(PathOf(p.At))) p.At = address;
  Visit visit{.method = r.Method, .path = PathOf(address), .list = listFrom(list, r.Host)};
  Record(papers, visit, name, "");
  writePapers(w, papers);
}

void Forget(http::Response& w, http::Request& r, const std::string& address) {
  std::string path = PathOf(address);
  std::vector<Paper> papers = readPapers(r);
  // Queries are ignored on both sides, so closing works whichever view of the paper was last
  // stored.
  std::erase_if(papers, [&](const Paper& p) { return PathOf(p.At) == path; });
  writePapers(w, papers);
}

void Gone(http::Response& w, http::Request& r, const std::string& address, const std::string& why) {
  Forget(w, r, address);
  std::string list = Inside(listed(PathOf(address)).At);
  // A wrong message already carried by the request goes on with its heading and text; `why` is
  // used only when there is none.
  if (auto said = Said(r, "wrong")) return Undone(w, r, list, said->what, said->text);
  Saying(w, r, list, why);
}

void PaperRoutes(http::Mux& mux) {
  mux.Handle("POST /office/papers/close", [](http::Response& w, http::Request& r) {
    std::string at, back;
    // Both values are read before anything changes, so a form that cannot be read leaves the
    // papers as they were.
    try {
      at = r.FormValue("at");
      back = r.FormValue("back");
    } catch (const std::exception&) {
      return http::Plain(w, 400, "Не разобрать, что прислал экран.");
    }
    Forget(w, r, at);
    // Status 303 makes the browser fetch the target with GET, so a reload does not repeat the
    // close.
    http::Redirect(w, r, Inside(back), 303);
  });
}

// ---- Remembered lists ----

const std::vector<std::string>& rememberedLists() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> lists = inside::SectionLists();
  return lists;
}

http::Request& Applied(http::Request& r, std::string address) {
  r.Set(AppliedCarried{std::move(address)});
  return r;
}

std::map<std::string, std::string> keptLists(const http::Request& r) {
  std::map<std::string, std::string> out;
  auto cookie = r.Cookie("lists");
  if (!cookie || cookie->empty()) return out;
  const auto& known = rememberedLists();
  for (const std::string& entry : Cut(*cookie, '!')) {
    std::size_t bar = entry.find('|');
    if (bar == std::string::npos) continue;
    auto list = http::QueryUnescape(std::string_view(entry).substr(0, bar));
    auto query = http::QueryUnescape(std::string_view(entry).substr(bar + 1));
    // Only known lists are taken, so a stale or altered entry cannot give a query to another
    // address.
    if (!list || std::find(known.begin(), known.end(), *list) == known.end() || !query) continue;
    auto values = http::StrictQuery(*query);
    if (!values || values->size() == 0) continue;
    // The query is parsed and encoded anew, so entries leave here in one form. The limit applies
    // to that form; if a list appears twice, the later entry wins.
    std::string canonical = http::Encode(*values);
    if (canonical.size() > kMostQuery) continue;
    out[*list] = canonical;
  }
  return out;
}

void writeLists(http::Response& w, const std::map<std::string, std::string>& lists) {
  std::string value;
  for (const auto& [list, query] : lists) {
    if (!value.empty()) value += '!';
    value += http::QueryEscape(list) + "|" + http::QueryEscape(query);
  }
  WriteCookie(w, "lists", value);
}

std::string withLists(std::string page, http::Response& w, http::Request& r) {
  std::map<std::string, std::string> lists = keptLists(r);
  const auto& known = rememberedLists();
  if (r.Method == "GET" && std::find(known.begin(), known.end(), r.Path) != known.end()) {
    // These names are left out of what is remembered, so they neither come back with the rail's
    // link nor count as a narrowing.
    http::Values query = inside::Without(r.Query(), {"page", "open", "find", "branch", "order"});
    if (const AppliedCarried* applied = r.Get<AppliedCarried>()) {
      auto took = http::StrictQuery(inside::SplitAddress(applied->address).query);
      http::Values kept;
      // Keeps the names the request asked for, with the values the handler applied. If the request
      // has state=a&who=b and the applied address only state=a, just state=a is remembered. A name
      // given twice is stored once, and an applied query that does not parse leaves nothing.
      for (const auto& [name, _] : query) {
        if (kept.Has(name) || !took) continue;
        std::string value = took->Get(name);
        if (!value.empty()) kept.Add(name, value);
      }
      query = kept;
    }
    std::string encoded = inside::KeptQuery(query);
    // Opening the list with no narrowing forgets the old one, which is how a person clears it. A
    // query over the limit is forgotten too, rather than stored in part.
    if (!encoded.empty() && encoded.size() <= kMostQuery) lists[r.Path] = encoded;
    else lists.erase(r.Path);
    writeLists(w, lists);
  }
  // The tag must match exactly, so this runs before a step that adds attributes to the rail; a
  // rail with another opening tag keeps its links.
  static constexpr std::string_view railOpen = "<nav class=\"rail\" aria-label=\"Разделы офиса\">";
  std::size_t rail = page.find(railOpen);
  if (rail == std::string::npos || lists.empty()) return page;
  std::size_t end = page.find("</nav>", rail);
  if (end == std::string::npos) return page;
  // Only the rail is rewritten, so links to the same lists in the sheet stay plain. The variable
  // hides the namespace of the same name, but a name before "::" is looked up among namespaces and
  // types, so the calls below still reach it.
  std::string inside = page.substr(rail, end - rail);
  for (const auto& [list, query] : lists)
    inside = inside::ReplaceAll(inside, "href=\"" + list + "\"",
                               "href=\"" + list + "?" + templates::EscapeHTML(query) + "\"");
  page.replace(rail, end - rail, inside);
  return page;
}

}  // namespace tarn::pages
