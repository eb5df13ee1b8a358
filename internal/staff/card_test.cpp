// What the person card reads and writes of its own: phones, "Кто это" in one go, the position
// that a writer of people must name, the giver of digits and passwords, the card's figures.
#include <thread>

#include "staff/helpers.h"
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Card = Bar;

TEST(CardWords, FiguresInWords) {
  struct Ago {
    int days;
    const char* words;
  } ago[] = {{-1, "сегодня"}, {0, "сегодня"}, {1, "вчера"}, {2, "2 дн. назад"}, {6, "6 дн. назад"},
             {7, "неделю назад"}, {13, "неделю назад"}, {14, "2 недели назад"}, {27, "3 недели назад"},
             {28, "месяц назад"}, {59, "месяц назад"}, {60, "2 мес. назад"}, {364, "12 мес. назад"},
             {365, "больше года назад"}};
  for (const auto& c : ago) EXPECT_EQ(agoWords(c.days), c.words) << c.days;
  struct Hours {
    int minutes;
    const char* words;
  } hrs[] = {{0, "0 мин"}, {59, "59 мин"}, {60, "1 ч"}, {480, "8 ч"}, {465, "7 ч 45 мин"}};
  for (const auto& c : hrs) EXPECT_EQ(hours(c.minutes), c.words) << c.minutes;
  struct Hired {
    const char *today, *hired, *words;
  } hired[] = {
      {"2026-12-19", "2026-12-19", "0 дней"},       {"2026-12-19", "2026-12-18", "1 день"},
      {"2026-12-19", "2026-12-16", "3 дня"},        {"2026-12-19", "2026-12-06", "13 дней"},
      {"2026-12-19", "2026-12-05", "2 недели"},     {"2026-12-19", "2026-11-14", "5 недель"},
      {"2026-12-19", "2026-05-19", "7 мес."},       {"2026-12-19", "2025-12-19", "1 год"},
      {"2026-12-19", "2025-11-19", "1 год 1 мес."}, {"2026-12-19", "2021-12-19", "5 лет"},
      {"2026-12-19", "2024-09-19", "2 года 3 мес."},
      // hired on the 31st: a month counts only once that day of the month is reached
      {"2026-03-30", "2026-01-31", "8 недель"},     {"2026-04-30", "2026-01-31", "2 мес."},
      {"2026-12-19", "2026-12-20", ""},             {"2026-12-19", "", ""},
      {"2026-12-19", "2026-02-30", ""},
  };
  for (const auto& c : hired) EXPECT_EQ(hiredFor(c.today, c.hired), c.words) << c.today << " " << c.hired;
  EXPECT_EQ(phoneWords("79161234567"), "+7 916 123-45-67");
  EXPECT_EQ(phoneWords(""), "");
}

// The phone is kept as "7" and ten digits, one phone for one working person.
TEST_F(Card, Phones) {
  std::string ann = Add("Аня", "bartender"), bob = Add("Боря", "cook"), gone = Add("Вова", "waiter");
  auto set = [&](const std::string& id, const std::string& typed) {
    return FailureOf([&] { Run("select staff.set_phone($1::uuid, $2)", {id, typed}); });
  };
  struct Case {
    const char* typed;
    const char* stored;  // null: refused
  } cases[] = {{"8 (916) 123-45-67", "79161234567"}, {"+7 916 123 45 67", "79161234567"}, {"", ""},
               {"916 123-45-67", nullptr},           {"123", nullptr},                  {"9 916 123-45-67", nullptr}};
  for (const auto& c : cases) {
    Run("update staff.people set phone = '79990000000' where id = $1::uuid", {ann});
    Failed f = set(ann, c.typed);
    if (c.stored) {
      EXPECT_EQ(f.message, "") << c.typed;
      EXPECT_EQ(One("select coalesce(phone, '') from staff.people where id = $1::uuid", {ann}), c.stored) << c.typed;
    } else {
      EXPECT_EQ(f.message, "Телефон — 11 цифр, например 8 916 123-45-67; нет телефона — оставьте пустым.") << c.typed;
      EXPECT_EQ(f.column, "phone");
      EXPECT_EQ(One("select phone from staff.people where id = $1::uuid", {ann}), "79990000000") << c.typed;
    }
  }
  EXPECT_EQ(set(ann, "89161234567").message, "");
  EXPECT_EQ(s.PhoneOf(ctx, ann), "+7 916 123-45-67");
  EXPECT_EQ(s.PhoneOf(ctx, bob), "");
  Failed taken = set(bob, "+7 (916) 123-45-67");
  EXPECT_EQ(taken.message, "Этот телефон уже у «Аня» в «Людях».");
  EXPECT_EQ(taken.column, "phone");
  // a person who left keeps the phone on record, and another may take it
  EXPECT_EQ(set(gone, "89005554433").message, "");
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {gone});
  EXPECT_EQ(set(bob, "89005554433").message, "");
  EXPECT_EQ(set(gone, "").message, "Этого человека нет в «Людях»: править некого.");
}

