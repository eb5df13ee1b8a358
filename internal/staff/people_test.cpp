// People, positions over time and personal shifts.
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using People = Bar;

TEST_F(People, AddRefusals) {
  // The holder of the name has left, and the name is stored with spaces and capitals. The cases
  // below therefore show that the check ignores case and outer spaces and still counts people who
  // are no longer active.
  Run("insert into staff.people (id, name, role, active, left_on, left_at) "
      "values (gen_random_uuid(), '  Анна Ли ', 'cook', false, current_date, now())");
  struct Case {
    const char* name;
    const char* role;
    const char* why;
  } cases[] = {
      {"   ", "cook", "Напишите имя: так человека зовут на кассе и в офисе."},
      {"анна ли", "cook", "В «Людях» уже есть «  Анна Ли »: допишите к имени фамилию или букву."},
      {" АННА ЛИ  ", "bartender", "В «Людях» уже есть «  Анна Ли »: допишите к имени фамилию или букву."},
      {"Борис", "captain", "Выберите, кем человек работает."},
  };
  for (const auto& c : cases) {
    Failed f = FailureOf([&] { Add(c.name, c.role); });
    EXPECT_EQ(f.state, "ZB001") << c.name;
    EXPECT_EQ(f.message, c.why) << c.name;
    // The failure's context quotes the name as typed, spaces included, because only the argument
    // sent to the database is trimmed. rfind with position 0 tests that the text starts this way.
    EXPECT_EQ(f.what.rfind("add person \"" + std::string(c.name) + "\": ", 0), 0u) << f.what;
  }
  std::string id = Add("  Борис ", "waiter");
  EXPECT_EQ(One("select name from staff.people where id = $1::uuid", {id}), "Борис");
  // The inserted Анна Ли and Борис: the four refused attempts left no row.
  EXPECT_EQ(One("select count(*) from staff.people"), "2");
}

TEST_F(People, ListAndNames) {
  // Added in the reverse of the order expected below, so the list's order cannot come from the
  // order of adding.
  std::string b = Add("Яна", "waiter"), a = Add("Алексей", "cook");
  Run("update staff.people set password_hash = 'x' where id = $1::uuid", {b});
  s.OpenShift(ctx, a);
  auto people = s.People(ctx);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].Name, "Алексей");
  EXPECT_TRUE(people[0].OnShift);
  EXPECT_FALSE(people[0].HasPassword);
  EXPECT_EQ(people[1].ID, b);
  EXPECT_TRUE(people[1].HasPassword);
  EXPECT_FALSE(people[1].HasPin);
  EXPECT_EQ(people[1].Called(), "официант");
  // The four calls cover both parts of a signature: name and permission, permission alone, name
  // alone, and neither, which gives null rather than an empty text.
  EXPECT_EQ(One("select staff.signed('Яна', $1::uuid)", {a}), "Яна, разрешение: Алексей");
  EXPECT_EQ(One("select staff.signed('', $1::uuid)", {a}), "разрешение: Алексей");
  EXPECT_EQ(One("select staff.signed('Яна', null)"), "Яна");
  EXPECT_EQ(One("select coalesce(staff.signed('', null), 'null')"), "null");
}

