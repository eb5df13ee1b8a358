// Entries, digits and passwords: what is stored, how entries fall asleep, who gets in.
#include <thread>

#include "platform/base/text.h"
#include "platform/door/print.h"
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Entries = Bar;

// The rounds of a stored print, or -1 when it is not a PBKDF2 print of our form.
int RoundsOf(const std::string& print) {
  // The lengths follow from unpadded base64: 22 characters hold a 16-byte salt and 43 hold a
  // 32-byte hash. regex_match needs the whole text to fit, so anything added before or after gives
  // -1.
  std::smatch m;
  if (!std::regex_match(print, m, std::regex(R"(pbkdf2-sha256\$(\d+)\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
    return -1;
  return std::stoi(m[1]);
}

// Reads the tables directly, because the service's own answers would not show how a secret is
// stored.
TEST_F(Entries, SecretsAreStoredAsPrintsOnly) {
  std::string id = WithPin("Ася", "manager", "4821");
  EXPECT_EQ(s.SetPassword(ctx, id, "квас1987квас", ""), "");
  db::Rows r = pool->Query(ctx, "prints", "select pin_hash, password_hash from staff.people where id = $1::uuid", {id});
  std::string pin = r.Text(0, 0), password = r.Text(0, 1);
  EXPECT_EQ(RoundsOf(pin), 50000) << pin;
  EXPECT_EQ(RoundsOf(password), 600000) << password;
  EXPECT_TRUE(door::Fits(pin, "4821"));
  EXPECT_TRUE(door::Fits(password, "квас1987квас"));
  // The whole row is turned into text, so a plain secret would be found in any column, including
  // ones added later.
  EXPECT_EQ(One("select count(*) from staff.people where row(people.*)::text like '%4821%' "
                "or row(people.*)::text like '%квас%'"),
            "0");

  std::string key = s.Enter(ctx, id, "office", false);
  EXPECT_EQ(One("select key_print from staff.entries"), door::KeyPrint(key));
  // Searching by the key itself must find nothing: the column holds the print, not what the
  // browser carries.
  EXPECT_EQ(One("select count(*) from staff.entries where key_print = $1", {key}), "0");
  // Case and outer blanks are ignored in the name, while the next line shows that one changed
  // letter case in the password is enough to refuse it.
  EXPECT_EQ(s.PasswordOwner(ctx, " АСЯ ", "квас1987квас"), id);
  EXPECT_EQ(s.PasswordOwner(ctx, "Ася", "квас1987кваС"), "");
  EXPECT_EQ(s.PasswordOwner(ctx, "Никто", "квас1987квас"), "");
  EXPECT_EQ(s.PasswordPrint(ctx, "ася").second, password);
}

TEST_F(Entries, GivingDigits) {
  std::string ann = WithPin("Аня", "bartender", "1234"), bob = Add("Боря", "cook");
  struct Case {
    const char* typed;
    // The fourth case is four full-width digits: digits to Unicode, but not the ASCII ones a pad
    // sends. Outer blanks are trimmed, an inner one is not. Four refusals in a row do not bring
    // "boss" near a pause, since form is checked before a try is taken.
    bool refused;
  } cases[] = {{"12 34", true}, {"123", true}, {"12345", true}, {"\uff11\uff12\uff13\uff14", true}, {" 5678 ", false}};
  for (const auto& c : cases) {
    std::string why = s.SetPin(ctx, bob, c.typed, "boss");
    EXPECT_EQ(why, c.refused ? "Цифры для кассы — ровно четыре, и только цифры: 1234." : "") << c.typed;
  }
  EXPECT_EQ(s.PinOwner(ctx, "5678"), bob);
  EXPECT_EQ(s.PinOwner(ctx, "1234"), ann);
  EXPECT_EQ(s.PinOwner(ctx, "0000"), "");
  // Badly formed digits belong to nobody and are answered without reading the prints.
  EXPECT_EQ(s.PinOwner(ctx, "12a4"), "");

  // one's own digits again are accepted, and they end the till and kitchen entries (not the office)
  Run("insert into staff.grants (role, right_code) values ('bartender', 'kitchen')");
  // The grant above is needed for the kitchen entry: without that right Enter throws.
  std::string till = s.Enter(ctx, ann, "till", false), kitchen = s.Enter(ctx, ann, "kitchen", false),
              office = s.Enter(ctx, ann, "office", false);
  std::string shift = s.OpenShift(ctx, ann);
  EXPECT_EQ(s.SetPin(ctx, ann, "1234", "boss"), "");
  EXPECT_FALSE(s.Entered(ctx, till, "till"));
  EXPECT_FALSE(s.Entered(ctx, kitchen, "kitchen"));
  EXPECT_TRUE(s.Entered(ctx, office, "office"));
  // New digits close entries, not the working shift, which goes on until it is closed itself.
  EXPECT_EQ(One("select staff.shift_is_open($1::uuid)", {shift}), "t");

  EXPECT_EQ(s.SetPin(ctx, bob, "1234", "boss"),
            "Такие цифры уже у другого. Дайте другие: по одинаковым касса не разберёт, кто за стойкой.");
  EXPECT_EQ(s.PinOwner(ctx, "5678"), bob);  // nothing changed

  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {bob});
  // The digits are free and well formed, so it is the database that refuses, by throwing; SetPin
  // returns text for its own refusals.
  EXPECT_EQ(FailureOf([&] { s.SetPin(ctx, bob, "9999", "boss"); }).message,
            "Этого человека нет в списке: цифры выдавать некому.");
  // A malformed ID is an error of the calling program, so it is checked through `what` and not
  // through a message for people.
  EXPECT_EQ(FailureOf([&] { s.SetPin(ctx, "bob", "9999", "boss"); }).what, "set pin: \"bob\" is not a person");
}

// Digits refused as already in use tell the giver somebody has them: they count as wrong tries
// of the giver, so the card cannot be used to search the PINs.
TEST_F(Entries, DigitsInUseCountAsTries) {
  WithPin("Аня", "bartender", "1234");
  std::string bob = Add("Боря", "cook");
  // Only the start of the text is compared: rfind with position 0 returns 0 just when the answer
  // begins with these words.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.SetPin(ctx, bob, "1234", "boss").rfind("Такие цифры уже у другого.", 0), 0u);
  // The fifth miss is still tested and counted, and its own answer already announces the pause.
  EXPECT_EQ(s.SetPin(ctx, bob, "1234", "boss"), "Пять неверных попыток: офис не выдаёт цифры минуту.");
  // The digits 7777 are free, yet they are refused unseen while the pause lasts. The clock `now`
  // has not moved, and the full minute reads as 61 seconds.
  EXPECT_EQ(s.SetPin(ctx, bob, "7777", "boss"), "Офис не выдаёт цифры ещё 61 с.: было пять неверных попыток.");
  EXPECT_EQ(s.SetPin(ctx, bob, "7777", "another"), "");  // another giver has a counter of their own
  // Exactly one minute is enough to open the door again, although the text said 61.
  now += std::chrono::minutes(1);
  EXPECT_EQ(s.SetPin(ctx, bob, "7778", "boss"), "");
}

TEST_F(Entries, Silence) {
  std::string id = Add("Ася", "bartender");
  // Silence is reckoned by the database's clock, so moving `now` would change nothing; the entry's
  // last touch is pushed back instead.
  auto age = [&](const std::string& key, const char* interval) {
    Run("update staff.entries set touched_at = now() - $2::interval where key_print = $1",
        {door::KeyPrint(key), interval});
  };
  // an office entry away from the till sleeps after 30 minutes; a look does not move the clock
  std::string office = s.Enter(ctx, id, "office", false);
  age(office, "29 minutes");
  auto w = s.Looked(ctx, office, "office");
  ASSERT_TRUE(w);
  // An entry away from the till has no countdown to show: Quiet is 0 although the 30-minute limit
  // holds.
  EXPECT_EQ(w->Quiet, 0);
  EXPECT_EQ(w->Name, "Ася");
  EXPECT_FALSE(w->AtTill);
  // Had Looked counted as a press, the touch would now be seconds old and this would read "f".
  EXPECT_EQ(One("select (now() - touched_at) > interval '28 minutes' from staff.entries"), "t");
  // The limit itself is already too late: 29 minutes is awake, 30 is asleep.
  age(office, "30 minutes");
  EXPECT_FALSE(s.Entered(ctx, office, "office"));
  EXPECT_FALSE(s.Entered(ctx, office, "office"));  // closed for good
  EXPECT_EQ(One("select count(*) from staff.entries where closed_at is not null"), "1");

  // the till: its minutes, seconds left at least 1; 0 minutes never
  std::string till = s.Enter(ctx, id, "till", true);
  // With the default of 5 minutes, 300 - 240 leaves 60 seconds.
  age(till, "4 minutes");
  EXPECT_EQ(s.Looked(ctx, till, "till")->Quiet, 60);
  // Half a second is left and is shown as 1, because 0 already means that the entry does not fall
  // asleep.
  age(till, "4 minutes 59.5 seconds");
  EXPECT_EQ(s.Looked(ctx, till, "till")->Quiet, 1);
  EXPECT_EQ(s.Entered(ctx, till, "till")->Quiet, 300);  // a press starts the minutes again
  s.SetIdleMinutes(ctx, "0");
  age(till, "10 hours");
  EXPECT_EQ(s.Entered(ctx, till, "till")->Quiet, 0);

  // an office entry made on a till: the till's minutes, at most 30; 30 when they are 0
  std::string atTill = s.Enter(ctx, id, "office", true);
  // The idle minutes are still 0 here, so the limit is 30 minutes: 1800 - 1770 leaves 30 seconds.
  age(atTill, "29 minutes 30 seconds");
  EXPECT_EQ(s.Looked(ctx, atTill, "office")->Quiet, 30);
  age(atTill, "30 minutes");
  EXPECT_FALSE(s.Looked(ctx, atTill, "office"));
  // 45 is over the cap for an office entry, so a fresh one starts with 30 minutes, that is 1800
  // seconds.
  s.SetIdleMinutes(ctx, "45");
  atTill = s.Enter(ctx, id, "office", true);
  EXPECT_EQ(s.Looked(ctx, atTill, "office")->Quiet, 1800);
  age(atTill, "31 minutes");
  EXPECT_FALSE(s.Looked(ctx, atTill, "office"));

  // a key of another door, an empty key and a person let go open nothing
  std::string other = s.Enter(ctx, id, "till", false);
  EXPECT_FALSE(s.Entered(ctx, other, "office"));
  EXPECT_FALSE(s.Entered(ctx, "", "till"));
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {id});
  // The same key would have opened the till before the update; letting a person go shuts entries
  // already made.
  EXPECT_FALSE(s.Entered(ctx, other, "till"));
  EXPECT_EQ(FailureOf([&] { s.Enter(ctx, id, "till", false); }).state, "P0002");
}

TEST_F(Entries, KeyOwnerAndExit) {
  std::string id = Add("Ася", "bartender");
  std::string key = s.Enter(ctx, id, "till", false);
  s.Exit(ctx, key);
  EXPECT_FALSE(s.Entered(ctx, key, "till"));
  // Ten minutes is past the till's default 5, so the entry is both closed and long silent, and its
  // owner is still named.
  Run("update staff.entries set touched_at = now() - interval '10 minutes'");
  EXPECT_EQ(s.KeyOwner(ctx, key, "till")->Name, "Ася");
  EXPECT_FALSE(s.KeyOwner(ctx, key, "office"));
  // Both times are moved back, so that neither a recent opening nor a recent touch keeps the owner
  // known.
  Run("update staff.entries set opened_at = now() - interval '14 hours', touched_at = now() - interval '13 hours'");
  EXPECT_FALSE(s.KeyOwner(ctx, key, "till"));
}

TEST_F(Entries, Passwords) {
  struct Case {
    std::string password;
    const char* why;
  } cases[] = {
      {"кваc1", "Пароль — не короче 6 знаков: «квас1987»."},
      {std::string(200 / 2, 'x') + std::string(100, 'y'), ""},
      {[] {
         // 200 characters in 400 bytes: this case fails if the length is ever counted in bytes.
         std::string s;
         for (int i = 0; i < 200; ++i) s += "ж";
         return s;
       }(),
       ""},
      {std::string(201, 'x'), "Пароль длиннее двухсот знаков: такой не набрать без ошибки."},
      {"кваc12", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(passwordWhy(c.password), c.why) << c.password;
  // The pattern leaves out l, o, 0 and 1 and fixes the length at ten, matching the alphabet in
  // madeUp.
  EXPECT_TRUE(std::regex_match(madeUp(), std::regex("[a-km-np-z2-9]{10}")));

  std::string boss = Add("Лев", "manager"), other = Add("Ася", "accountant");
  // The manager has two entries, so the test can tell the one that is kept from the one that is
  // closed.
  std::string mine = s.Enter(ctx, boss, "office", false), mine2 = s.Enter(ctx, boss, "office", false),
              hers = s.Enter(ctx, other, "office", false);
  EXPECT_EQ(s.SetPassword(ctx, other, "кв", mine), "Пароль — не короче 6 знаков: «квас1987».");
  // The kept key belongs to the manager, so it does not save the entry of the person whose
  // password changed.
  EXPECT_EQ(s.SetPassword(ctx, other, "пароль-ей", mine), "");
  EXPECT_FALSE(s.Entered(ctx, hers, "office"));
  EXPECT_EQ(s.SetPassword(ctx, boss, "пароль-мне", mine), "");  // one's own entry stays
  EXPECT_TRUE(s.Entered(ctx, mine, "office"));
  EXPECT_FALSE(s.Entered(ctx, mine2, "office"));
  EXPECT_EQ(s.PasswordOwner(ctx, "лев", "пароль-мне"), boss);
  EXPECT_EQ(FailureOf([&] { s.SetPassword(ctx, "x", "пароль-мне", ""); }).what, "set password: \"x\" is not a person");
}

TEST_F(Entries, FirstPasswordOfANewOffice) {
  ASSERT_TRUE(s.OfficeIsNew(ctx));
  // The fields are the code, whether the person is at the machine itself, and the host under which
  // tries are counted.
  Proof away{"", false, "10.0.0.5"};
  // These two refusals give their tries back. If they did not, the count below would reach five
  // too early.
  EXPECT_EQ(s.FirstPassword(ctx, "  ", "пароль-мой", "пароль-мой", away).Why,
            "Напишите своё имя — так вас будут звать в «Людях».");
  EXPECT_EQ(s.FirstPassword(ctx, "Лев", "пароль-мой", "пароль-иной", away).Why,
            "Пароли не совпали: наберите один и тот же дважды.");
  // away from the machine, the one-time code of the log is needed; wrong codes count as tries
  std::string code = s.SetupCode(ctx);
  ASSERT_EQ(code.size(), 10u);
  EXPECT_EQ(s.SetupCode(ctx), "");  // a later start mints none: the logged code stays the one
  away.Code = "abcdefghij";
  // The first miss that counts: the form is in order and the code alone is wrong.
  FirstGiven g = s.FirstPassword(ctx, "Лев", "пароль-мой", "пароль-мой", away);
  EXPECT_EQ(g.Why, "Код первого входа не подходит: программа пишет его в свой журнал, когда запускается с новым офисом.");
  EXPECT_TRUE(s.OfficeIsNew(ctx));
  // Four more misses, put straight into the counter under the key FirstPassword builds from the
  // host, make five and start the pause.
  for (int i = 0; i < 4; ++i) tries.Take("office 10.0.0.5"), tries.Missed("office 10.0.0.5");
  away.Code = code;
  // The right code is refused as well, because during the pause nothing is looked at.
  EXPECT_EQ(s.FirstPassword(ctx, "Лев", "пароль-мой", "пароль-мой", away).Why,
            "Офис не принимает пароль ещё 61 с.: было пять неверных попыток.");
  now += std::chrono::minutes(1);
  // Blanks around a copied code are trimmed before its print is made.
  away.Code = " " + code + " ";
  g = s.FirstPassword(ctx, "Лев", "пароль-мой", "пароль-мой", away);
  ASSERT_EQ(g.Why, "");
  EXPECT_FALSE(s.OfficeIsNew(ctx));
  EXPECT_EQ(One("select role from staff.people where id = $1::uuid", {g.PersonID}), "manager");
  EXPECT_EQ(One("select count(*) from staff.setup_code"), "0");
  EXPECT_EQ(s.SetupCode(ctx), "");  // nothing to mint once somebody enters

  // Being at the machine spares the code, but not the rule that the office must be new. This
  // refusal is thrown, not returned in Why.
  Failed f = FailureOf([&] { s.FirstPassword(ctx, "Ася", "пароль-мой", "пароль-мой", Proof{"", true, ""}); });
  EXPECT_EQ(f.message, "В офис уже входят: пароль выдаёт тот, кто вошёл, на «Людях».");
  EXPECT_EQ(f.what.rfind("first password: ", 0), 0u);
}

// Two programs starting at once on a new office: one code is written to a log, and it works.
TEST_F(Entries, OneSetupCodeForStartsAtOnce) {
  // The vector has its full size before the threads start, so each thread writes to its own
  // element and none is moved meanwhile.
  std::vector<std::string> codes(6);
  std::vector<std::thread> starts;
  for (auto& code : codes)
    starts.emplace_back([&] {
      // Each start gets its own context, as a separate program would have.
      db::Ctx own;
      code = s.SetupCode(own);
    });
  // The codes may be read only after all threads have ended.
  for (auto& t : starts) t.join();
  std::vector<std::string> logged;
  for (const auto& c : codes)
    if (!c.empty()) logged.push_back(c);
  // The starts that lost get an empty text, so exactly one code remains, whichever start won.
  ASSERT_EQ(logged.size(), 1u) << Join(codes, ",");
  FirstGiven g = s.FirstPassword(ctx, "Лев", "пароль-мой", "пароль-мой", Proof{logged[0], false, "10.0.0.5"});
  EXPECT_EQ(g.Why, "");
  EXPECT_FALSE(s.OfficeIsNew(ctx));
}

TEST_F(Entries, FirstPasswordMakesAKnownNameManager) {
  std::string cook = Add("Кира", "cook");
  // The name differs in case and blanks, yet the existing person is used and no second one is
  // added.
  FirstGiven g = s.FirstPassword(ctx, " кира ", "пароль-мой", "пароль-мой", Proof{"", true, ""});  // at the machine
  ASSERT_EQ(g.Why, "");
  EXPECT_EQ(g.PersonID, cook);
  // The subquery must give a single row, so this also checks that the change of position was
  // recorded once.
  EXPECT_EQ(One("select role || ',' || (select was_role from staff.role_moves) from staff.people where id = $1::uuid",
                {cook}),
            "manager,cook");
}

TEST_F(Entries, NewPasswordFromTheCommandLine) {
  // The office is still new, so the blank name is refused by FirstPassword, and NewPassword turns
  // the returned text into an error.
  EXPECT_EQ(FailureOf([&] { s.NewPassword(ctx, "   "); }).what, "Напишите своё имя — так вас будут звать в «Людях».");
  std::string first = s.NewPassword(ctx, "  Лев ");
  std::string boss = s.PasswordOwner(ctx, "Лев", first);
  ASSERT_FALSE(boss.empty());
  // Somebody enters the office by now, so an unknown name is an error and no longer creates a
  // person.
  EXPECT_EQ(FailureOf([&] { s.NewPassword(ctx, " Никто "); }).what, "в «Людях» нет человека по имени \"Никто\"");
  std::string second = s.NewPassword(ctx, "ЛЕВ");
  EXPECT_NE(second, first);
  // A new password replaces the old one, which stops working at once.
  EXPECT_EQ(s.PasswordOwner(ctx, "Лев", first), "");
  EXPECT_EQ(s.PasswordOwner(ctx, "Лев", second), boss);
}

TEST_F(Entries, IdleMinutes) {
  EXPECT_EQ(s.IdleMinutes(ctx), "5");
  // 0 and 240 are the two ends of the accepted range; blanks around the number are dropped before
  // it is stored.
  for (const char* ok : {"0", "240", " 17 "}) {
    s.SetIdleMinutes(ctx, ok);
    EXPECT_EQ(s.IdleMinutes(ctx), std::string(std::regex_replace(ok, std::regex(" "), ""))) << ok;
  }
  struct Case {
    const char* typed;
    const char* why;
  } cases[] = {
      {"241", "Минут тишины не больше 240: дольше — это и есть ноль, только незаметный."},
      {"-1", "Минуты пишут целым числом: 5. Ноль — касса не спрашивает сама."},
      {"1.5", "Минуты пишут целым числом: 5. Ноль — касса не спрашивает сама."},
      {"", "Минуты пишут целым числом: 5. Ноль — касса не спрашивает сама."},
      {"9999999999", "Минуты пишут целым числом: 5. Ноль — касса не спрашивает сама."},
  };
  for (const auto& c : cases) {
    Failed f = FailureOf([&] { s.SetIdleMinutes(ctx, c.typed); });
    EXPECT_EQ(f.message, c.why) << c.typed;
    EXPECT_EQ(f.state, "ZB001");
  }
  // Without the settings row, reading falls back to 5, but saving has nowhere to write and must
  // say so.
  Run("delete from staff.till_entry");
  EXPECT_EQ(s.IdleMinutes(ctx), "5");
  EXPECT_EQ(FailureOf([&] { s.SetIdleMinutes(ctx, "5"); }).message, "Минуты тишины негде сохранить: позовите администратора.");
}

}  // namespace
}  // namespace tarn::staff

namespace tarn::staff {
namespace {

// Two managers giving the same digits to two people at once: one of them is refused.
TEST_F(Entries, SameDigitsAtOnce) {
  // The two givers have separate counters of tries, so what decides here is the lock in SetPin and
  // not a pause.
  std::string a = Add("Аня", "bartender"), b = Add("Боря", "cook");
  std::string whyA, whyB;
  std::thread ta([&] { whyA = s.SetPin(ctx, a, "4242", "first"); });
  std::thread tb([&] { whyB = s.SetPin(ctx, b, "4242", "second"); });
  ta.join();
  tb.join();
  // Which of the two wins is left to chance, so the test counts the empty answers instead of
  // naming the winner.
  EXPECT_EQ((whyA.empty() ? 1 : 0) + (whyB.empty() ? 1 : 0), 1) << whyA << " / " << whyB;
  EXPECT_EQ(One("select count(*) from staff.people where pin_hash is not null"), "1");
}

}  // namespace
}  // namespace tarn::staff
