// An item's own VAT rates by day: written after the last row, cancelled only while to come.
#include "platform/period/period.h"
#include "stock/stocktest.h"

namespace tarn::stock {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// The steps give days as offsets from today, so the same table works on whatever date the test
// runs.
struct Rates : Stock {
  // Today is taken in Moscow time from the database, not from the machine's zone: at 22:30 UTC it
  // is already the next day there.
  year_month_day today = *period::ReadDay(One("select ((now() at time zone 'Europe/Moscow')::date)::text"));
  // Goes through sys_days because year_month_day can't add days itself; month ends come out right,
  // so the day before 1 March is 28 or 29 February.
  year_month_day Day(int from_today) { return year_month_day(sys_days(today) + days(from_today)); }
  // The form the refusal messages use, such as 05.03.2024: ten characters and the closing zero fit
  // in the buffer.
  std::string Text(int from_today) {
    auto d = Day(from_today);
    char out[16];
    std::snprintf(out, sizeof out, "%02u.%02u.%04d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
    return out;
  }
  // Joins the rows as day:rate:author in the order the service returns them, so one comparison
  // checks their number, order and content.
  std::string Listed(const std::string& item) {
    std::string out;
    for (const auto& r : svc.VATRates(ctx, item))
      out += (out.empty() ? "" : " ") + period::DayText(r.Since) + ":" + r.Rate + ":" + r.WrittenBy;
    return out;
  }
};

TEST_F(Rates, WrittenByDateAndCancelledOnlyAhead) {
  std::string beer = Add("Пиво в бутылке", "packaged", "шт");
  std::string other = Add("Сидр", "packaged", "шт");
  struct Step {
    std::string what;
    std::function<void()> call;
    std::string message, column;  // "" when it goes
  };
  // The returned call runs later, in the loop, so it captures by value: day, rate and by are gone
  // once this lambda returns.
  auto set = [&](int day, const std::string& rate, const std::string& by = "Анна") {
    return [=, this] { svc.SetVATRate(ctx, beer, Day(day), rate, by); };
  };
  auto cancel = [&](int day, const std::string& rate, const std::string& by = "Анна") {
    return [=, this] { svc.CancelVATRate(ctx, beer, Day(day), rate, by); };
  };
  // The steps run in order on one item and build on each other's rows. "A later day, same rate" is
  // refused only because 22 was written two steps before, so moving or removing a step changes
  // what later ones meet.
  const Step steps[] = {
      {"no rows: inherit is no change", set(-30, "inherit"), "Ставка и так такая — менять нечего.", "rate"},
      {"a rate outside the four", set(-30, "18"), "Выберите ставку.", "rate"},
      {"no day", [&] { svc.SetVATRate(ctx, beer, std::nullopt, "22", "Анна"); }, "Укажите, с какого числа.", "since"},
      {"nobody writes", set(-30, "22", "  "), "Кто записывает — не известно: войдите в офис заново.", ""},
      {"an unknown item", [&] { svc.SetVATRate(ctx, Key(), Day(1), "22", "Анна"); }, "Позиция склада не найдена.", ""},
      {"22 from a month ago", set(-30, "22", " Анна "), "", ""},
      {"the same day again", set(-30, "10"), "Последняя ставка — с " + Text(-30) + ": новую пишут с числа позже.",
       "since"},
      {"an earlier day", set(-31, "10"), "Последняя ставка — с " + Text(-30) + ": новую пишут с числа позже.", "since"},
      {"a later day, same rate", set(-29, "22"), "Ставка и так такая — менять нечего.", "rate"},
      {"none from yesterday", set(-1, "none"), "", ""},
      {"yesterday's row is in force", cancel(-1, "none"),
       "Эта ставка уже действует, отменить её нельзя: запишите новую с числа позже.", ""},
      {"10 from tomorrow", set(1, "10"), "", ""},
      {"inherit from the day after", set(2, "inherit"), "", ""},
      {"not the last row", cancel(1, "10"), "После этой строки записана ещё одна: отменяют начиная с последней.", ""},
      {"a stale window", cancel(2, "22"),
       "Этой строки уже нет: её отменили или переписали. Посмотрите, что записано теперь.", ""},
      {"nobody cancels", cancel(2, "inherit", ""), "Кто отменяет — не известно: войдите в офис заново.", ""},
      {"the last row, still ahead", cancel(2, "inherit", "Борис"), "", ""},
      {"cancelled twice", cancel(2, "inherit"),
       "Этой строки уже нет: её отменили или переписали. Посмотрите, что записано теперь.", ""},
      {"then the one before", cancel(1, "10", "Борис"), "", ""},
      {"the same day written again", set(1, "10"), "", ""},
      {"and cancelled again", cancel(1, "10", "Вера"), "", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // A step that goes must leave both the message and the column empty, so an unexpected refusal
    // fails here too.
    Refusal r = Of(s.call);
    EXPECT_EQ(r.message, s.message);
    EXPECT_EQ(r.column, s.column);
    // ZB001 marks a refusal meant for the user; the card's sheet splits only errors with this
    // state into fields.
    if (!s.message.empty()) {
      EXPECT_EQ(r.state, "ZB001");
    }
  }
  // Only the two rows already begun are left, since each row written ahead was cancelled. The
  // author typed as " Анна " comes back trimmed.
  EXPECT_EQ(Listed(beer), period::DayText(Day(-30)) + ":22:Анна " + period::DayText(Day(-1)) + ":none:Анна");
  // Rows written for one item must not show up under another.
  EXPECT_EQ(Listed(other), "");

  // the rate of a day is that of the latest row begun on or before it
  auto on = [&](int day) {
    // coalesce turns "no rate" into the word null, which keeps it apart from the rate called
    // "none".
    return One("select coalesce(stock.vat_rate_on($1::uuid, $2::date), 'null')", {beer, period::DayText(Day(day))});
  };
  // The day before the first row has no rate of its own; day -2 still falls under the row of -30,
  // and day 5 under that of -1.
  EXPECT_EQ(on(-31), "null");
  EXPECT_EQ(on(-30), "22");
  EXPECT_EQ(on(-2), "22");
  EXPECT_EQ(on(-1), "none");
  EXPECT_EQ(on(5), "none");

  // the journal keeps every cancelled row, the same day twice, latest cancellation first
  auto journal = svc.CancelledVATRates(ctx, beer);
  // The cancellations were day 2 by Борис, day 1 by Борис and day 1 by Вера, so index 0 is Вера's
  // and index 2 is the "inherit" row.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].Since, Day(1));
  EXPECT_EQ(journal[0].CancelledBy, "Вера");
  EXPECT_EQ(journal[1].Since, Day(1));
  EXPECT_EQ(journal[1].Rate, "10");
  EXPECT_EQ(journal[1].CancelledBy, "Борис");
  EXPECT_EQ(journal[2].Rate, "inherit");
  EXPECT_LE(journal[2].WrittenAt, journal[2].CancelledAt);
  EXPECT_LT(journal[1].CancelledAt, journal[0].CancelledAt);

  // a failure keeps its words reachable under the operation's context
  try {
    // Day -1 already holds "none", so this write has to be refused.
    svc.SetVATRate(ctx, beer, Day(-1), "none", "Анна");
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& e) {
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("set vat rate of item " + beer + ": ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace tarn::stock
