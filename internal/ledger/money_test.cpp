/*
 * Drives the ledger's SQL functions and checks what they leave in the books: the postings, the
 * words, the exact refusals and the entry id a repeated call gives back. The article test runs in
 * a database it opens itself, while the money and gap tests go through the helpers of booktest.
 * Those tests make fresh keys with Key() for the documents they record, and find what was written
 * by the kind and key of its source. Inside a test the order of calls matters, because later calls
 * cancel, correct or pay off what earlier ones recorded.
 */
#include <gtest/gtest.h>

#include "ledger/book_testing.h"

namespace tarn::ledger {
namespace {

using namespace booktest;

// Builds a name of n Cyrillic letters. Each takes two bytes in UTF-8, so Letters(60) is 120 bytes
// long, and it would be refused if the limit of 60 were counted in bytes instead of characters.
std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "ы";
  return s;
}

// Articles change the chart, so they are edited in a database of their own.
TEST(Articles, NamesAndTheList) {
  // The stock area's migrations go in together with the ledger's own, and the database starts with
  // the seeded articles that the refusals below run into.
  auto pool = db::Pool::Open(dbtest::MigratedDatabase({stock::Area(), Area()}));
  auto one = [&](const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); };
  // Both lambdas are bound to this test's pool. Calling the shared One or Refused here instead
  // would bypass the database made for the article edits.
  auto refused = [&](const std::string& sql, const db::Args& args) { return RefusedOn(*pool, sql, args); };

  // Spaces at the ends are cut and a run of them inside becomes one. The no-break space U+00A0
  // counts as a space too, so the five characters between the two words shrink to a single space.
  EXPECT_EQ(one("select ledger.add_article($1)", {"  Музыка \u00a0  живая "}), "Музыка живая");
  // The code article_14 is given by the database, not by the caller. The rest of the test relies
  // on it, so another addition placed before this one would shift the number.
  EXPECT_EQ(one("select account || ' ' || title from ledger.articles() where account = 'article_14'"),
            "article_14 Музыка живая");
  EXPECT_EQ(one("select kind from ledger.accounts where code = 'article_14'"), "expense");

