// The bar's receipt printers and which one prints each slip, and the office page «Принтеры»
// where printers are added, corrected, tried and taken away.
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/db.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "register/inside.h"
#include "register/register.h"

namespace tarn::reg {

namespace {

constexpr const char* page = "/office/settings/printers";
constexpr const char* gone = "Принтер уже убрали: откройте «Принтеры» заново.";

// A form sends a blank field as an empty string, which PostgreSQL cannot cast to integer or uuid.
// Null passes the cast and lets the database function answer for the missing value itself.
db::Arg orNull(const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); }

// A string of blanks becomes empty: the first erase clears it, and in the second npos + 1 wraps to
// 0, which is a valid position in an empty string.
std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

// An empty string gives an empty list, not a list with one empty item; "kitchen,bar" gives two
// items.
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    auto comma = s.find(',');
    out.emplace_back(s.substr(0, comma));
    // Without this break npos + 1 would wrap to 0, remove_prefix would drop nothing and the loop
    // would not end.
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

bool has(const std::vector<std::string>& v, std::string_view x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// "21.12.2026 19:05" in Moscow time, three hours east of UTC all year.
std::string moscow(std::chrono::system_clock::time_point now) {
  // The instant itself is moved by three hours and then formatted as UTC, so the time zone set on
  // the machine has no effect: 16:05 UTC prints as 19:05.
  std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::hours(3));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &tm);
  return buf;
}

}  // namespace

std::string Printer::Connected() const { return Way == "system" ? printer::SystemName() : "по сети"; }

std::string Printer::Choice() const {
  std::string tail = Connected() + ", " + std::to_string(Width) + " мм";
  return Name.empty() ? Address + " — " + tail : Name + " — " + Address + ", " + tail;
}

// Kitchen and bar share one phrase, joined by "и", and sort slips get their own; a printer with no
// place gives an empty string. The SQL function register.printer_prints builds the same words, so
// a change of wording belongs in both.
std::string Printer::Prints() const {
  std::vector<std::string> service;
  if (has(Places, "kitchen")) service.push_back("на кухню");
  if (has(Places, "bar")) service.push_back("на бар");
  std::vector<std::string> parts;
  if (!service.empty()) parts.push_back("сервис-чек " + Join(service, " и "));
  if (has(Places, "sorts")) parts.push_back("чеки на сорта");
  return Join(parts, ", ");
}

// The advice that follows a failed print: a system printer is looked for in the main till's
// system, a network one by its address.
std::string Printer::Hint() const {
  if (Way == "system") return "Проверьте, что он включён и " + printer::SystemName() + " главной кассы его видит.";
  return "Проверьте, что он включён и в сети бара, а адрес — тот, что на его листке самопроверки.";
}

// The places come joined by commas and are split here. Stamp describes the row as it was read, and
// SavePrinter takes it back to notice a change made in between.
std::vector<Printer> Service::Printers(const db::Ctx& ctx, const std::string& bar) {
  return WithContext("printers of the bar", [&] {
    db::Rows rows = pool.Query(ctx, "printers of the bar",
                               "select id::text, way, address, width::text, name, array_to_string(places, ','), stamp "
                               "from register.printers_of($1::uuid)",
                               {bar});
    std::vector<Printer> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({.ID = rows.Text(i, 0),
                     .Way = rows.Text(i, 1),
                     .Address = rows.Text(i, 2),
                     .Width = std::stoi(rows.Text(i, 3)),
                     .Name = rows.Text(i, 4),
                     .Places = split(rows.At(i, 5)),
                     .Stamp = rows.Text(i, 6)});
    return out;
  });
}

// The rules for way, address, width and name are checked in the database, and a refusal comes out
// as a db::Error that may name the column. A blank width goes as null and gets a refusal in words;
// one that is not a number fails in the cast before the function runs.
void Service::AddPrinter(const db::Ctx& ctx, const std::string& bar, const std::string& way, const std::string& address,
                         const std::string& width, const std::string& name) {
  WithContext("add printer", [&] {
    pool.One(ctx, "add printer", "select register.add_printer($1::uuid, $2, $3, $4::integer, $5)::text",
             {bar, way, address, orNull(trimmed(width)), name});
  });
}