TEST_F(People, SaveAndMoves) {
  std::string id = Add("Ира", "bartender");
  // Read before the phone is written below, which makes it out of date for both saves that follow.
  std::string stale = s.PersonStamp(ctx, id);
  // the same name and role: nothing changes, no move, and a stale stamp is no matter
  Run("update staff.people set phone = '79001234567' where id = $1::uuid", {id});
  // The spaces around the name are trimmed before the comparison, so this counts as the same name
  // and returns false.
  EXPECT_FALSE(s.SavePerson(ctx, stale, id, " Ира ", "bartender"));
  EXPECT_EQ(One("select count(*) from staff.role_moves"), "0");
  // a save that changes something over an old stamp is stale
  Failed f = FailureOf([&] { s.SavePerson(ctx, stale, id, "Ирина", "bartender"); });
  EXPECT_EQ(f.detail, "stale");
  EXPECT_EQ(f.message, "Карточку изменили — откройте заново.");

  std::string today = One("select staff.bar_day(now())::text");
  std::string tomorrow = One("select (staff.bar_day(now()) + 1)::text");
  std::string weekAgo = One("select (staff.bar_day(now()) - 7)::text");
  // The two times differ on purpose: the move was written 3 days ago but holds from 7 days ago. A
  // new move dated a week ago is accepted further down, so the limit is moved_on and not moved_at.
  Run("insert into staff.role_moves (person_id, was_role, moved_at, moved_on) "
      "values ($1::uuid, 'waiter', now() - interval '3 days', $2::date)",
      {id, weekAgo});
  // Words stand in for dates because the dates depend on the day of the run. In the third case the
  // first unpaid day is today, so a move from a week ago would reach into paid days. The fourth
  // shows that a save without a day is checked as well: it is refused when the first unpaid day is
  // tomorrow.
  struct Case {
    const char* since;
    const char* from;
    const char* why;
  } refused[] = {
      {"tomorrow", "", "Перевод — с сегодняшнего дня или раньше: «Кем работает» — должность, в которой человек работает сейчас."},
      {"two weeks ago", "", "В нынешнюю должность человека перевели с "},
      {"week ago", "today", "Дни по "},
      {"", "tomorrow", "Дни по "},
  };
  // A word not listed here, the empty one included, becomes an empty text, that is, no day given.
  auto day = [&](const std::string& word) {
    if (word == "tomorrow") return tomorrow;
    if (word == "today") return today;
    if (word == "week ago") return weekAgo;
    if (word == "two weeks ago") return One("select (staff.bar_day(now()) - 14)::text");
    return std::string();
  };
  for (const auto& c : refused) {
    Move m{day(c.since), day(c.from), ""};
    Failed f = FailureOf([&] { s.SaveMoved(ctx, "", id, "Ира", "waiter", m); });
    EXPECT_EQ(f.state, "ZB001") << c.since;
    EXPECT_EQ(f.column, "since") << c.since;
    // Only the beginning is compared, since some of the messages go on with dates that change from
    // run to run.
    EXPECT_EQ(f.message.rfind(c.why, 0), 0u) << f.message;
  }
  // on the day of the last move it is accepted, and the card's stamp changes
  std::string by = Add("Олег", "manager");
  EXPECT_TRUE(s.SaveMoved(ctx, s.PersonStamp(ctx, id), id, "Ира", "waiter", Move{weekAgo, "", by}));
  db::Rows moves = pool->Query(ctx, "moves", "select was_role, role, moved_on::text, moved_by from staff.moves_of($1::uuid)",
                               {id});
  // Both moves hold from the same day, weekAgo, and the one written later comes first.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves.Text(0, 0), "bartender");
  EXPECT_EQ(moves.Text(0, 1), "waiter");
  EXPECT_EQ(moves.Text(0, 3), "Олег");
  EXPECT_EQ(moves.Text(1, 1), "bartender");  // the position taken is the next move's position left
  EXPECT_EQ(moves.Text(1, 3), "");
  EXPECT_EQ(One("select staff.moved_on($1::uuid)::text", {id}), weekAgo);

  // the position of a day: before the first move, between moves, on and after the last
  Run("update staff.role_moves set moved_on = moved_on - 1 where person_id = $1::uuid and was_role = 'waiter'", {id});
  // With today as T, the moves now lie on T-8 (waiter to bartender) and T-7 (bartender to waiter).
  // T-30 and T-15 come before both, so the answer is the position first left, waiter. T-8 gives
  // bartender, because the day of a move already belongs to the new position, and T-7 gives waiter
  // again.
  EXPECT_EQ(One("select staff.role_on($1::uuid, $2::date - 30)", {id, today}), "waiter");
  EXPECT_EQ(One("select staff.role_on($1::uuid, $2::date - 8)", {id, weekAgo}), "waiter");
  EXPECT_EQ(One("select staff.role_on($1::uuid, $2::date - 1)", {id, weekAgo}), "bartender");
  EXPECT_EQ(One("select staff.role_on($1::uuid, $2::date)", {id, weekAgo}), "waiter");
  EXPECT_EQ(One("select coalesce(staff.role_on(gen_random_uuid(), current_date), 'null')"), "null");

  // two changes in one transaction keep one move: the position left first
  std::string other = Add("Пётр", "cook");
  db::Tx tx(*pool, ctx);
  s.saveMoved(tx, "", other, "Пётр", "bartender", {});
  s.saveMoved(tx, "", other, "Пётр", "waiter", {});
  tx.Commit();
  // Two kept moves would read as two joined words here; a single "cook" shows that the step
  // through bartender left no row of its own.
  EXPECT_EQ(One("select string_agg(was_role, ',') from staff.role_moves where person_id = $1::uuid", {other}), "cook");
  EXPECT_EQ(One("select role from staff.people where id = $1::uuid", {other}), "waiter");

  // A person who has left cannot be saved even with the same name and role, where an active one
  // would simply get false.
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {other});
  EXPECT_EQ(FailureOf([&] { s.SavePerson(ctx, "", other, "Пётр", "waiter"); }).message,
            "Этого человека нет в «Людях»: править некого.");
}

TEST_F(People, LastManagerStays) {
  std::string first = Add("Мария", "manager");
  // The password matters from here on: the rule looks at managers who can enter the office, not
  // just at the position.
  Run("update staff.people set password_hash = 'x' where id = $1::uuid", {first});
  Failed f = FailureOf([&] { s.SavePerson(ctx, "", first, "Мария", "bartender"); });
  EXPECT_EQ(f.message, "Мария — единственный управляющий: сначала назначьте управляющим другого человека.");
  EXPECT_EQ(f.detail, "last_manager");
  // FailureOf gives back the fields of a failure, while lastManager needs the exception itself, so
  // the same refusal is raised once more.
  try {
    s.SavePerson(ctx, "", first, "Мария", "bartender");
  } catch (const std::exception& e) {
    EXPECT_TRUE(lastManager(e));
  }
  // A second manager without a password does not free the first. The refusal stays but its words
  // change, and only the password set below lets the save through.
  std::string second = Add("Нина", "manager");
  f = FailureOf([&] { s.SavePerson(ctx, "", first, "Мария", "bartender"); });
  EXPECT_EQ(f.message,
            "Мария — единственный управляющий с паролем офиса: сначала выдайте пароль другому управляющему.");
  Run("update staff.people set password_hash = 'y' where id = $1::uuid", {second});
  // The empty stamp goes to the database as null, and the save passes without a comparison of
  // stamps.
  EXPECT_TRUE(s.SavePerson(ctx, "", first, "Мария", "bartender"));
  // An exception that carries no database error is simply not this refusal.
  EXPECT_FALSE(lastManager(std::runtime_error("other")));
}