  // One refused edit. The name under test travels as a bound argument, and what labels the case in
  // a failure report.
  struct Case {
    std::string what, sql;
    db::Args args;
    std::string message;
  };
  // Names are compared without regard to case, and the message shows the stored spelling: typing
  // "аренда" is answered with «Аренда». A name held by an account that is not an article gets a
  // different message from one held by an article. A name of plain and no-break spaces counts as
  // empty, and 61 letters is the first length over the limit.
  const Case refusals[] = {
      {"a seeded article in small letters", "select ledger.add_article($1)", {"аренда"}, "Статья «Аренда» уже есть."},
      {"an account of the program", "select ledger.add_article($1)", {"выручка"},
       "Имя «Выручка» уже занято в учёте программы — назовите статью иначе."},
      {"nothing but spaces", "select ledger.add_article($1)", {" \u00a0 "},
       "Впишите, как называется статья, например «Музыка»."},
      {"61 letters", "select ledger.add_article($1)", {Letters(61)},
       "Имя статьи — не длиннее 60 знаков."},
      {"renaming to another article's name", "select ledger.rename_article($1, $2)", {"taxi", "Уборка"},
       "Статья «Уборка» уже есть."},
  };
  // These are refusals meant for the person at the form: state ZB001, a message ready to show, and
  // the column naming the field it concerns.
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    Refusal r = refused(c.sql, c.args);
    EXPECT_EQ(r.state, "ZB001");
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.column, "title");
  }
  // The longest name allowed, one letter short of the refused case above. It becomes the second
  // article of this test.
  EXPECT_EQ(one("select ledger.add_article($1)", {Letters(60)}), Letters(60));
  // An article may be renamed to its own name in another case, so the check for duplicates has to
  // leave out the article being renamed.
  EXPECT_EQ(one("select ledger.rename_article('rent', 'АРЕНДА')"), "АРЕНДА");
  // This shorter name is the one the removal checks below look for.
  EXPECT_EQ(one("select ledger.rename_article('article_14', 'Музыка')"), "Музыка");

  // removed: out of the list, in the whole list, and still written on
  EXPECT_EQ(one("select ledger.set_article_removed('article_14', true)"), "Музыка");
  EXPECT_EQ(one("select count(*)::text from ledger.articles() where account = 'article_14'"), "0");
  EXPECT_EQ(one("select removed::text from ledger.all_articles() where account = 'article_14'"), "true");
  // A removed article keeps its name taken, again regardless of case, and the message points to
  // bringing it back instead of adding a second one.
  EXPECT_EQ(refused("select ledger.add_article($1)", {"МУЗЫКА"}).message,
            "Статья «Музыка» уже есть среди убранных — верните её.");
  std::string move = one("select gen_random_uuid()::text");
  // Removal hides an article from the list of choices only. A cash move and a receipt naming it
  // are still recorded, so each returns an entry id and not an empty text.
  EXPECT_NE(one("select ledger.record_cash_move($1::uuid, 'out', 300, 'диджей', null, 'article_14')::text", {move}), "");
  std::string note = one("select gen_random_uuid()::text");
  EXPECT_NE(one("select ledger.record_receipt($1::uuid, gen_random_uuid(), 500, null, '', array['article_14'],"
                " array[100])::text",
                {note}),
            "");
  EXPECT_EQ(one("select ledger.set_article_removed('article_14', false)"), "Музыка");
  // The 60-letter article took article_15, directly after article_14, so the refused additions
  // between them used up no number.
  EXPECT_EQ(one("select string_agg(account, ' ') from ledger.articles() where account like 'article_%'"),
            "article_14 article_15");

  // Both codes exist in the chart of accounts but are not articles. They get the same answer as a
  // code that does not exist, so accounts of the program cannot be renamed or removed through the
  // article functions.
  for (const auto& [sql, args] : std::vector<std::pair<std::string, db::Args>>{
           {"select ledger.rename_article($1, 'Новое')", {"cash"}},
           {"select ledger.set_article_removed($1, true)", {"revenue"}}}) {
    Refusal r = refused(sql, args);
    EXPECT_EQ(r.state, "ZB001") << sql;
    EXPECT_EQ(r.message, "Такой статьи нет — обновите страницу.") << sql;
  }
  // A null flag is a mistake of the calling code, not of the person typing, so it is refused with
  // 22023 and not with ZB001.
  EXPECT_EQ(refused("select ledger.set_article_removed('taxi', null)", {}).state, "22023");
}