// The stamp is the one the form was drawn with. If the row has changed since, the database refuses
// the save, unless the new values are what is already stored. For a system printer the address
// given here is ignored.
void Service::SavePrinter(const db::Ctx& ctx, const std::string& id, const std::string& address, const std::string& width,
                          const std::string& name, const std::string& stamp) {
  WithContext("save printer", [&] {
    pool.One(ctx, "save printer", "select register.save_printer($1::uuid, $2, $3::integer, $4, $5)::text",
             {id, address, orNull(trimmed(width)), name, orNull(stamp)});
  });
}

// Removing a printer twice is not an error, so a second press of the button does no harm. A
// printer that still has slips routed to it is refused.
void Service::RemovePrinter(const db::Ctx& ctx, const std::string& id) {
  WithContext("remove printer", [&] { pool.One(ctx, "remove printer", "select register.remove_printer($1::uuid)::text", {id}); });
}

// Searching the bar's own list, and not the table by id, means that a printer of another bar is
// not found here.
std::optional<Printer> Service::printerOf(const db::Ctx& ctx, const std::string& bar, const std::string& id) {
  for (Printer& p : Printers(ctx, bar))
    if (p.ID == id) return p;
  return std::nullopt;
}

// Nothing is caught here: a printer that cannot be reached throws out of Print, and the test route
// turns that into words.
void Service::TestPrint(const Printer& p, const std::string& barName, std::chrono::system_clock::time_point now) const {
  printer::Sheet s(p.Device());
  s.Center(56, "Пробная печать");
  s.Gap();
  if (!barName.empty()) s.Center(printer::Bold, barName);
  s.Center(0, moscow(now));
  s.Center(0, "Лента " + std::to_string(p.Width) + " мм");
  s.Rule();
  // The space splits the 33 letters into 17 and 16. The whole line is 34 characters, so a 58 mm
  // tape of 32 columns breaks it at the space, and an 80 mm tape of 48 keeps it on one line.
  s.Left(0, 0, "АБВГДЕЁЖЗИЙКЛМНОП РСТУФХЦЧШЩЪЫЬЭЮЯ");
  s.Left(0, 0, "абвгдеёжзийклмноп рстуфхцчшщъыьэюя");
  s.Left(0, 0, "0123456789 № %");
  s.Rule();
  printer::Print(p.Device(), s, {}, spooler ? *spooler : printer::SystemSpooler());
}

Slips Service::SlipsOf(const db::Ctx& ctx, const std::string& bar) {
  Slips s;
  // The stamp is read before the printers. A change between the two queries then leaves an old
  // stamp beside new choices, and the save is refused; the other order would let old choices pass
  // under a new stamp.
  s.Stamp = WithContext("stamp of the slips", [&] {
    return pool.One(ctx, "stamp of the slips", "select register.slips_stamp($1::uuid)", {bar});
  });
  s.Printers = Printers(ctx, bar);
  // One printer may hold several places. A place that no printer holds keeps its empty id, which
  // is how the page knows that its slip is not printed.
  for (const Printer& p : s.Printers) {
    if (has(p.Places, "kitchen")) s.Kitchen = p.ID;
    if (has(p.Places, "bar")) s.Bar = p.ID;
    if (has(p.Places, "sorts")) s.Sorts = p.ID;
  }
  return s;
}

// An empty printer id goes as null and leaves the place without a printer. An empty stamp goes as
// null too, and then the check for changes made meanwhile is not applied.
void Service::SaveSlips(const db::Ctx& ctx, const std::string& bar, const std::string& kitchen,
                        const std::string& barPrinter, const std::string& sorts, const std::string& stamp) {
  WithContext("save slips", [&] {
    pool.One(ctx, "save slips", "select register.save_slips($1::uuid, $2::uuid, $3::uuid, $4::uuid, $5)::text",
             {bar, orNull(kitchen), orNull(barPrinter), orNull(sorts), orNull(stamp)});
  });
}

