// The staff events of the journal: the words of rights changes, moves, firings and shifts closed
// with a senior's digits, the window of days, and the names behind the journal's till events.
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Events = Bar;

// Each case gives ticks gained, ticks lost and the exact words. Together they cover both swaps
// within a section, plain gains and losses, two rights of one position, two positions, the cut
// after three positions and no change at all.
TEST_F(Events, RightsChangeInWords) {
  // The real table is used, so a changed title or order of rights shows up here.
  auto table = s.rightsTable(ctx);
  struct Case {
    std::vector<std::string> added, removed;
    std::string want;
  } cases[] = {
      {{"chef:prices.change"}, {"chef:prices.see"}, "шеф-повар: Цены и норма фудкоста — правка"},
      {{"bar_manager:menu.see"}, {"bar_manager:menu.change"}, "бар-менеджер: Меню — только просмотр"},
      {{"waiter:guests.change"}, {}, "официант: + Гости (правка)"},
      {{"waiter:guests.see"}, {}, "официант: + Гости (просмотр)"},
      {{"waiter:refund", "waiter:guests.see"}, {},
       "официант: + Возврат и «Сменить способ оплаты», + Гости (просмотр)"},
      {{}, {"cook:stoplist"}, "повар: − Стоп-лист"},
      {{}, {"accountant:ledger.see"}, "бухгалтер: − Финансы"},
      {{}, {"bar_manager:stock.change"}, "бар-менеджер: − Склад"},
      {{"waiter:sell"}, {"cook:kitchen"}, "официант: + Пробить, пречек, отправить, пересадить, принять оплату; повар: − Экран кухни"},
      {{"bar_manager:cooking", "chef:sell", "accountant:sell", "bartender:refund", "waiter:refund"}, {},
       "бар-менеджер: + Приготовления на кассе; шеф-повар: + Пробить, пречек, отправить, пересадить, принять "
       "оплату; бухгалтер: + Пробить, пречек, отправить, пересадить, принять оплату и ещё 2"},
      {{}, {}, ""},
  };
  // The wanted words are printed on failure to tell which case broke.
  for (const Case& c : cases) EXPECT_EQ(formatRightsChange(c.added, c.removed, table), c.want) << c.want;
}

// Every kind in one list, newest first, with who made it and its words.
TEST_F(Events, FourKinds) {
  // Мария gets digits because she later confirms a shift closed by Лев.
  std::string boss = WithPin("Мария", "manager", "1111");
  std::string lev = Add("Лев", "manager");
  std::string gosha = Add("Гоша", "bartender");
  std::string kira = Add("Кира", "cook");
  // The same day in two forms: ISO for the call and the SQL, DD.MM.YYYY as the summary prints it.
  std::string day = One("select to_char(staff.bar_day(now()) - 5, 'YYYY-MM-DD')");
  std::string shown = One("select to_char(staff.bar_day(now()) - 5, 'DD.MM.YYYY')");
  std::string today = One("select to_char(staff.bar_day(now()), 'DD.MM.YYYY')");

  // The first move carries a day five days back and its maker. The second leaves all three fields
  // empty, so its event has no maker and starts on the current bar day.
  s.SaveMoved(ctx, "", gosha, "Гоша", "bar_manager", Move{day, "", boss});
  s.SaveMoved(ctx, "", gosha, "Гоша", "waiter", Move{"", "", ""});
  // The firing is written straight to the table, with the day, the maker and the moment that its
  // event shows.
  Run("update staff.people set active = false, left_on = staff.bar_day(now()), left_by = $2::uuid, left_at = now() "
      "where id = $1::uuid",
      {kira, lev});
  std::string shift = s.OpenShift(ctx, gosha);
  // Лев closes the shift of Гоша and Мария allows it, which gives Who and AllowedBy of the
  // expected event.
  s.CloseShift(ctx, shift, lev, boss);
  std::string own = s.OpenShift(ctx, boss);
  s.CloseShift(ctx, own, "", "");  // closed by its own person: no event
  // The new tick is added to all those already set, because the saved list replaces the old one:
  // sending it alone would also record the loss of every other right.
  std::vector<std::string> ticks = {"waiter:guests.see"};
  for (const auto& g : s.rightsTable(ctx))
    for (const auto& role : g.Roles) ticks.push_back(role + ":" + g.Code);
  s.SaveRightsBy(ctx, s.RightsStamp(ctx), ticks, "Мария");
  // the moments in the order written, a minute apart, the rights change last
  Run("update staff.role_moves set moved_at = now() - interval '50 minutes' where moved_on = $1::date", {day});
  // The two moves are told apart by their starting day, the only one five days back being the
  // first.
  Run("update staff.role_moves set moved_at = now() - interval '40 minutes' where moved_on <> $1::date", {day});
  Run("update staff.people set left_at = now() - interval '30 minutes' where id = $1::uuid", {kira});
  // The opening is moved back too, so that it stays before the closing.
  Run("update staff.shifts set opened_at = now() - interval '25 minutes', closed_at = now() - interval '20 minutes' "
      "where id = $1::uuid",
      {shift});

  auto events = s.Events(ctx, "", "");
  // Two moves, one firing, one shift closed by a senior and one rights change; the shift Мария
  // closed herself adds nothing.
  ASSERT_EQ(events.size(), 5u);
  struct Want {
    std::string kind, person, who, allowed, summary;
  } want[] = {
      {"rights", "", "Мария", "", "официант: + Гости (просмотр)"},
      {"shift_close_senior", "Гоша", "Лев", "Мария", ""},
      {"fired", "Кира", "Лев", "", "повар, с " + today},
      {"role_move", "Гоша", "", "", "бар-менеджер → официант с " + today},
      {"role_move", "Гоша", "Мария", "", "бармен → бар-менеджер с " + shown},
  };
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    EXPECT_EQ(e.Kind, want[i].kind) << i;
    EXPECT_EQ(e.PersonName, want[i].person) << i;
    EXPECT_EQ(e.Who, want[i].who) << i;
    EXPECT_EQ(e.AllowedBy, want[i].allowed) << i;
    EXPECT_EQ(e.Summary, want[i].summary) << i;
    // A rights change concerns positions, so it alone has no person.
    EXPECT_EQ(e.PersonID.empty(), e.Kind == "rights") << i;
    if (i > 0) {
      // Strictly later, which is why the moments were set apart above.
      EXPECT_GT(events[i - 1].At, e.At) << i;
    }
  }
  // The event of a shift carries the shift's id and a firing the person's id, while each move
  // needs an id of its own.
  EXPECT_EQ(events[1].ID, shift);
  EXPECT_EQ(events[2].ID, kira);
  EXPECT_NE(events[3].ID, events[4].ID);
  EXPECT_EQ(s.Events(ctx, "", "")[4].ID, events[4].ID);  // a move's id stays the same
}