// Each money writer's postings and words; every call is made twice and the second writes nothing.
TEST(Money, PostingsOfEachWriter) {
  // These stand for parties outside the ledger: the tests pass bare keys and record no person,
  // supplier or bank account first.
  std::string person = Key(), supplier = Key(), account = Key();
  // One writer call with what it should leave. The kind is the source kind of the entry and does
  // not follow the function's name: an advance, its cancellation, a salary and a recount are all
  // filed as safe_order.
  struct Case {
    std::string what, sql, kind;
    db::Args args;      // $1 is the source key
    std::string doc;    // the document the postings should carry
    // Postings are written as account and signed amount, sorted by account, and add up to zero.
    // The mark =doc follows a posting that carries the document in doc: the courier's 2000.00 on
    // suppliers has it, the -2000.00 on cash does not.
    std::string postings, words;
  };
  // The keys are made ahead of the table because rows share them: the fix names the taxi
  // withdrawal, the cancellation names the advance, and the bank naming is later taken back by its
  // own key.
  std::string taxi = Key(), courier = Key(), in = Key(), fix = Key(), advance = Key(), cancel = Key(), salary = Key(),
              transit = Key(), back = Key(), report = Key(), shortBy = Key(), over = Key(), nobody = Key(),
              recount = Key(), line = Key(), sort = Key(), income = Key(), incomeSort = Key(), own = Key(),
              ownSort = Key(), fee = Key(), loss = Key();
  // Rows run from top to bottom, and a row that corrects or takes back must stay below the one it
  // refers to. The advance report lists 300 of household and 500 to a supplier and returns 200 to
  // the safe, so 1000 leaves advances. A recount takes a shortage as a positive sum and a surplus
  // as a negative one. In the own transfer 400 of the 1000 predates the program, so 600 goes to
  // bank_transit and 400 to opening.
  const Case cases[] = {
      {"a withdrawal for a taxi", "select ledger.record_cash_move($1::uuid, 'out', 1500, 'домой', null, 'taxi')::text",
       "cash_move", {taxi}, "", "cash -1500.00; taxi 1500.00", "Изъятие из кассы: домой"},
      {"paid to a supplier's courier",
       "select ledger.record_cash_move($1::uuid, 'out', 2000, '', null, 'suppliers', $2::uuid)::text", "cash_move",
       {courier, supplier}, courier, "cash -2000.00; suppliers 2000.00 =doc", "Изъятие из кассы"},
      {"cash put in from nowhere known", "select ledger.record_cash_move($1::uuid, 'in', 500, '', null)::text",
       "cash_move", {in}, "", "cash 500.00; main_cash -500.00", "Внесение в кассу"},
      {"the taxi was a cleaning",
       "select ledger.record_cash_move_fix($1::uuid, $2::uuid, 1500, 'taxi', null, 'cleaning', null, 'ошиблись', null)::text",
       "cash_move_fix", {fix, taxi}, "", "cleaning 1500.00; taxi -1500.00", "Статья изъятия: Уборка: ошиблись"},
      {"money against a report", "select ledger.record_advance($1::uuid, $2::uuid, 3000, null, 'Под отчёт')::text",
       "safe_order", {advance, person}, "", "advances 3000.00; safe -3000.00", "Под отчёт"},
      {"the advance cancelled", "select ledger.record_safe_cancel($1::uuid, $2::uuid, null, 'Отмена')::text",
       "safe_order", {cancel, advance}, "", "advances -3000.00; safe 3000.00", "Отмена"},
      {"salary from the safe", "select ledger.record_salary_given($1::uuid, $2::uuid, 10000, null, 'Зарплата')::text",
       "safe_order", {salary, person}, "", "safe -10000.00; staff_pay 10000.00", "Зарплата"},
      {"cash to the bank", "select ledger.record_safe_out($1::uuid, 'cash_transit', 20000, null, 'В банк')::text",
       "safe_order", {transit}, "", "cash_transit 20000.00; safe -20000.00", "В банк"},
      {"cash drawn by card laid in", "select ledger.record_safe_in($1::uuid, 'cash_transit', 700, null, 'В сейф')::text",
       "safe_order", {back}, "", "cash_transit -700.00; safe 700.00", "В сейф"},
      {"an advance report",
       "select ledger.record_advance_report($1::uuid, $2::uuid, 200, array['household'], array[300], array[$3::uuid],"
       " array[500], null, 'Отчёт')::text",
       "advance_report", {report, person, supplier}, report,
       "advances -1000.00; household 300.00; safe 200.00; suppliers 500.00 =doc", "Отчёт"},
      {"the safe 250 short on a person",
       "select ledger.record_safe_recount($1::uuid, $2::uuid, $3::uuid, 250, null, 'Пересчёт')::text", "safe_order",
       {shortBy, recount, person}, recount, "cash_gaps 250.00 =doc; safe -250.00", "Пересчёт"},
      {"the safe 100 over", "select ledger.record_safe_recount($1::uuid, gen_random_uuid(), null, -100, null, 'Пересчёт')::text",
       "safe_order", {over}, "", "other_income -100.00; safe 100.00", "Пересчёт"},
      {"the safe short on nobody",
       "select ledger.record_safe_recount($1::uuid, gen_random_uuid(), null, 40, null, 'Пересчёт')::text", "safe_order",
       {nobody}, "", "cash_shortage 40.00; safe -40.00", "Пересчёт"},
      {"a statement line paid out", "select ledger.record_bank_line($1::uuid, $2::uuid, -31400, null, 'Выписка')::text",
       "bank_line", {line, account}, "", "bank -31400.00; bank_unsorted 31400.00", "Выписка"},
      {"the line named a payment to a supplier",
       "select ledger.record_bank_sort($1::uuid, $2::uuid, -31400, 'suppliers', $3::uuid, null, 'Оплата')::text",
       "bank_sort", {sort, line, supplier}, line, "bank_unsorted -31400.00; suppliers 31400.00 =doc", "Оплата"},
      {"the naming taken back", "select ledger.record_bank_unsort($1::uuid, null, 'Иначе')::text", "bank_unsort",
       {sort}, line, "bank_unsorted 31400.00; suppliers -31400.00 =doc", "Иначе"},
      {"an income named a prepayment",
       "select ledger.record_bank_sort($1::uuid, $2::uuid, 12000, 'prepayments', null, null, 'Предоплата')::text",
       "bank_sort", {incomeSort, income}, "", "bank_unsorted 12000.00; prepayments -12000.00", "Предоплата"},
      {"an own transfer partly before the program",
       "select ledger.record_bank_sort($1::uuid, $2::uuid, 1000, 'bank_transit', null, null, 'Перевод', 400)::text",
       "bank_sort", {ownSort, own}, "", "bank_transit -600.00; bank_unsorted 1000.00; opening -400.00", "Перевод"},
      {"the acquiring fee", "select ledger.record_card_fee($1::uuid, 150, null, 'Комиссия')::text", "card_fee", {fee},
       "", "acquiring_fees 150.00; card_settlements -150.00", "Комиссия"},
      {"the fee taken back", "select ledger.record_card_unfee($1::uuid, null, 'Сверка заново')::text", "card_unfee",
       {fee}, "", "acquiring_fees -150.00; card_settlements 150.00", "Сверка заново"},
      {"card sales never paid", "select ledger.record_card_loss($1::uuid, 80, null, 'Не пришло')::text", "card_loss",
       {loss}, "", "card_settlements -80.00; losses 80.00", "Не пришло"},
  };
  // The repeat must give the same id and leave the postings as they were. This also holds for
  // taking a naming or a fee back, where the first call has already undone what the second one
  // asks about.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = One(c.sql, c.args);
    EXPECT_NE(id, "");
    // The first argument has to be the source key, because entries are looked up by it together
    // with the kind. The key alone is not enough: a bank naming and its taking back share one key
    // and differ only in kind.
    std::string source = c.args[0].value();
    EXPECT_EQ(Postings(c.kind, source, c.doc), c.postings);
    EXPECT_EQ(Words(c.kind, source), c.words);
    EXPECT_EQ(One(c.sql, c.args), id);
    EXPECT_EQ(Postings(c.kind, source, c.doc), c.postings);
  }
  // parties: the person on money against a report, the firm's account on the bank
  EXPECT_EQ(One("select party_id::text from ledger.postings p join ledger.entries e on e.id = p.entry_id"
                " where e.source_id = $1::uuid and p.account = 'advances'",
                {cancel}),
            person);
  // The party on the bank posting is the firm's account passed as the second argument, which tells
  // several bank accounts apart within the one ledger account.
  EXPECT_EQ(One("select party_id::text from ledger.postings p join ledger.entries e on e.id = p.entry_id"
                " where e.source_id = $1::uuid and p.account = 'bank'",
                {line}),
            account);
  // Only a salary order answers with a person. The advance on the next line was given to the same
  // person and is filed under the same kind, yet it answers with nothing.
  EXPECT_EQ(One("select ledger.salary_person($1::uuid)::text", {salary}), person);
  EXPECT_EQ(One("select ledger.salary_person($1::uuid)::text", {advance}), "");
  // Taking back a fee that was not recorded writes nothing and answers empty. Taking back an
  // unknown bank naming is a refusal instead, as the next test shows.
  EXPECT_EQ(One("select ledger.record_card_unfee(gen_random_uuid(), null, 'нечего')::text"), "");
  EXPECT_EQ(Unbalanced(), "0");
}

