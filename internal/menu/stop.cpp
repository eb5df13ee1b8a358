// The stop list as the office sees it, the marks on cards, and the sold-out press.
#include <memory>
#include <mutex>

#include "menu/menu.h"
#include "platform/base/fail.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::menu {

namespace {

// An empty key goes as a default db::Arg and not as '', because Postgres refuses to cast an empty
// string to uuid and the whole query would fail.
db::Arg Maybe(const std::string& key) { return key.empty() ? db::Arg() : db::Arg(key); }

// The Russian plural: one, a few (2–4) or many, by the last two digits.
const char* Plural(int n, const char* one, const char* few, const char* many) {
  // The last two digits are needed for the teens: 22 gives last 2 and tens 22, so few, while 12
  // gives last 2 and tens 12, so many; 111 has tens 11 and is many, though it ends in 1.
  int tens = n % 100, last = n % 10;
  if (last == 1 && tens != 11) return one;
  if (last >= 2 && last <= 4 && (tens < 12 || tens > 14)) return few;
  return many;
}

}  // namespace

// At decides whether there is a mark at all: when it is empty the answer is "", whatever the other
// fields hold. A mark put without a name just loses the "кто поставил" part.
std::string StopMark::Said() const {
  if (At.empty()) return "";
  std::string out = "В стоп-листе с ";
  if (Today) out += "сегодня ";
  out += At;
  if (!Who.empty()) out += ", кто поставил — " + Who;
  return out + ". Убирают на кассе или на экране повара.";
}

// Zero days gives no text, so a fresh mark shows no age.
std::string Stopped::Old() const {
  if (Days == 0) return "";
  return std::to_string(Days) + " " + Plural(Days, "день", "дня", "дней");
}

std::string SweptWords(int count) {
  if (count == 0) return "Убирать нечего: кончившегося на продаже нет.";
  return "Убрано с продажи: " + std::to_string(count) + " " + Plural(count, "позиция", "позиции", "позиций") + ".";
}

// Columns are read by position into Stopped, so the select list and the order of its fields must
// change together. The two booleans arrive as "t" or "f", and days comes as text for std::stoi.
std::vector<Stopped> Service::StopList(const db::Ctx& ctx) {
  try {
    db::Rows rows = pool.Query(ctx, "stop-list",
                               "select line_id::text, name, put_by, put_at, extra, today, days::text "
                               "from menu.stop_list()");
    std::vector<Stopped> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3), rows.At(i, 4) == "t",
                     rows.At(i, 5) == "t", std::stoi(rows.Text(i, 6))});
    return out;
  } catch (...) {
    throw Error::Wrap("stop-list");
  }
}

// Takes a menu line or a stock item, with the other key left empty. No row gives a default
// StopMark, whose Said() is "".
StopMark Service::StopOf(const db::Ctx& ctx, const std::string& line, const std::string& item) {
  try {
    db::Rows rows = pool.Query(ctx, "stop of", "select put_by, put_at, today from menu.stop_of($1::uuid, $2::uuid)",
                               {Maybe(line), Maybe(item)});
    if (rows.empty()) return {};
    return {rows.Text(0, 0), rows.Text(0, 1), rows.At(0, 2) == "t"};
  } catch (...) {
    // Callers fill one of the two keys, so joining them prints just the key that was asked for.
    throw Error::Wrap("stop of " + line + item);
  }
}

std::string Service::StopSaid(const db::Ctx& ctx, const std::string& item) { return StopOf(ctx, "", item).Said(); }

int Service::SoldOut(const db::Ctx& ctx, const std::string& group, const std::string& query) {
  try {
    return std::stoi(pool.One(ctx, "menu sold out", "select count(*)::text from menu.sold_out($1::uuid, $2)",
                              {Maybe(group), query}));
  } catch (...) {
    throw Error::Wrap("menu sold out");
  }
}

// Takes the same group and query as SoldOut and answers how many positions this call took off,
// which may differ from an earlier count if stock moved in between.
int Service::ArchiveSoldOut(const db::Ctx& ctx, const std::string& group, const std::string& query,
                            const std::string& by) {
  try {
    return std::stoi(pool.One(ctx, "archive sold out", "select menu.archive_sold_out($1::uuid, $2, $3)::text",
                              {Maybe(group), query, Maybe(by)}));
  } catch (...) {
    throw Error::Wrap("menu operation");
  }
}

// The handlers hold the service by reference, so it must outlive the mux. The page is built once
// here and shared with its handler through the shared_ptr.
void StopRoutes(Service& s, http::Mux& mux) {
  auto page = std::make_shared<const templates::Set>(pages::OfficePage(Files(), "web/stoplist.html"));

  mux.Handle("GET /office/menu/stoplist", [&s, page](http::Response& w, http::Request& r) {
    std::vector<Stopped> rows;
    try {
      rows = s.StopList(r);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    templates::Map data{{"Title", "Стоп-лист"}, {"Section", "menu/stoplist"}, {"Rows", std::move(rows)}};
    pages::Screen(w, r, *page, "office", data);
  });

  static std::once_flag worded;
  // The wording is registered once per process, even when StopRoutes is called for several muxes.
  std::call_once(worded, [] { pages::Words({{"POST /office/menu/sold-out/archive", "Не убрано с продажи"}}); });
  mux.Handle("POST /office/menu/sold-out/archive", [&s](http::Response& w, http::Request& r) {
    // Declared outside the try so that the handler below can see it: if Inside throws, back is
    // still empty and the press returns to /office/menu.
    std::string back;
    int count = 0;
    try {
      back = pages::Inside(r.FormValue("back"));
      // a sweep off sale is a person's decision and is journaled under their name
      std::string by = door::Signed(r, door::At(r).Name);
      // This must stand before the sweep: the throw skips ArchiveSoldOut, so a press without a
      // person changes nothing.
      if (door::At(r).Name.empty()) throw Error("sold-out press without a person at the door");
      count = s.ArchiveSoldOut(r, r.FormValue("group"), r.FormValue("q"), by);
    } catch (...) {
      return pages::Back(w, r, back.empty() ? "/office/menu" : back, std::current_exception());
    }
    pages::Did(w, r, back, SweptWords(count));
  });
}

}  // namespace tarn::menu
