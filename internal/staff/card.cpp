// What the person card reads and writes of its own: the phone for bonuses with name and position,
// the last personal shift and the recent months of shifts, and the words of those figures.
#include <charconv>

#include "platform/base/fail.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {
namespace {

// Text without leading digits, or a number too big for int, gives 0. A minus sign is read, and
// ShiftsOf relies on that.
int Number(std::string_view s) {
  int n = 0;
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n;
}

const char* const Months[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                              "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

}  // namespace

// The limits are tested in rising order, so each line may assume the earlier ones failed. Weeks
// are divided only for 14 to 27 days, giving 2 or 3, which fits the one word form used. Months
// start at 60 / 30 = 2, and 364 days still give 12.
std::string agoWords(int days) {
  if (days <= 0) return "сегодня";
  if (days == 1) return "вчера";
  if (days <= 6) return std::to_string(days) + " дн. назад";
  if (days <= 13) return "неделю назад";
  if (days <= 27) return std::to_string(days / 7) + " недели назад";
  if (days <= 59) return "месяц назад";
  if (days >= 365) return "больше года назад";
  return std::to_string(days / 30) + " мес. назад";
}

std::string hours(int minutes) {
  if (minutes < 60) return std::to_string(minutes) + " мин";
  std::string out = std::to_string(minutes / 60) + " ч";
  if (minutes % 60 != 0) out += " " + std::to_string(minutes % 60) + " мин";
  return out;
}

// Days are used below two weeks, whole weeks below two full months, then months and years. A date
// that can't be read, or a hiring day after today, gives an empty string.
std::string hiredFor(std::string_view today, std::string_view hired) {
  auto now = in::DayOf(today), from = in::DayOf(hired);
  if (!now || !from) return "";
  int days = (std::chrono::sys_days(*now) - std::chrono::sys_days(*from)).count();
  if (days < 0) return "";
  if (days < 14) return std::to_string(days) + " " + in::Plural(days, "день", "дня", "дней");
  int months = 12 * (int(now->year()) - int(from->year())) + (int(unsigned(now->month())) - int(unsigned(from->month())));
  // A month counts only once its day is reached: from 31 January to 30 April the difference is 3,
  // and 30 < 31 makes it 2.
  if (unsigned(now->day()) < unsigned(from->day())) --months;
  if (months < 2) return std::to_string(days / 7) + " " + in::Plural(days / 7, "неделя", "недели", "недель");
  if (months < 12) return std::to_string(months) + " мес.";
  int years = months / 12;
  std::string out = std::to_string(years) + " " + in::Plural(years, "год", "года", "лет");
  if (months % 12 != 0) out += " " + std::to_string(months % 12) + " мес.";
  return out;
}

// Expects eleven digits without signs, as stored; text of any other length, the empty one
// included, is returned unchanged.
std::string phoneWords(std::string_view p) {
  if (p.size() != 11) return std::string(p);
  return "+" + std::string(p.substr(0, 1)) + " " + std::string(p.substr(1, 3)) + " " + std::string(p.substr(4, 3)) +
         "-" + std::string(p.substr(7, 2)) + "-" + std::string(p.substr(9, 2));
}

std::string Service::BarDay(const db::Ctx& ctx) {
  return pool.One(ctx, "day of the bar", "select to_char(staff.bar_day(now()), 'YYYY-MM-DD')");
}

std::string Service::PhoneOf(const db::Ctx& ctx, const std::string& personID) {
  return phoneWords(pool.One(ctx, "phone of a person", "select staff.phone_of($1::uuid)", {personID}));
}

// Runs inside the caller's transaction, so nothing is kept until the caller commits, and a refusal
// of one part leaves the others unsaved too.
void Service::saveWho(db::Tx& tx, const std::string& stamp, const std::string& personID, std::string_view name,
                      const std::string& role, std::string_view phone, const Move& move) {
  tx.Query("save who", "select staff.save_who($1::uuid, $2, $3, $4, $5, $6::date, $7::date, $8::uuid)",
           {personID, std::string(in::Trim(name)), role, std::string(phone), in::Null(stamp), in::Null(move.Since),
            in::Null(move.From), in::Null(move.By)});
}

LastShift Service::lastShift(const db::Ctx& ctx, const std::string& personID) {
  db::Rows r = pool.Query(ctx, "last shift of a person",
                          "select opened_day, opened_time, running, minutes, days, half "
                          "from staff.last_shift($1::uuid)",
                          {personID});
  if (r.empty()) return {};
  LastShift last;
  last.Day = r.Text(0, 0);
  last.Half = r.Text(0, 5);
  // A running shift has no final length yet, so it shows its opening time instead of hours and
  // days ago.
  if (in::Truth(r.At(0, 2)))
    last.Sub = "идёт · с " + r.Text(0, 1);
  else
    last.Sub = hours(Number(r.At(0, 3))) + " · " + agoWords(Number(r.At(0, 4)));
  return last;
}

// Groups the rows into months in one pass, starting a group whenever year and month differ from
// the row before. The query must therefore return the rows of a month together, or that month
// would appear twice.
std::vector<ShiftMonth> Service::ShiftsOf(const db::Ctx& ctx, const std::string& personID) {
  db::Rows r = pool.Query(ctx, "shifts of a person",
                          "select year, month, opened, closed, minutes, closed_by from staff.shifts_of($1::uuid)",
                          {personID});
  std::vector<ShiftMonth> out;
  std::string at;
  int count = 0, closed = 0;
  bool anyClosed = false;
  // Finishes the latest month once its shifts are counted, turning "Август" into "Август · 2
  // смены". It does nothing before the first month exists.
  auto close = [&] {
    if (out.empty()) return;
    out.back().Name += " · " + std::to_string(count) + " " + in::Plural(count, "смена", "смены", "смен");
    if (anyClosed) out.back().Hours = hours(closed);
  };
  for (size_t i = 0; i < r.size(); ++i) {
    std::string month = r.Text(i, 0) + "-" + r.Text(i, 1);
    if (month != at) {
      // Must come before the counters are reset, as it still needs the totals of the month that
      // ended.
      close();
      at = month;
      count = closed = 0;
      anyClosed = false;
      int m = Number(r.At(i, 1));
      // Months counts from zero, hence m - 1; a number outside 1 to 12 shows the text of the row
      // instead of reading past the array.
      out.push_back({m >= 1 && m <= 12 ? Months[m - 1] : r.Text(i, 1), "", {}});
    }
    int minutes = Number(r.At(i, 4));
    Shift s{r.Text(i, 2), r.Text(i, 3), "", r.Text(i, 5)};
    // Negative minutes mean the shift has no length yet: its hours stay empty and out of the sum,
    // though it is still counted as a shift. The flag keeps a month without closed shifts blank,
    // apart from one whose closed shifts add up to 0 minutes.
    if (minutes >= 0) {
      s.Hours = hours(minutes);
      closed += minutes;
      anyClosed = true;
    }
    out.back().Shifts.push_back(std::move(s));
    ++count;
  }
  // No further row follows the last month to finish it, so it is done here.
  close();
  return out;
}

}  // namespace tarn::staff