// Arguments a writer cannot turn into an entry are refused with state 22023 and a message that
// repeats the keys and sums it was given, so the exact wording is compared.
TEST(Money, Refusals) {
  // $1 is a fresh key, $2 an order in the book (or a person where a person is asked)
  std::string k = Key(), p = Key();
  // Records a real advance under p, with p as its person too, so that the same key can serve below
  // both as a person and as an order already in the books.
  One("select ledger.record_advance($1::uuid, $1::uuid, 100, null, 'Под отчёт')", {p});
  struct Case {
    std::string sql, message;
  };
  // A null shows as nothing in a message, hence the double spaces. Sums of 0.004 and 0.001 are
  // refused because they are less than half a hundredth. NaN is a legal numeric that PostgreSQL
  // sorts above all numbers, so a check for negative sums alone would let it through. A part
  // before the program is refused for suppliers, and for bank_transit when its sign is opposite to
  // the sum's. The order p exists but cannot cancel itself; that statement mentions $1 only so
  // that both arguments can be bound.
  const Case cases[] = {
      {"select ledger.record_cash_move($1::uuid, 'sideways', 10, '', null)", "cash move kind sideways is neither in nor out"},
      {"select ledger.record_cash_move($1::uuid, 'out', 0.004, '', null)", "cash move amount 0.004 is not a sum of money"},
      {"select ledger.record_cash_move($1::uuid, 'in', 10, '', null, 'taxi')", "cash move " + k + " cannot go in account taxi"},
      {"select ledger.record_cash_move($1::uuid, 'out', 10, '', null, 'suppliers')",
       "cash move " + k + " cannot go out account suppliers"},
      {"select ledger.record_cash_move($1::uuid, 'out', 10, '', null, 'revenue')",
       "cash move " + k + " cannot go out account revenue"},
      {"select ledger.record_cash_move_fix(gen_random_uuid(), $1::uuid, 100, 'taxi', null, 'safe', null, '', null)",
       "cash move " + k + " cannot move 100 from taxi to safe"},
      {"select ledger.record_safe_count($1::uuid, 100, 'NaN', null)", "safe count " + k + " of 100 with NaN taken is not a count"},
      {"select ledger.record_safe_out($1::uuid, 'cash', 100, null, 'x')", "safe order " + k + " cannot spend 100 on cash"},
      {"select ledger.record_advance($1::uuid, null, 100, null, 'x')", "safe order " + k + " cannot give 100 to  against a report"},
      {"select ledger.record_salary_given($1::uuid, $2::uuid, 1e9, null, 'x')",
       "safe order " + k + " cannot pay 1000000000 of salary to " + p},
      {"select ledger.record_advance_report($1::uuid, $2::uuid, 0, array['taxi'], '{}', '{}', '{}', null, 'x')",
       "report " + k + " of " + p + " is not a report"},
      {"select ledger.record_advance_report($1::uuid, $2::uuid, 0, array['cash'], array[5], '{}', '{}', null, 'x')",
       "report " + k + " of " + p + " is not a report"},
      {"select ledger.record_advance_report($1::uuid, $2::uuid, 0, '{}', '{}', '{}', '{}', null, 'x')",
       "report " + k + " of " + p + " shows nothing"},
      {"select ledger.record_safe_recount(gen_random_uuid(), $1::uuid, $2::uuid, -100, null, 'x')",
       "recount " + k + " short of -100 on " + p + " is not a gap"},
      {"select ledger.record_safe_cancel($1::uuid, $1::uuid, null, 'x')", "safe order " + k + " has nothing for " + k + " to cancel"},
      {"select ledger.record_safe_cancel($2::uuid, $2::uuid, null, 'x') where $1::uuid is not null",
       "safe order " + p + " has nothing for " + p + " to cancel"},
      {"select ledger.record_safe_in($1::uuid, 'bank', 100, null, 'x')", "safe order " + k + " cannot take 100 from bank"},
      {"select ledger.record_bank_opening($1::uuid, 100, -1, null, 'x')", "account " + k + " cannot open with 100 and -1 of cash"},
      {"select ledger.record_bank_line($1::uuid, $2::uuid, 0.001, null, 'x')",
       "bank line " + k + " of account " + p + " cannot move 0.001"},
      {"select ledger.record_bank_sort($1::uuid, $1::uuid, -100, 'rent', $2::uuid, null, 'x')",
       "bank sort " + k + " cannot move -100 to rent of " + p + " with 0 before the program"},
      {"select ledger.record_bank_sort($1::uuid, $1::uuid, -100, 'staff_pay', null, null, 'x')",
       "bank sort " + k + " cannot move -100 to staff_pay of  with 0 before the program"},
      {"select ledger.record_bank_sort($1::uuid, $1::uuid, -100, 'suppliers', $2::uuid, null, 'x', -10)",
       "bank sort " + k + " cannot move -100 to suppliers of " + p + " with -10 before the program"},
      {"select ledger.record_bank_sort($1::uuid, $1::uuid, -100, 'bank_transit', null, null, 'x', 10)",
       "bank sort " + k + " cannot move -100 to bank_transit of  with 10 before the program"},
      {"select ledger.record_bank_unsort($1::uuid, null, 'x')", "bank sort " + k + " is not in the books"},
      {"select ledger.record_card_fee($1::uuid, 0, null, 'x')", "card match " + k + " cannot keep a fee of 0"},
      {"select ledger.record_card_loss($1::uuid, -5, null, 'x')", "card loss " + k + " cannot write off -5"},
  };
  for (const auto& c : cases) {
    // PostgreSQL refuses a call that binds more parameters than the statement has, so p is passed
    // only where $2 occurs in the text.
    Refusal r = Refused(c.sql, c.sql.find("$2") != std::string::npos ? db::Args{k, p} : db::Args{k});
    EXPECT_EQ(r.state, "22023") << c.sql;
    EXPECT_EQ(r.message, c.message) << c.sql;
  }
  // All the refusals shared the key k, so one count at the end shows that none of them left an
  // entry behind.
  EXPECT_EQ(EntriesOf(k), "0");
}

