// Kitchen and bar screens: the gate that keeps every browser where it belongs, and the screens'
// rows for the office.
#include "platform/door/print.h"
#include "platform/pages/say.h"
#include "register/inside.h"
#include "register/register.h"

namespace tarn::reg {

namespace {

// Decides for each request whether it goes to a screen's pages, on to the rest of the site, or
// back to where the computer belongs; it also lists and disconnects screens. A browser is known as
// a screen by a key in its cookie: the key's print is looked up in SQL, and the place that comes
// back is matched against a fixed table. The gate's checks depend on their order: shared files,
// lookup, device pages, screen homes, and last the till's own tie. A place outside the table
// counts as no screen.
constexpr int keyAge = 34560000;  // 400 days, counted again from every request of the screen

struct Spot {
  std::string_view place, home, refusal, of;
};
constexpr Spot spots[] = {
    {"kitchen", "/kitchen", "Этот компьютер — экран кухни.", "кухни"},
    {"bar", "/bar", "Этот компьютер — экран бара.", "бара"},
};
// Returns the address of the table's own entry, or null for an empty or unknown place. The gate
// compares these addresses, so a copy would not do.
const Spot* placeOf(std::string_view place) {
  for (const Spot& p : spots)
    if (p.place == place) return &p;
  return nullptr;
}

// Paths every browser loads without a lookup: the shared files of the pages.
bool unguarded(const std::string& path) {
  // Directories match by prefix and single files exactly. These requests skip the database and do
  // not renew the screen's cookie.
  return path.starts_with("/static/") || path.starts_with("/kit/") || path == "/door.css" || path == "/drawer.css" ||
         path == "/leave.js" || path == "/place.js";
}

bool looks(const http::Request& r) { return r.Method == "GET" || r.Method == "HEAD"; }

void seeOther(http::Response& w, http::Request& r, std::string_view to) { http::Redirect(w, r, to, 303); }

}  // namespace

std::string keyPrint(const http::Request& r) {
  // A missing cookie and an empty one both give an empty print, which screenOf takes as "not a
  // screen" without asking the database.
  std::string key = r.Cookie("kitchen_screen").value_or("");
  return key.empty() ? "" : door::KeyPrint(key);
}

std::string genitiveOf(std::string_view place) {
  const Spot* p = placeOf(place);
  return p ? std::string(p->of) : "";
}

void Service::keepScreen(http::Response& w, const std::string& key) const {
  // Sending the same key again restarts its age in the browser. Secure follows Hosted because
  // browsers generally refuse a Secure cookie set over plain HTTP.
  http::SetCookie(w, {.Name = "kitchen_screen", .Value = key, .Path = "/", .MaxAge = keyAge, .HttpOnly = true,
                      .Secure = Hosted, .SameSite = http::SameSite::lax});
}

std::string Service::screenOf(const http::Request& r, const std::string& bar, bool seen) const {
  std::string print = keyPrint(r);
  if (print.empty()) return "";
  // The seen variant also hands the SQL a description of the device. No row becomes an empty place
  // in either case.
  std::optional<std::string> place =
      seen ? pool.Maybe(r, "which screen this is", "select register.seen_screen($1::uuid, $2, $3)", {bar, print, deviceOf(r)})
           : pool.Maybe(r, "which screen this is", "select register.screen_of($1::uuid, $2)", {bar, print});
  return place.value_or("");
}

http::Handler Service::Screens(const std::string& bar, http::Handler screens, http::Handler next) const {
  return [this, bar, screens = std::move(screens), next = std::move(next)](http::Response& w, http::Request& r) {
    if (unguarded(r.Path)) return next(w, r);
    std::string place;
    // A failed lookup ends the request here. Passing it on with an empty place would treat a tied
    // screen as an untied browser and send it to the device page.
    try {
      place = screenOf(r, bar, true);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    const Spot* mine = placeOf(place);
    // Done before an answer is written, since the cookie travels in the headers; refusals and
    // redirects renew it too.
    if (mine) keepScreen(w, r.Cookie("kitchen_screen").value_or(""));
    // Open to tied and untied browsers alike. If this came after the checks below, an untied
    // browser would be redirected to /device from /device without end.
    if (r.Path == "/device" || r.Path == "/device/tie") return screens(w, r);
    for (const Spot& p : spots) {
      // The added slash keeps the match to whole path segments: /bar and /bar/x belong to the bar
      // screen, /barista does not.
      if (r.Path != p.home && !r.Path.starts_with(std::string(p.home) + "/")) continue;
      if (mine == &p) return screens(w, r);
      // the screen page's queue poll, and every press, is answered in words, not moved
      if (!looks(r) || !r.Header.Get("X-Kitchen").empty()) {
        // A screen in the wrong place gets 403, an unknown browser 401, so the page can tell the
        // two apart.
        if (mine) return http::Plain(w, 403, mine->refusal);
        return http::Plain(w, 401, "Экран не привязан. Подключите его паролем офиса.");
      }
      // An untied browser asking for /bar/x lands on /device?kind=bar, so the device page knows
      // which screen was wanted.
      if (!mine) return seeOther(w, r, "/device?kind=" + std::string(p.place));
      return seeOther(w, r, mine->home);
    }
    if (mine) {
      // the office asks for its own password
      if (r.Path == "/office" || r.Path.starts_with("/office/")) return next(w, r);
      if (looks(r)) return seeOther(w, r, mine->home);
      return http::Plain(w, 403, mine->refusal);
    }
    // From here on the browser is no screen; it passes only as the main computer or as one tied to
    // a machine.
    Computer c = ComputerOf(r);
    if (c.Main || !c.Machine.empty()) return next(w, r);
    if (looks(r)) return seeOther(w, r, "/device");
    http::Plain(w, 401, "Компьютер не привязан. Подключите его паролем офиса.");
  };
}

// The two-minute test comes before the date test, so a screen seen at 23:59:30 and listed at
// 00:00:30 still reads "сейчас", not yesterday's date. Postgres turns the escape in the e''
// literal into a non-breaking space, which keeps date and time on one line.
std::vector<Screen> Service::ScreensOf(const db::Ctx& ctx, const std::string& bar) {
  // "сейчас" within two minutes of the database's now; other moments in Moscow time
  db::Rows rows = pool.Query(ctx, "screens of the bar", R"(
with s as (
  select id, place, alone, seen_at > now() - interval '2 minutes' as now_seen,
         tied_at at time zone 'Europe/Moscow' as tied, seen_at at time zone 'Europe/Moscow' as seen,
         (now() at time zone 'Europe/Moscow')::date as today, e'\u00a0' as nb
    from register.screens_of($1::uuid)
)
select id::text, place, to_char(tied, 'DD.MM') || nb || 'в' || nb || to_char(tied, 'HH24:MI'),
       case when now_seen then 'сейчас'
            when seen::date = today then 'сегодня' || nb || 'в' || nb || to_char(seen, 'HH24:MI')
            else to_char(seen, 'DD.MM') || nb || 'в' || nb || to_char(seen, 'HH24:MI') end,
       alone
  from s)",
                             {bar});
  std::vector<Screen> out;
  for (size_t i = 0; i < rows.size(); ++i)
    out.push_back({rows.Text(i, 0), rows.Text(i, 1), genitiveOf(rows.At(i, 1)), rows.Text(i, 2), rows.Text(i, 3),
                   rows.At(i, 4) == "t"});
  return out;
}

std::string Service::DisconnectScreen(const db::Ctx& ctx, const std::string& bar, const std::string& screen) {
  // An empty result means the SQL gave back no place, or one the table of spots does not know.
  auto place = pool.Maybe(ctx, "disconnect the screen", "select register.disconnect_screen($1::uuid, $2::uuid)",
                          {bar, screen});
  return place ? genitiveOf(*place) : "";
}

std::pair<bool, std::string> Service::BartenderOrders(const db::Ctx& ctx, const std::string& bar) {
  // The setting and its stamp come from one statement; the stamp is what SaveBartenderOrders takes
  // back, where an empty one becomes null.
  db::Rows rows = pool.Query(ctx, "bartender orders on the bar screen",
                             "select register.bartender_orders($1::uuid), register.bartender_orders_stamp($1::uuid)", {bar});
  return {rows.At(0, 0) == "t", rows.Text(0, 1)};
}

void Service::SaveBartenderOrders(const db::Ctx& ctx, const std::string& bar, bool on, const std::string& stamp) {
  pool.Query(ctx, "save bartender orders", "select register.save_bartender_orders($1::uuid, $2, nullif($3, ''))",
             {bar, on ? "true" : "false", stamp});
}

}  // namespace tarn::reg
