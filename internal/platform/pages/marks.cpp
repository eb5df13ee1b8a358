/*
 * Carries small facts with a request, draws them into a finished page, and works out which office
 * list a card was opened from. A wrapping handler or a With call stores a function or text in the
 * request, and placed, named and withBanner look it up later, so storing must come before drawing.
 * Addresses are matched against one ordered table of lists. Came tries the Referer first and the
 * open papers next, and Fresh turns the answer into a link back. A failing name or banner function
 * is logged and the page is still returned.
 */
#include "platform/pages/marks.h"

#include <vector>

#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/templates/templates.h"
#include "platform/http/inside.h"
#include "platform/pages/inside.h"
#include "platform/pages/papers.h"

namespace tarn::pages {
namespace {

// Request values are looked up by type, so each carried value has a struct of its own; a bare
// string for the company would share its type with any other string stored there.
struct PlaceCarried {
  PlaceFn fn;
};
struct NameCarried {
  BarName fn;
};
struct BannerCarried {
  BannerDraw fn;
};
struct CompanyCarried {
  std::string bytes;
};

// Parsed once, on the first call, and shared by later ones.
const templates::Set& PlaceSet() {
  static const templates::Set set = [] {
    templates::Set s("place");
    s.ParseText("place.html",
                "{{define \"place\"}}{{if .Icon}}<span class=\"place-mark place-mark--{{.Kind}}\" aria-hidden=\"true\">"
                "<svg class=\"icon\"><use href=\"/static/icons.svg#{{.Icon}}\"></use></svg></span>{{else}}"
                "<span class=\"place-mark\" aria-hidden=\"true\">k</span>{{end}}"
                "<span class=\"place-name\"><b>kel<i>m</i>or</b>{{if .Where}}<small class=\"place-where "
                "place-where--{{.Kind}}\">{{.Label}}</small>{{end}}</span>{{end}}");
    return s;
  }();
  return set;
}

std::string Trimmed(std::string_view s) {
  std::size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(a, b - a + 1));
}

struct Row {
  std::vector<std::string_view> at;
  std::string_view name, section;
};

// Order matters: listed takes the first row that fits, and /office/stock also fits
// /office/stock/receipts, so longer addresses stand above their parent. A new row for a page under
// stock or menu must go above that parent, or it will not be reached.
const std::vector<Row>& Table() {
  static const std::vector<Row> rows = {
      {{"/office/home"}, "Главная", "home"},
      {{"/office/stock/receipts"}, "Накладные", "stock/receipts"},
      {{"/office/stock/writeoffs"}, "Списания", "stock/writeoffs"},
      {{"/office/stock/cookings"}, "Приготовления", "stock/cookings"},
      {{"/office/stock/stocktakes"}, "Инвентаризации", "stock/stocktakes"},
      {{"/office/stock/suppliers"}, "Поставщики", "stock/suppliers"},
      {{"/office/stock/sorts"}, "Сорта", "stock/sorts"},
      {{"/office/stock/twins"}, "Похоже на одно и то же", "stock"},
      {{"/office/stock"}, "Склад", "stock"},
      {{"/office/menu/prices"}, "Цены", "menu/prices"},
      {{"/office/menu/stoplist"}, "Стоп-лист", "menu/stoplist"},
      {{"/office/menu", "/office/draught", "/office/extras"}, "Меню", "menu"},
      {{"/office/shifts"}, "Смены", "shifts"},
      {{"/office/bookings"}, "Брони", "bookings"},
      {{"/office/staff"}, "Люди", "staff"},
      {{"/office/ledger"}, "Финансы", "ledger"},
      {{"/office/journal"}, "Журнал", "journal"},
      {{"/office/accounting/todo", "/office/accounting/turnover", "/office/accounting/journal"},
       "Бухучёт",
       "ledger/accounting"},
      {{"/office/settings/halls", "/office/settings/bookings", "/office/settings/draught", "/office/settings/machines",
        "/office/settings/printers", "/office/settings/entry", "/office/settings/about"},
       "Заведение",
       "settings/venue"},
      {{"/office/settings/portions", "/office/settings/food-cost", "/office/settings/happy-hours",
        "/office/settings/certificates"},
       "Продажа",
       "settings/sale"},
      {{"/office/settings/reasons", "/office/settings/stock", "/office/settings/taxes", "/office/settings/vat",
        "/office/settings/book", "/office/settings/rules", "/office/settings/people-taxes"},
       "Учётная политика",
       "settings/policy"},
      {{"/office/settings/requisites", "/office/settings/accounts", "/office/settings/articles"},
       "Компания",
       "settings/company"},
      {{"/office/settings/sbis", "/office/settings/chz", "/office/settings/sending", "/office/settings/programs"},
       "Интеграции",
       "settings/integrations"},
  };
  return rows;
}

// Two leading slashes make a browser read the next part as a host, and browsers may treat a
// backslash as a slash.
bool Unsafe(std::string_view address) {
  return address.starts_with("//") || address.find_first_of(" \t\r\n\\") != std::string_view::npos;
}

// A path of a list: under "/office/", not a new-record page, no segment a key.
bool ListPath(std::string_view path) {
  if (!path.starts_with("/office/") || path.ends_with("/new")) return false;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    std::string_view segment = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (Key(segment)) return false;
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return true;
}

// The parts of a Referer address as a browser sends it: absolute, or a bare path.
struct Refer {
  bool ok = false;
  std::string host, path, query;
};

Refer ReadRefer(std::string_view s) {
  Refer out;
  s = s.substr(0, s.find('#'));
  std::size_t colon = s.find(':');
  std::size_t stop = s.find_first_of("/?");
  // A colon ends a scheme only when it comes before the first slash or question mark. In
  // /office/stock?at=10:30 the slash comes first, so nothing is cut.
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) {
    s = s.substr(colon + 1);  // the scheme
    if (!s.starts_with("//")) return out;  // no path to speak of
  }
  if (s.starts_with("//")) {
    s = s.substr(2);
    std::size_t end = s.find_first_of("/?");
    out.host = std::string(s.substr(0, end));
    s = end == std::string_view::npos ? std::string_view{} : s.substr(end);
  }
  std::size_t q = s.find('?');
  // The path is decoded before ListPath sees it, so an escaped slash or key counts like a plain
  // one. A bad escape or an empty path leaves ok false.
  auto path = http::PathUnescape(s.substr(0, q));
  if (!path || path->empty()) return out;
  out.path = *path;
  if (q != std::string_view::npos) out.query = std::string(s.substr(q + 1));
  out.ok = true;
  return out;
}

}  // namespace