// Cash that did not match at a shift's closing and at the intake of its takings.
TEST(Gaps, ClosingIntakeAndPayingIn) {
  std::string person = Key();
  // Closes a shift with the cash short by the given sum; a negative sum means there was too much.
  // It returns the entry id, or an empty text when there was nothing to write.
  auto close = [&](const std::string& shift, db::Arg who, const std::string& shortBy) {
    return One("select ledger.record_shift_gap($1::uuid, $2::uuid, $3::numeric, null, 'Закрытие смены')::text",
               {shift, who, shortBy});
  };
  // Takes a shift's envelope into the safe. Cash is lowered by the expected sum and the safe
  // raised by the counted one, and where the difference goes depends on what the shift's closing
  // wrote.
  auto intake = [&](const std::string& key, const std::string& shift, db::Arg who, const std::string& expected,
                    const std::string& counted) {
    return One("select ledger.record_intake($1::uuid, $2::uuid, $3::uuid, $4::numeric, $5::numeric, null, 'Приём')::text",
               {key, shift, who, expected, counted});
  };
  // Reads how an intake split its difference, as five sums in a fixed order: debt, found, income,
  // back, lost. The strings compared below depend on that order.
  auto said = [&](const std::string& key) {
    return One("select concat_ws(' ', debt, found, income, back, lost) from ledger.intake_said($1::uuid)", {key});
  };

  // With a person named, the missing 300 becomes a debt on cash_gaps tied to the shift, and this
  // shift is followed down to zero below.
  std::string shortShift = Key();
  close(shortShift, person, "300");
  EXPECT_EQ(Postings("shift_close", shortShift, shortShift), "cash -300.00; cash_gaps 300.00 =doc");
  EXPECT_EQ(One("select ledger.gap_of($1::uuid)::text", {shortShift}), "300.00");
  EXPECT_EQ(One("select person_id::text || ' ' || amount from ledger.gaps() where shift_id = $1::uuid", {shortShift}),
            person + " 300.00");

  // With nobody named the same shortage is an expense at once. It is reported by close_lost and
  // does not appear in the list of debts.
  std::string doorShift = Key();
  close(doorShift, std::nullopt, "300");
  EXPECT_EQ(Postings("shift_close", doorShift), "cash -300.00; cash_shortage 300.00");
  EXPECT_EQ(One("select ledger.close_lost($1::uuid)::text", {doorShift}), "300.00");
  EXPECT_EQ(One("select count(*)::text from ledger.gaps() where shift_id = $1::uuid", {doorShift}), "0");

  // A surplus becomes income even when a person is named, so nobody is credited with it. The first
  // intake below draws on these 50.
  std::string overShift = Key();
  close(overShift, person, "-50");
  EXPECT_EQ(Postings("shift_close", overShift), "cash 50.00; other_income -50.00");
  EXPECT_EQ(One("select ledger.close_surplus($1::uuid)::text", {overShift}), "50.00");

  // The difference of 0.001 rounds to zero in hundredths, so the shift counts as matched and no
  // entry is made.
  std::string matched = Key();
  EXPECT_EQ(close(matched, person, "0.001"), "");
  EXPECT_EQ(EntriesOf(matched), "0");

  std::string i1 = Key(), i2 = Key(), i3 = Key();
  // The envelope is 50 short, and the closing of this shift had booked a surplus of 50. The intake
  // takes that income back and the person owes nothing.
  intake(i1, overShift, person, "10050", "10000");
  EXPECT_EQ(Postings("intake", i1), "cash -10050.00; other_income 50.00; safe 10000.00");
  EXPECT_EQ(said(i1), "0 0 0 50.00 0");
  // The envelope holds 200 more than expected while the shift owes 300, so the surplus pays off
  // the debt first and 100 remains.
  intake(i2, shortShift, person, "9700", "9900");
  EXPECT_EQ(Postings("intake", i2, shortShift), "cash -9700.00; cash_gaps -200.00 =doc; safe 9900.00");
  EXPECT_EQ(said(i2), "0 200.00 0 0 0");
  EXPECT_EQ(One("select ledger.gap_of($1::uuid)::text", {shortShift}), "100.00");
  intake(i3, matched, person, "5000", "5000");
  EXPECT_EQ(Postings("intake", i3), "cash -5000.00; safe 5000.00");
  EXPECT_EQ(said(i3), "0 0 0 0 0");
  // An intake that was not recorded reads as zeros in all five sums, the same as one that matched.
  EXPECT_EQ(said(Key()), "0 0 0 0 0");
  // a shift past the door with a surplus in the envelope lowers the expense it wrote
  std::string i4 = Key();
  // The closing wrote off 300 with nobody to owe it. The extra 100 therefore counts as found and
  // comes off cash_shortage instead of becoming other income.
  intake(i4, doorShift, std::nullopt, "1000", "1100");
  EXPECT_EQ(Postings("intake", i4), "cash -1000.00; cash_shortage -100.00; safe 1100.00");
  EXPECT_EQ(said(i4), "0 100.00 0 0 0");

  // paying in more than is owed is refused; the owed part is paid; the rest forgiven
  std::string pay = Key(), tooMuch = Key(), forgive = Key();
  // The shift owes 100 after the intake above, so this asks for one hundredth too much. The whole
  // sum is refused; it is not cut down to what is owed.
  Refusal r = Refused(
      "select ledger.record_gap_closed($1::uuid, $2::uuid, $3::uuid, 100.01, 'safe', null, 'Внёс')::text",
      {tooMuch, shortShift, person});
  EXPECT_EQ(r.state, "22023");
  EXPECT_EQ(r.message, "shift " + shortShift + " does not owe 100.01 on safe");
  EXPECT_EQ(EntriesOf(tooMuch), "0");
  // Of the 100 owed 60 is paid into the safe, which leaves 40. Paying in is filed as a safe_order.
  One("select ledger.record_gap_closed($1::uuid, $2::uuid, $3::uuid, 60, 'safe', null, 'Внёс')::text",
      {pay, shortShift, person});
  EXPECT_EQ(Postings("safe_order", pay, shortShift), "cash_gaps -60.00 =doc; safe 60.00");
  // Forgiving goes through the same function with an expense account as the target, and the entry
  // is then filed as gap_forgiven.
  One("select ledger.record_gap_closed($1::uuid, $2::uuid, $3::uuid, 40, 'cash_shortage', null, 'Простили')::text",
      {forgive, shortShift, person});
  EXPECT_EQ(Postings("gap_forgiven", forgive, shortShift), "cash_gaps -40.00 =doc; cash_shortage 40.00");
  // The debt has run 300, less 200 found, 60 paid and 40 forgiven. At zero the shift leaves the
  // list of gaps, while gap_of still answers with 0.00.
  EXPECT_EQ(One("select ledger.gap_of($1::uuid)::text", {shortShift}), "0.00");
  EXPECT_EQ(One("select count(*)::text from ledger.gaps() where shift_id = $1::uuid", {shortShift}), "0");
  // a repeat answers its entry without asking about a debt no longer there
  EXPECT_NE(One("select ledger.record_gap_closed($1::uuid, $2::uuid, $3::uuid, 60, 'safe', null, 'Внёс')::text",
                {pay, shortShift, person}),
            "");

  // Calls with a missing shift, a sum too large, an intake of nothing, or an account that cannot
  // close a gap.
  struct Case {
    std::string sql, message;
  };
  std::string k = Key();
  for (const Case& c : {Case{"select ledger.record_shift_gap(null, null, 5, null, 'x')", "shift  short of 5 is not a gap"},
                        Case{"select ledger.record_shift_gap($1::uuid, null, 1e9, null, 'x')",
                             "shift " + k + " short of 1000000000 is not a gap"},
                        Case{"select ledger.record_intake($1::uuid, $1::uuid, null, 0, 0, null, 'x')",
                             "intake " + k + " of " + k + " expected 0 is not an intake"},
                        Case{"select ledger.record_gap_closed($1::uuid, $1::uuid, $1::uuid, 5, 'cash', null, 'x')",
                             "gap of shift " + k + " cannot go to cash"}}) {
    // The first statement has no parameter at all, and binding k to it would fail for that reason
    // instead of the one under test.
    Refusal r = Refused(c.sql, c.sql.find("$1") != std::string::npos ? db::Args{k} : db::Args{});
    EXPECT_EQ(r.state, "22023") << c.sql;
    EXPECT_EQ(r.message, c.message) << c.sql;
  }
  EXPECT_EQ(Unbalanced(), "0");
}

}  // namespace
}  // namespace tarn::ledger