// Two cards saving one phone at the same moment: the second waits for the first and is told
// whose phone it is, instead of both being saved.
TEST_F(Card, OnePhoneUnderConcurrentSaves) {
  std::string ann = Add("Аня", "bartender"), bob = Add("Боря", "cook");
  std::string bobWhy = "unset";
  {
    db::Tx first(*pool, ctx);
    first.Query("ann", "select staff.set_phone($1::uuid, '89161234567')", {ann});
    std::thread second([&] { bobWhy = FailureOf([&] { Run("select staff.set_phone($1::uuid, '89161234567')", {bob}); }).message; });
    // the second save has passed its check and waits on the first one's row
    for (int i = 0; i < 500 && One("select count(*) from pg_stat_activity where wait_event_type = 'Lock' "
                                   "and query like '%set_phone%'") == "0";
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    first.Commit();
    second.join();
  }
  EXPECT_EQ(bobWhy, "Этот телефон уже у «Аня» в «Людях».");
  EXPECT_EQ(One("select count(*) from staff.people where phone = '79161234567'"), "1");
}

// Name, position and phone go together: a refusal of one keeps the others unsaved; the stamp
// is checked once, by whichever step changes something first.
TEST_F(Card, SaveWhoInOneGo) {
  std::string id = Add("Ира", "bartender");
  Add("Оля", "cook");
  auto save = [&](const std::string& stamp, const std::string& name, const std::string& phone) {
    return FailureOf([&] {
      db::Tx tx(*pool, ctx);
      s.saveWho(tx, stamp, id, name, "bartender", phone, {});
      tx.Commit();
    });
  };
  auto now = [&] { return One("select name || ' ' || coalesce(phone, '-') from staff.people where id = $1::uuid", {id}); };
  std::string fresh = s.PersonStamp(ctx, id);
  EXPECT_EQ(save(fresh, "Ирина", "123").column, "phone");
  EXPECT_EQ(now(), "Ира -");
  EXPECT_EQ(save(fresh, "оля", "89161234567").message, "В «Людях» уже есть «Оля»: допишите к имени фамилию или букву.");
  EXPECT_EQ(now(), "Ира -");
  // a new name and a new phone by one press of a fresh card
  EXPECT_EQ(save(fresh, " Ирина ", "89161234567").message, "");
  EXPECT_EQ(now(), "Ирина 79161234567");
  // from the card opened before that save, a change of the phone alone is stale; no change passes
  Failed f = save(fresh, "Ирина", "89160000000");
  EXPECT_EQ(f.message, "Карточку изменили — откройте заново.");
  EXPECT_EQ(f.detail, "stale");
  EXPECT_EQ(save(fresh, "Ирина", "+7 916 123-45-67").message, "");
  EXPECT_EQ(now(), "Ирина 79161234567");
}

// A writer that names no position is refused before any row is written, so the database's own
// refusal (which would carry the whole row, prints included) never arises.
TEST_F(Card, PositionIsNamedBeforeTheRowIsWritten) {
  std::string id = WithPin("Ира", "bartender", "4821");
  Run("update staff.people set password_hash = 'pbkdf2-sha256$1$print' where id = $1::uuid", {id});
  const std::string why = "Выберите, кем человек работает.";
  struct Case {
    const char* sql;
    db::Args args;
  } cases[] = {
      {"select staff.add_person('Оля', null)", {}},
      {"select staff.add_person('Оля', 'captain')", {}},
      {"select staff.save_person($1::uuid, 'Ира', null)", {id}},
      {"select staff.save_person($1::uuid, 'Ира', 'captain')", {id}},
      {"select staff.save_who($1::uuid, 'Ира', null, '')", {id}},
  };
  for (const auto& c : cases) {
    Failed f = FailureOf([&] { Run(c.sql, c.args); });
    EXPECT_EQ(f.state, "ZB001") << c.sql;
    EXPECT_EQ(f.message, why) << c.sql;
    EXPECT_EQ(f.detail, "") << c.sql;
    EXPECT_EQ(f.what.find("print"), std::string::npos) << f.what;
  }
  EXPECT_EQ(One("select role from staff.people where id = $1::uuid", {id}), "bartender");
  EXPECT_EQ(One("select count(*) from staff.people"), "1");
}

// Digits and a password let one enter as that person: nobody gets them from someone who holds
// fewer rights, so a holder of "Люди — меняет" alone cannot take over a manager.
TEST_F(Card, GiverHoldsEveryRightOfThePerson) {
  std::string boss = Add("Мария", "manager"), bar = Add("Гоша", "bartender");
  std::vector<std::string> people = {"staff.see", "staff.change", "sell", "till_shift", "cash_in", "breakage", "stoplist"};
  std::vector<std::string> all = in::ArrayOf(One("select staff.rights_of($1::uuid)::text", {boss}));
  const std::string refused = "У «Мария» есть права, которых нет у вас: цифры и пароль ему выдаёт управляющий.";
  Failed f = FailureOf([&] { s.SetPin(ctx, boss, "4821", "giver", &people); });
  EXPECT_EQ(f.message, refused);
  EXPECT_EQ(f.state, "ZB001");
  f = FailureOf([&] { s.SetPassword(ctx, boss, "квас-1987", "", &people); });
  EXPECT_EQ(f.message, refused);
  EXPECT_EQ(One("select count(*) from staff.people where pin_hash is not null or password_hash is not null"), "0");
  // a person whose every right the giver holds, and the manager from one who holds all
  EXPECT_EQ(s.SetPin(ctx, bar, "4821", "giver", &people), "");
  EXPECT_EQ(s.SetPassword(ctx, bar, "квас-1987", "", &people), "");
  EXPECT_EQ(s.SetPin(ctx, boss, "1234", "giver", &all), "");
  EXPECT_EQ(s.SetPassword(ctx, boss, "квас-1987", "", &all), "");
}

// The last shift and the months of the shifts tab.
TEST_F(Card, Shifts) {
  std::string id = Add("Ира", "bartender"), other = Add("Оля", "bar_manager"), senior = Add("Мария", "manager");
  EXPECT_EQ(s.lastShift(ctx, id).Day, "");
  EXPECT_TRUE(s.ShiftsOf(ctx, id).empty());
  auto shift = [&](const std::string& opened, const std::string& closed, const std::string& by = "",
                   const std::string& allowed = "") {
    Run("insert into staff.shifts (id, person_id, opened_at, closed_at, closed_by, close_allowed_by) "
        "values (gen_random_uuid(), $1::uuid, $2::timestamptz, $3::timestamptz, $4::uuid, $5::uuid)",
        {id, opened, closed.empty() ? db::Arg() : db::Arg(closed), by.empty() ? db::Arg() : db::Arg(by),
         allowed.empty() ? db::Arg() : db::Arg(allowed)});
  };
  // yesterday's bar day, eight hours
  std::string yesterday = One("select to_char(staff.bar_day(now()) - 1, 'YYYY-MM-DD')");
  shift(yesterday + " 12:00:00+03", yesterday + " 19:59:59.6+03");
  LastShift last = s.lastShift(ctx, id);
  EXPECT_EQ(last.Sub, "8 ч · вчера");
  EXPECT_EQ(last.Half, yesterday);
  EXPECT_EQ(last.Day, yesterday.substr(8, 2) + "." + yesterday.substr(5, 2));

  Run("delete from staff.shifts");
  shift("2026-07-02 10:00+03", "2026-07-02 18:00+03");       // four months back: not shown
  shift("2026-08-05 10:00+03", "2026-08-05 17:15+03", other, senior);
  shift("2026-08-20 10:00+03", "2026-08-20 12:00+03");
  shift("2026-09-30 22:00+03", "2026-10-01 06:30+03");       // counts in the month it opened
  shift("2026-10-10 09:00+03", "");                          // the month's only shift, running
  auto months = s.ShiftsOf(ctx, id);
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].Name, "Октябрь · 1 смена");
  EXPECT_EQ(months[0].Hours, "");
  ASSERT_EQ(months[0].Shifts.size(), 1u);
  EXPECT_EQ(months[0].Shifts[0].Opened, "10.10, 09:00");
  EXPECT_EQ(months[0].Shifts[0].Closed, "");
  EXPECT_EQ(months[0].Shifts[0].Hours, "");
  EXPECT_EQ(months[1].Name, "Сентябрь · 1 смена");
  EXPECT_EQ(months[1].Shifts[0].Closed, "01.10, 06:30");
  EXPECT_EQ(months[1].Hours, "8 ч 30 мин");
  EXPECT_EQ(months[2].Name, "Август · 2 смены");
  EXPECT_EQ(months[2].Hours, "9 ч 15 мин");
  EXPECT_EQ(months[2].Shifts[1].By, "Оля, разрешение: Мария");
  EXPECT_EQ(months[2].Shifts[0].By, "");
  EXPECT_EQ(s.lastShift(ctx, id).Sub, "идёт · с 09:00");
}

}  // namespace
}  // namespace tarn::staff