// A day is a Moscow day from 00:00 to 24:00; a move keeps its new position whatever the window.
TEST_F(Events, WindowOfDays) {
  // Four events sit right at the edges of 1, 2 and 3 March, Moscow time, to show which side of
  // midnight each falls on.
  std::string gosha = Add("Гоша", "bartender");
  s.SavePerson(ctx, "", gosha, "Гоша", "bar_manager");
  // There is no where clause, so this must run before the second move is saved, or it would shift
  // both.
  Run("update staff.role_moves set moved_at = '2026-03-01 23:59:59.999+03'");
  s.SavePerson(ctx, "", gosha, "Гоша", "waiter");
  // Only the second move starts from bar_manager, so the first keeps its moment.
  Run("update staff.role_moves set moved_at = '2026-03-03 00:00:00+03' where was_role = 'bar_manager'");
  // The first and the last millisecond of 2 March; both must fall inside that day.
  Run("insert into staff.rights_changes (id, changed_by, changed_at, added) values "
      "(gen_random_uuid(), 'Мария', '2026-03-02 00:00:00+03', '{waiter:sell}'), "
      "(gen_random_uuid(), 'Мария', '2026-03-02 23:59:59.999+03', '{cook:sell}')");
  auto kinds = [&](const std::string& from, const std::string& to) {
    std::vector<std::string> out;
    for (const Event& e : s.Events(ctx, from, to)) out.push_back(e.Kind + " " + e.Summary);
    return out;
  };
  using L = std::vector<std::string>;
  // Newest first, so the cook's change at 23:59:59.999 precedes the waiter's at 00:00. The moves a
  // millisecond before and right after the day stay out.
  EXPECT_EQ(kinds("2026-03-02", "2026-03-02"),
            (L{"rights повар: + Пробить, пречек, отправить, пересадить, принять оплату",
               "rights официант: + Пробить, пречек, отправить, пересадить, принять оплату"}));
  // The window looks at when the move was recorded, while the words give the day it takes effect,
  // here the current bar day. The later move to waiter does not alter the position shown.
  EXPECT_EQ(kinds("2026-03-01", "2026-03-01"), (L{"role_move бармен → бар-менеджер с " +
                                                   One("select to_char(staff.bar_day(now()), 'DD.MM.YYYY')")}));
  // With one end open, only the move beyond the closed edge is found; with both open, all four
  // events are.
  EXPECT_EQ(kinds("2026-03-03", "").size(), 1u);
  EXPECT_EQ(kinds("", "2026-03-01").size(), 1u);
  EXPECT_EQ(kinds("", "").size(), 4u);
}

// Names must still be found for someone who has left, as the journal keeps their old shifts.
TEST_F(Events, NamesOfTheJournal) {
  std::string gosha = Add("Гоша", "bartender");
  std::string kira = Add("Кира", "cook");
  Add("Арина", "waiter");
  std::string shift = s.OpenShift(ctx, kira);
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {kira});
  // Alphabetical order, although Арина was added last.
  EXPECT_EQ(s.AllNames(ctx), (std::vector<std::string>{"Арина", "Гоша", "Кира"}));

  // A well-formed id that belongs to no one, so the cast to uuid passes and the row is just not
  // found.
  std::string nobody = "00000000-0000-0000-0000-000000000009";
  // This context counts queries: lists that are empty or hold only empty ids must cost none.
  db::Ctx counted = db::Counting();
  EXPECT_TRUE(s.ShiftNames(counted, {}).empty());
  EXPECT_TRUE(s.ShiftNames(counted, {"", ""}).empty());
  EXPECT_TRUE(s.PersonNames(counted, {""}).empty());
  EXPECT_EQ(db::Asked(counted), 0);
  using M = std::map<std::string, std::string>;
  // Repeats, empty ids and the unknown id leave no trace in the map.
  EXPECT_EQ(s.ShiftNames(counted, {shift, "", shift, nobody}), (M{{shift, "Кира"}}));
  EXPECT_EQ(s.PersonNames(counted, {kira, gosha, kira, nobody, ""}), (M{{kira, "Кира"}, {gosha, "Гоша"}}));
  // One query per call, however many ids were given.
  EXPECT_EQ(db::Asked(counted), 2);
}

}  // namespace
}  // namespace tarn::staff