// ---- Place mark ----

http::Handler Placed(http::Handler next, PlaceFn place) {
  return [next = std::move(next), place = std::move(place)](http::Response& w, http::Request& r) {
    r.Set(PlaceCarried{place});
    next(w, r);
  };
}

Place PlaceOf(http::Request& r) {
  const PlaceCarried* p = r.Get<PlaceCarried>();
  return p && p->fn ? p->fn(r) : Place{};
}

Place InCloud(http::Request&) { return {"cloud", "облако"}; }

std::string DrawPlace(const Place& place) {
  // A kind without an icon also loses its label, since Where needs both: an empty kind with the
  // label "Бар" draws the fallback mark and the wordmark only.
  std::string icon = place.Kind == "bar" ? "desktop" : place.Kind == "cloud" ? "cloud" : place.Kind == "test" ? "flask" : "";
  templates::Map data = {{"Icon", icon},
                         {"Kind", place.Kind},
                         {"Label", place.Label},
                         {"Where", !icon.empty() && !Trimmed(place.Label).empty()}};
  return PlaceSet().Execute("place", templates::Value(std::move(data)));
}

std::string placed(std::string page, http::Request& r) {
  static constexpr std::string_view mark = "<span data-place></span>";
  // Without the marker the place function is not called. With several markers it is called once,
  // and the same drawing fills them all.
  if (page.find(mark) == std::string::npos) return page;
  return inside::ReplaceAll(page, mark, DrawPlace(PlaceOf(r)));
}

// ---- Bar name ----

http::Handler Named(http::Handler next, BarName name) {
  return [next = std::move(next), name = std::move(name)](http::Response& w, http::Request& r) {
    r.Set(NameCarried{name});
    next(w, r);
  };
}

std::string named(std::string page, http::Request& r) {
  const NameCarried* n = r.Get<NameCarried>();
  if (!n || !n->fn) return page;
  std::string name;
  try {
    // The request itself serves as the database context. Whatever is thrown here, the title stays
    // as it was, so a lost name does not cost the person the page.
    name = Trimmed(n->fn(r));
  } catch (...) {
    Log("bar name for the title: " + TextOf(std::current_exception()));
    return page;
  }
  if (name.empty()) return page;
  std::size_t at = page.find("</title>");
  if (at != std::string::npos) page.insert(at, " — " + templates::EscapeHTML(name));
  return page;
}

// ---- Banner ----

http::Request& WithBanner(http::Request& r, BannerDraw draw) {
  r.Set(BannerCarried{std::move(draw)});
  return r;
}

