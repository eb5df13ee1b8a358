// The happy-hour rules as the office reads and writes them.
#include "platform/base/fail.h"
#include "platform/db/mark.h"
#include "pricing/pricing.h"

namespace tarn::pricing {

namespace {

// Cuts at commas: "1,3" gives "1" and "3", and an empty text gives an empty list rather than one
// empty item. A comma at the very end adds nothing: "1," gives just "1".
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    std::size_t c = s.find(',');
    out.emplace_back(s.substr(0, c));
    if (c == std::string_view::npos) break;
    s.remove_prefix(c + 1);
  }
  return out;
}

// An empty text becomes SQL null, so a save or switch without a stamp sends null rather than an
// empty string.
db::Arg orNull(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

std::vector<HappyHour> Service::HappyHours(const db::Ctx& ctx) {
  try {
    // The columns are read by number below, so their order here and the indices there must change
    // together. The arrays come joined with commas for split.
    db::Rows rows = pool.Query(ctx, "happy hours",
                               "select id::text, array_to_string(days, ','), starts, ends, percent::text, since::text, "
                               "enabled::text, going::text, array_to_string(targets, ','), stamp "
                               "from pricing.happy_list()");
    std::vector<HappyHour> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      HappyHour h;
      h.ID = rows.Text(i, 0);
      // std::stoi throws on a day that is no number; the catch below turns that into a "happy
      // hours" failure like any other.
      for (const auto& d : split(rows.At(i, 1))) h.Days.push_back(static_cast<short>(std::stoi(d)));
      h.Starts = rows.Text(i, 2);
      h.Ends = rows.Text(i, 3);
      h.Percent = rows.Text(i, 4);
      h.Since = rows.Text(i, 5);
      // Booleans are cast to text in the query, so they are compared with the word "true".
      h.Enabled = rows.At(i, 6) == "true";
      h.Going = rows.At(i, 7) == "true";
      h.Targets = split(rows.At(i, 8));
      h.Stamp = rows.Text(i, 9);
      out.push_back(std::move(h));
    }
    return out;
  } catch (...) {
    throw Error::Wrap("happy hours");
  }
}

void Service::SaveHappyHour(const db::Ctx& ctx, const std::string& author, const HappyTyped& t) {
  try {
    // New and existing rules go through the same call: the key is always sent, and for a new rule
    // it can be the one NewHappyHour handed out. The typed fields go as text, which leaves reading
    // and refusing them to the database.
    pool.One(ctx, "save happy hour",
             "select pricing.save_happy_hour($1::uuid, $2::text[], $3, $4, $5, $6, $7::uuid[], $8, $9)::text",
             {t.ID, db::ArrayLiteral(t.Days), t.Starts, t.Ends, t.Percent, t.Since, db::ArrayLiteral(t.Targets), author,
              orNull(t.Stamp)});
  } catch (...) {
    throw Error::Wrap("save happy hour");
  }
}

HappyTyped Service::NewHappyHour(const db::Ctx& ctx) {
  try {
    // The key is drawn once in the from clause, so the stamp is computed for the very key that is
    // returned. The day is taken in Moscow time: at 01:00 there, the UTC date is still the day
    // before.
    db::Rows rows = pool.Query(ctx, "new happy hour",
                               "select k::text, pricing.happy_stamp(k), "
                               "to_char((now() at time zone 'Europe/Moscow')::date, 'YYYY-MM-DD') "
                               "from gen_random_uuid() k");
    HappyTyped t;
    // Row 0 exists whenever the query succeeds, since the function in the from clause yields
    // exactly one row. Days, times, percent and targets are left for the user to fill in.
    t.ID = rows.Text(0, 0);
    t.Stamp = rows.Text(0, 1);
    t.Since = rows.Text(0, 2);
    return t;
  } catch (...) {
    throw Error::Wrap("new happy hour");
  }
}

void Service::SwitchHappyHour(const db::Ctx& ctx, const std::string& id, bool on, const std::string& author,
                              const std::string& stamp) {
  try {
    // The flag travels as text and is cast to boolean in the statement.
    pool.One(ctx, "switch happy hour", "select pricing.switch_happy_hour($1::uuid, $2::boolean, $3, $4)::text",
             {id, on ? "true" : "false", author, orNull(stamp)});
  } catch (...) {
    throw Error::Wrap("switch happy hour");
  }
}

}  // namespace tarn::pricing