TEST_F(People, PersonalShifts) {
  std::string cook = Add("Кира", "cook"), boss = Add("Лев", "manager"), senior = Add("Сева", "bar_manager");
  // entered at two tills before opening the shift
  std::string till1 = s.Enter(ctx, cook, "till", false), till2 = s.Enter(ctx, cook, "till", false);
  // The entry is valid before any shift is open; only its shift is empty.
  EXPECT_EQ(s.Entered(ctx, till1, "till")->ShiftID, "");
  std::string shift = s.OpenShift(ctx, cook);
  std::string opened = One("select opened_at::text from staff.shifts where id = $1::uuid", {shift});
  // A second opening returns the same key and, as the next check shows, leaves the opening time
  // alone.
  EXPECT_EQ(s.OpenShift(ctx, cook), shift);
  EXPECT_EQ(One("select opened_at::text from staff.shifts where id = $1::uuid", {shift}), opened);
  // Both entries were made before the shift, yet each now reports it, so the shift is found
  // through the person and not fixed at entry.
  EXPECT_EQ(s.Entered(ctx, till1, "till")->ShiftID, shift);
  EXPECT_EQ(s.Entered(ctx, till2, "till")->ShiftID, shift);
  auto working = s.Working(ctx);
  ASSERT_EQ(working.size(), 1u);
  EXPECT_EQ(working[0].ShiftID, shift);
  EXPECT_EQ(working[0].PersonID, cook);
  EXPECT_EQ(working[0].Called(), "повар");
  EXPECT_EQ(working[0].Since.size(), 5u);  // today: the time alone

  // another closes it with a senior's digits: both tills ask for digits again
  s.CloseShift(ctx, shift, boss, senior);
  // Each comparison gives "t" only when its column holds the expected person, so "t,t" proves both
  // were written and not swapped.
  EXPECT_EQ(One("select concat_ws(',', closed_by::text = $2, close_allowed_by::text = $3) from staff.shifts "
                "where id = $1::uuid",
                {shift, boss, senior}),
            "t,t");
  EXPECT_FALSE(s.Entered(ctx, till1, "till"));
  EXPECT_FALSE(s.Entered(ctx, till2, "till"));
  EXPECT_EQ(One("select count(*) from staff.entries where closed_at is null"), "0");
  // closing one's own: nobody else is written; a new shift is a new key
  std::string next = s.OpenShift(ctx, cook);
  EXPECT_NE(next, shift);
  s.CloseShift(ctx, next, cook, "");
  EXPECT_EQ(One("select coalesce(closed_by::text, 'null') from staff.shifts where id = $1::uuid", {next}), "null");

  // a shift opened yesterday shows its day; a forgotten one closes at its opening or now
  std::string old = s.OpenShift(ctx, boss);
  Run("update staff.shifts set opened_at = now() - interval '1 day' where id = $1::uuid", {old});
  // For another day the text is day, month and time, for example "05.11 18:30", instead of the
  // five characters of a shift opened today.
  EXPECT_TRUE(std::regex_match(s.Working(ctx)[0].Since, std::regex(R"(\d\d\.\d\d \d\d:\d\d)")));
  Run("select staff.close_shift_at($1::uuid, now() - interval '2 days', $2::uuid)", {old, boss});
  // The shift opened 1 day ago and the asked closing was 2 days ago, so the closing is raised to
  // the opening and the shift lasts zero time. The closer is its owner, so closed_by stays null.
  EXPECT_EQ(One("select closed_at = opened_at and closed_by is null from staff.shifts where id = $1::uuid", {old}), "t");
  std::string late = s.OpenShift(ctx, boss);
  Run("select staff.close_shift_at($1::uuid, now() + interval '2 days', $2::uuid)", {late, cook});
  // Here the asked time is 2 days ahead and is lowered to the present; the closer is someone else
  // and is written down.
  EXPECT_EQ(One("select closed_at <= now() and closed_by::text = $2 from staff.shifts where id = $1::uuid", {late, cook}),
            "t");
  // A key that belongs to nobody fails with a state other than ZB001, so it is not a refusal to
  // show at a field.
  EXPECT_EQ(FailureOf([&] { s.OpenShift(ctx, "00000000-0000-0000-0000-000000000009"); }).state, "P0002");
}

}  // namespace
}  // namespace tarn::staff