bool Service::HasScreen(const db::Ctx& ctx, const std::string& bar, const std::string& place) {
  return WithContext("screen of the " + place, [&] {
    return pool.One(ctx, "screen of the place", "select register.has_screen($1::uuid, $2)::text", {bar, place}) == "true";
  });
}

// No value means that no printer is set for the place, which is an ordinary state and not a
// failure; a failed query throws.
std::optional<printer::Device> Service::SlipPrinter(const db::Ctx& ctx, const std::string& bar, const std::string& place) {
  return WithContext("printer of the " + place + " slip", [&]() -> std::optional<printer::Device> {
    db::Rows rows = pool.Query(ctx, "printer of the slip",
                               "select way, address, width::text from register.slip_printer($1::uuid, $2)", {bar, place});
    if (rows.empty()) return std::nullopt;
    return printer::Device{rows.Text(0, 0), rows.Text(0, 1), std::stoi(rows.Text(0, 2))};
  });
}

// The handlers keep this, so the Service has to outlive the mux. The bar and the name function are
// copied into them.
void Service::PrinterRoutes(http::Mux& mux, const std::string& bar, BarName name) {
  shipFiles();
  // The routes may be set up several times in one process, as the tests do, while the headings for
  // refusals are registered once.
  static std::once_flag worded;
  std::call_once(worded, [] {
    pages::Words({{"POST /office/settings/printers", "Не добавлено"},
                  {"POST /office/settings/printers/{id}/test", "Не напечатано"}});
  });
  auto set = std::make_shared<const templates::Set>(pages::OfficePage(Files(), "web/printers.html"));

  mux.Handle(std::string("GET ") + page, [this, bar, set](http::Response& w, http::Request& r) {
    std::vector<Printer> printers;
    try {
      printers = Printers(r, bar);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    templates::List installed;
    // With Away set the spooler is not asked at all, and the list on offer stays empty.
    if (!Away) {
      std::vector<std::string> names;
      try {
        names = printer::Installed(spooler ? *spooler : printer::SystemSpooler());
      } catch (const std::exception&) {
        // a spooler that gives no list only leaves the choice empty
      }
      for (const std::string& n : names) {
        // Only system printers are compared: a network printer whose address happens to read the
        // same does not hide a Windows one.
        bool listed = std::any_of(printers.begin(), printers.end(),
                                  [&](const Printer& p) { return p.Way == "system" && p.Address == n; });
        if (!listed && !n.empty()) installed.emplace_back(n);
      }
    }
    http::Values q = r.Query();
    // Everything after Installed but System and Away comes from the query string, where back put
    // it after a refusal. On a plain visit these values are empty.
    templates::Map data{{"Title", "Принтеры"},
                        {"Section", "settings/venue"},
                        {"Printers", printers},
                        {"Installed", installed},
                        {"At", q.Get("at")},
                        {"Address", q.Get("address")},
                        {"Width", q.Get("width")},
                        {"Name", q.Get("name")},
                        {"Stamp", q.Get("stamp")},
                        {"Wrong", q.Get("field")},
                        {"Typed", !q.Get("typed").empty()},
                        {"System", printer::SystemName()},
                        {"Away", Away}};
    pages::Screen(w, r, *set, "office", data);
  });

  // A failed add or save returns to the row with what was typed and the field the refusal names.
  auto back = [](http::Response& w, http::Request& r, const std::string& at, bool typed) {
    // Taken first, while the caller's catch block is still active: the try blocks below handle
    // exceptions of their own, and e has to stay the original failure.
    std::exception_ptr e = std::current_exception();
    http::Values q;
    q.Add("at", at);
    if (typed) {
      q.Add("typed", "1");
      for (const char* f : {"address", "width", "name", "stamp"}) {
        // The failure being reported may be that of reading the form itself. A field that cannot
        // be read is left out, so that the first error is still the one shown.
        try {
          q.Add(f, r.PostFormValue(f));
        } catch (const std::exception&) {
        }
      }
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        const db::Error* d = db::DbErrorOf(x);
        // Only a refusal about one of these three columns marks a field; other errors are shown
        // without one.
        if (d && d->State == "ZB001" && (d->Column == "address" || d->Column == "width" || d->Column == "name"))
          q.Add("field", d->Column);
      } catch (...) {
      }
    }
    pages::Back(w, r, std::string(page) + "?" + http::Encode(q), e);
  };
  auto at = [](const std::string& id) {
    http::Values q;
    q.Add("at", id);
    return std::string(page) + "?" + http::Encode(q);
  };

  mux.Handle(std::string("POST ") + page, [this, bar, back, at](http::Response& w, http::Request& r) {
    // Declared outside the try so that the catch can return to the right row. For a new printer
    // the row is named by its way, as there is no id yet.
    std::string way;
    try {
      way = r.PostFormValue("way");
      std::string address = r.PostFormValue("address"), name = trimmed(r.PostFormValue("name"));
      AddPrinter(r, bar, way, address, r.PostFormValue("width"), name);
      // The address was passed on as typed and is trimmed here for the message alone; it names a
      // printer that was left without a name.
      pages::Did(w, r, at(way),
                 "Добавлен принтер «" + (name.empty() ? trimmed(address) : name) + "». Проверьте его «Пробной печатью».");
    } catch (...) {
      back(w, r, way, true);
    }
  });
  mux.Handle(std::string("POST ") + page + "/{id}/save", [this, back, at](http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    // A malformed id is answered with 404 here; otherwise it would reach the ::uuid cast and come
    // back as a database error.
    if (!IsUuid(id)) return http::NotFound(w, r);
    try {
      SavePrinter(r, id, r.PostFormValue("address"), r.PostFormValue("width"), r.PostFormValue("name"),
                  r.PostFormValue("stamp"));
      pages::Did(w, r, at(id), "Принтер сохранён.");
    } catch (...) {
      back(w, r, id, true);
    }
  });
  mux.Handle(std::string("POST ") + page + "/{id}/remove", [this, back, at](http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    if (!IsUuid(id)) return http::NotFound(w, r);
    try {
      RemovePrinter(r, id);
      // The name comes from the form, since the row can no longer be read after the removal.
      pages::Did(w, r, at(id), "Принтер «" + r.PostFormValue("title") + "» убран.");
    } catch (...) {
      // Nothing was typed in this form, so only the row goes back with the refusal.
      back(w, r, id, false);
    }
  });
  mux.Handle(std::string("POST ") + page + "/{id}/test", [this, bar, name, at](http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    if (!IsUuid(id)) return http::NotFound(w, r);
    std::optional<Printer> p;
    std::string called;
    try {
      p = printerOf(r, bar, id);
      // The name function may be empty, and then the slip is printed without the name line.
      if (p && name) called = name(r);
    } catch (...) {
      return pages::Back(w, r, at(id), std::current_exception());
    }
    // The printer went away after the page was drawn. The answer leads to the plain page, because
    // there is no row left to return to.
    if (!p) return pages::Saying(w, r, page, gone);
    try {
      TestPrint(*p, called, std::chrono::system_clock::now());
    } catch (const std::exception& e) {
      // Printing has its own try, so a silent printer is told in its own words with the hint,
      // apart from database failures, which go through Back above.
      return pages::Saying(w, r, at(id), "Принтер «" + p->Title() + "» " + printer::Words(e) + ". " + p->Hint());
    }
    pages::Did(w, r, at(id), "Пробная печать ушла на «" + p->Title() + "».");
  });
}

}  // namespace tarn::reg