std::string withBanner(std::string page, http::Request& r) {
  static constexpr std::string_view mark = "<div data-banner></div>";
  std::size_t at = page.find(mark);
  if (at == std::string::npos) return page;
  std::string banner;
  if (const BannerCarried* b = r.Get<BannerCarried>(); b && b->fn) {
    try {
      banner = b->fn(r);
    } catch (...) {
      Log("draw banner: " + TextOf(std::current_exception()));
      banner.clear();
    }
  }
  // Runs whether or not a banner was drawn, so an unused marker leaves no empty element. The text
  // goes in unescaped, which means a BannerDraw must return finished HTML.
  page.replace(at, mark.size(), banner);
  return page;
}

// ---- Company map ----

http::Request& WithCompany(http::Request& r, std::string bytes) {
  r.Set(CompanyCarried{std::move(bytes)});
  return r;
}

std::string CompanyOf(const http::Request& r) {
  const CompanyCarried* c = r.Get<CompanyCarried>();
  return c ? c->bytes : "";
}

// ---- Office lists ----

Listed listed(std::string_view address) {
  std::string read(address);
  // An order's page belongs to the shifts list. The whole address is swapped, so the order's key
  // and query do not reach At.
  if (read.starts_with("/office/orders/")) read = "/office/shifts";
  for (const Row& row : Table())
    for (std::string_view at : row.at) {
      if (!read.starts_with(at)) continue;
      // A shared beginning is not enough: /office/stockroom starts with /office/stock, but its
      // next character is "r", so it matches no row.
      if (read.size() == at.size() || read[at.size()] == '?' || read[at.size()] == '/')
        return {std::string(at), std::string(row.name), std::string(row.section)};
    }
  return {};
}

std::string Section(std::string_view address) { return listed(address).Section; }

std::string refererList(const http::Request& r) { return listFrom(r.Header.Get("Referer"), r.Host); }

std::string listFrom(std::string_view referer, std::string_view host) {
  Refer refer = ReadRefer(referer);
  if (!refer.ok) return "";
  // A bare path names no host and passes; a named host must equal the request's, letter case
  // aside.
  if (!refer.host.empty() && http::Lower(refer.host) != http::Lower(host)) return "";
  if (!ListPath(refer.path)) return "";
  std::string address = inside::Joined(refer.path, inside::KeptQuery(http::ParseQuery(refer.query)));
  // Checked on the joined address, because decoding the path can bring in spaces or a backslash.
  return Unsafe(address) ? "" : address;
}

bool listAddress(std::string_view address) {
  if (Unsafe(address)) return false;
  inside::Split at = inside::SplitAddress(address);
  if (address.find('#') != std::string_view::npos || !ListPath(at.path)) return false;
  auto query = http::StrictQuery(at.query);
  // Splitting, filtering and joining must give back the same text, so an address whose query still
  // holds "done" fails here.
  return query && inside::Joined(at.path, inside::KeptQuery(*query)) == address;
}

Origin Came(const http::Request& r) {
  std::string address = refererList(r);
  // A list path found in the Referer settles the matter even when the table does not know it:
  // /office/unknown passes ListPath, finds no row below, and gives an empty Origin without a look
  // at the papers.
  if (address.empty()) {
    // The loop runs to the end, so of several papers at this path the last one decides.
    for (const Paper& p : readPapers(r))
      if (inside::SplitAddress(p.At).path == r.Path) address = p.From;
  }
  if (address.empty()) return {};
  Listed list = listed(address);
  if (list.Name.empty()) return {};
  return {address, list.Name, list.Section};
}

std::pair<std::string, std::string> Fresh(const http::Request& r, std::string_view at, const std::string& list,
                                          const std::string& name) {
  Origin came = Came(r);
  // This is a plain prefix test, so the spelling of at matters. With /office/stock/receipts the
  // list itself counts as the card and the given list is returned; with a slash added at the end,
  // /office/stock/receipts?page=2 is kept.
  if (!came.At.empty() && !std::string_view(came.At).starts_with(at)) return {came.At, came.Name};
  return {list, name};
}

// ---- Edit stamp ----

std::string Stamp(http::Request& r) {
  try {
    return r.FormValue("stamp");
  } catch (const std::exception&) {
    return "";
  }
}

bool Stale(const std::exception& e) {
  // The database error may sit inside another Error that adds context, and it still counts.
  const db::Error* d = db::DbErrorOf(e);
  return d && d->Detail == "stale";
}

namespace inside {

// Picks the addresses that spell out their own section, such as /office/stock/receipts. The twins
// page falls out, its section being "stock", and so do the settings and accounting rows, whose
// sections match none of their addresses.
std::vector<std::string> SectionLists() {
  std::vector<std::string> out;
  for (const Row& row : Table())
    for (std::string_view at : row.at)
      if (at == "/office/" + std::string(row.section)) out.emplace_back(at);
  return out;
}

}  // namespace inside

}  // namespace tarn::pages
