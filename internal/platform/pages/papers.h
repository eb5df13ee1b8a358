// Open papers and remembered lists of the office. Every document or card opened from a list
// becomes a tab in the strip above the sheet (at most five per browser, cookie "papers"), and the
// narrowing a person last gave each section list is kept per browser (cookie "lists") so that the
// rail's links lead back to the list as it was left. Both live only in the browser's cookies.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/templates/templates.h"
#include "platform/http/mux.h"
#include "platform/http/http.h"

namespace tarn::pages {

// A UUID in text form: 36 bytes, "-" at the 9th, 14th, 19th and 24th places, hexadecimal digits
// of either case elsewhere. Areas use it to test ids in paths and forms.
bool Key(std::string_view word);

// The address begins with "/office/" and the last segment of its path passes Key.
bool paperAt(std::string_view address);

// The one blank paper: the form of a document not yet saved.
inline constexpr std::string_view blankPaper = "/office/stock/new";

// The address itself when it begins with "/office/" and holds no blank, tab, line break or
// backslash; otherwise "/office/menu". Every redirect to a back address from a form or a paper
// goes through it.
std::string Inside(std::string_view address);

// ---- Open papers ----

struct Paper {
  std::string At{};    // path and the query it was last seen with
  std::string Name{};  // the heading of its sheet
  bool On = false;     // the current page is this paper or lies under it (computed)
  std::int64_t Touch = 0;  // use order: higher is more recent
  std::string Back{};  // where its close button leads (computed)
  std::string From{};  // the list it was opened from, or ""
};
TARN_RECORD(Paper, At, Name, On, Touch, Back, From);

// The papers of the request's cookie, bad entries dropped, at most five.
std::vector<Paper> readPapers(const http::Request& r);
// The cookie of these papers (path "/office", 12 hours, HttpOnly, SameSite Lax); none deletes it.
void writePapers(http::Response& w, const std::vector<Paper>& papers);
// The cookie's value; past 3900 bytes the longest address loses its query.
std::string jar(const std::vector<Paper>& papers);

// What the page frame passes to draw the strip: template "papers" over the papers.
using DrawPapers = std::function<std::string(const std::vector<Paper>& papers)>;
// Records the current page as a paper when it is one, writes the cookie, and puts the strip in
// place of `<div data-papers></div>` (nothing when no paper is open). A page without that mark
// comes back unchanged and nothing is recorded. `on` (when given) tells whether the current page
// is an open paper or lies under one.
std::string withPapers(std::string page, const DrawPapers& draw, http::Response& w, http::Request& r, bool* on = nullptr);

// Records a document opened or just created at `address` (from the list `list`), before the
// handler redirects to it; a blank being saved turns into that document.
void Opened(http::Response& w, http::Request& r, const std::string& address, const std::string& name, const std::string& list);
// Drops every paper whose path is the address's path.
void Forget(http::Response& w, http::Request& r, const std::string& address);
// The paper no longer exists: forgets it and goes to its list (303) with the request's own wrong
// message, or `why`.
void Gone(http::Response& w, http::Request& r, const std::string& address, const std::string& why);

// Registers "POST /office/papers/close" (form values "at" and "back").
void PaperRoutes(http::Mux& mux);

// ---- Remembered lists ----

// The lists whose narrowing is remembered, by address.
const std::vector<std::string>& rememberedLists();
// The list's handler tells which narrowing it really applied: its own address with that query.
http::Request& Applied(http::Request& r, std::string address);
// The remembered map (list address → query) from the cookie, bad entries dropped.
std::map<std::string, std::string> keptLists(const http::Request& r);
// The cookie of the map (path "/office", 12 hours, HttpOnly, SameSite Lax); an empty map deletes it.
void writeLists(http::Response& w, const std::map<std::string, std::string>& lists);
// Remembers or forgets the narrowing of a GET of a remembered list, then gives the rail's links
// to remembered lists their queries.
std::string withLists(std::string page, http::Response& w, http::Request& r);

}  // namespace tarn::pages
