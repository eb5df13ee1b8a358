// A person's tax data: the saves with their refusals per field, the months of hiring and the
// words the pages show, against the real database.
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Taxes = Bar;

// The record's defaults already describe a Russian resident on a labour contract without children.
PersonTaxes Russian() { return {}; }

// A person just added, with no taxes saved, still reads as a full record with usable words, while
// Kept() tells that nobody wrote it.
TEST_F(Taxes, NeverWritten) {
  std::string id = Add("Иван", "bartender");
  PersonTaxes t = s.PersonTaxes(ctx, id);
  EXPECT_EQ(t.Who(), "Россия, резидент");
  EXPECT_EQ(t.HiredWords(), "трудовой договор");
  EXPECT_EQ(t.ChildrenWords(), "нет");
  EXPECT_EQ(t.Tax(), "по шкале 13–22 % с дохода с начала года");
  EXPECT_EQ(t.TaxLine(), "НДФЛ — по шкале 13–22 % с дохода с начала года");
  EXPECT_FALSE(t.Kept());
  EXPECT_FALSE(t.AccountOnly());
  EXPECT_EQ(One("select staff.npd_on($1::uuid, current_date)::text", {id}), "false");
}

// Each case spoils the default record in one respect and leaves the rest valid, so the refusal can
// only come from the field under test. The cases share one person because a refused save must
// leave nothing behind for the next.
TEST_F(Taxes, RefusalsPerField) {
  std::string id = Add("Азиз", "cook");
  auto with = [](auto f) {
    PersonTaxes t;
    f(t);
    return t;
  };
  // `paid` is the first day of the last month with a posted pay sheet, empty when there is none;
  // `column` and `why` are the field and the message expected of the refusal.
  struct Case {
    PersonTaxes typed;
    std::string paid;
    const char *column, *why;
  } cases[] = {
      {with([](PersonTaxes& t) { t.Citizenship = "xx"; }), "", "citizenship",
       "Выберите гражданство: Россия, страна ЕАЭС или другая страна."},
      {with([](PersonTaxes& t) { t.Hired = ""; }), "", "hired", "Выберите, как оформлен: трудовой договор или самозанятый."},
      {with([](PersonTaxes& t) {
         // The day is a valid first of a month, so citizenship alone makes this fail, yet the
         // refusal stands at "hired".
         t.Citizenship = "other";
         t.Hired = "npd";
         t.HiredFrom = "2026-03-01";
       }),
       "", "hired",
       "Самозанятым бывает гражданин России или страны ЕАЭС — Армении, Беларуси, Казахстана, Киргизии (422-ФЗ, ст. 5)."},
      {with([](PersonTaxes& t) { t.Hired = "npd"; }), "", "hired_from",
       "Впишите, с какого дня он самозанятый: с 1-го числа месяца."},
      {with([](PersonTaxes& t) {
         // A real day, but in the middle of a month.
         t.Hired = "npd";
         t.HiredFrom = "2026-03-15";
       }),
       "", "hired_from",
       "Оформление меняется с 1-го числа: ведомость и бухучёт считают НДФЛ и взносы за месяц целиком."},
      {with([](PersonTaxes& t) {
         t.Hired = "npd";
         t.HiredFrom = "2026-02-30";  // no such day is no day
       }),
       "", "hired_from", "Впишите, с какого дня он самозанятый: с 1-го числа месяца."},
      {with([](PersonTaxes& t) {
         // The new way would start in the very month already paid, November, so the first day
         // offered is 01.12.2026.
         t.Hired = "npd";
         t.HiredFrom = "2026-11-01";
       }),
       "2026-11-01", "hired_from",
       "За ноябрь 2026 ему уже провели ведомость: оформление меняется с месяца, за который ведомостей ещё не проводили, — "
       "с 01.12.2026 или позже."},
      {with([](PersonTaxes& t) {
         t.Citizenship = "other";
         t.Patent = true;
         t.PatentMonthly = "0";
         t.PatentFrom = "2026-01-10";
       }),
       "", "patent_monthly", "Впишите, сколько он платит за патент в месяц, например 9 600."},
      {with([](PersonTaxes& t) {
         t.Citizenship = "other";
         t.Patent = true;
         // A million gets the same refusal as zero above: the payment is bounded at both ends.
         t.PatentMonthly = "1 000 000";
         t.PatentFrom = "2026-01-10";
       }),
       "", "patent_monthly", "Впишите, сколько он платит за патент в месяц, например 9 600."},
      {with([](PersonTaxes& t) {
         t.Citizenship = "other";
         t.Patent = true;
         // Three decimals are refused, not rounded to kopecks.
         t.PatentMonthly = "9600,505";
         t.PatentFrom = "2026-01-10";
       }),
       "", "patent_monthly", "Впишите, сколько он платит за патент в месяц, например 9 600."},
      {with([](PersonTaxes& t) {
         t.Citizenship = "other";
         t.Patent = true;
         t.PatentMonthly = "9600";
       }),
       "", "patent_from", "Впишите день, когда налоговая подтвердила уменьшение НДФЛ на патент."},
      {with([](PersonTaxes& t) { t.Children = "21"; }), "", "children", "Впишите, сколько детей, числом: 0, 1, 2…"},
      {with([](PersonTaxes& t) { t.Children = "2а"; }), "", "children", "Впишите, сколько детей, числом: 0, 1, 2…"},
      {with([](PersonTaxes& t) { t.Disabled = true; }), "", "children",
       "Ребёнок-инвалид — один из детей: впишите, сколько всего детей."},
      {with([](PersonTaxes& t) { t.Children = "3"; }), "", "children_from",
       "Впишите, с какого дня давать вычет на детей: с месяца рождения или с января года, когда принесли заявление."},
  };
  for (const Case& c : cases) {
    // The empty stamp keeps staleness out of these cases.
    Failed f = FailureOf([&] { s.KeepPersonTaxes(ctx, "", id, "", c.typed, c.paid); });
    EXPECT_EQ(f.state, "ZB001") << c.why;
    EXPECT_EQ(f.column, c.column) << c.why;
    EXPECT_EQ(f.message, c.why);
    // The text before the colon is the name KeepPersonTaxes gives its query; rfind from position 0
    // matches only at the start.
    EXPECT_EQ(f.what.rfind("keep person taxes: ", 0), 0u) << f.what;
  }
  // nothing of a refused save stays
  EXPECT_EQ(One("select (select count(*) from staff.person_taxes) + (select count(*) from staff.person_hired)"), "0");
  // The default record is valid for a known person, so only the random id can be refused.
  EXPECT_EQ(FailureOf([&] { s.KeepPersonTaxes(ctx, "", One("select gen_random_uuid()::text"), "", {}, ""); }).message,
            "Человек не найден.");
}

// The saves run in order on one person, and each expectation rests on the spells the earlier saves
// left. A spell is a row of staff.person_hired: the first day of a way of hiring, which holds
// until the next row.
TEST_F(Taxes, MonthsOfHiring) {
  std::string id = Add("Иван", "bartender");
  // All spells as one text, oldest first, such as "2026-01-01:true,2026-06-01:false", where true
  // is self-employed; "" when there are none.
  auto rows = [&] {
    return One("select coalesce(string_agg(since::text || ':' || npd, ',' order by since), '') "
               "from staff.person_hired where person_id = $1::uuid",
               {id});
  };
  // Saves only the way of hiring, the rest at defaults. The stamp is empty, so a save is not
  // refused as stale after the one before it.
  auto keep = [&](const char* hired, const char* from, const std::string& paid = "") {
    PersonTaxes t;
    t.Hired = hired;
    t.HiredFrom = from;
    s.KeepPersonTaxes(ctx, "", id, "", t, paid);
  };
  keep("labor", "");
  EXPECT_EQ(rows(), "");  // a labour contract with no day for one never changed writes no spell
  keep("npd", "2026-03-01");
  EXPECT_EQ(rows(), "2026-03-01:true");
  EXPECT_EQ(s.PersonTaxes(ctx, id).HiredWords(), "самозанятый с 01.03.2026");
  // self-employed from March moved to January: one spell from January stands
  keep("npd", "2026-01-01");
  EXPECT_EQ(rows(), "2026-01-01:true");
  keep("labor", "2026-06-01");
  EXPECT_EQ(rows(), "2026-01-01:true,2026-06-01:false");
  // The two answers are joined into one text: the last day of May is still self-employed, the
  // first of June no longer is.
  EXPECT_EQ(One("select staff.npd_on($1::uuid, '2026-05-31')::text || staff.npd_on($1::uuid, '2026-06-01')::text", {id}),
            "truefalse");
  // back to a labour contract from a month already on one writes nothing (a later spell goes)
  keep("npd", "2026-09-01");
  EXPECT_EQ(rows(), "2026-01-01:true,2026-06-01:false,2026-09-01:true");
  // August already falls under the labour spell from June, so no August row appears, and the spell
  // from September is dropped.
  keep("labor", "2026-08-01");
  EXPECT_EQ(rows(), "2026-01-01:true,2026-06-01:false");
  // a paid month keeps its way: the whole save is undone
  Failed f = FailureOf([&] { keep("npd", "2026-05-01", "2026-06-01"); });
  // Starting in May would change June, which is paid, so the first day offered is the one after
  // June, not after May.
  EXPECT_EQ(f.column, "hired_from");
  EXPECT_NE(f.message.find("За июнь 2026"), std::string::npos) << f.message;
  EXPECT_NE(f.message.find("с 01.07.2026 или позже"), std::string::npos) << f.message;
  EXPECT_EQ(rows(), "2026-01-01:true,2026-06-01:false");
  // The same paid month with the next month's first day passes: the limit itself is allowed.
  keep("npd", "2026-07-01", "2026-06-01");
  EXPECT_EQ(rows(), "2026-01-01:true,2026-06-01:false,2026-07-01:true");
  EXPECT_EQ(One("select count(*) from staff.hired_periods() where person_id = $1::uuid", {id}), "3");
}

// Covers what the database makes of a typed record, then the words built from it. The last part
// saves nothing and calls the word methods on records filled by hand.
TEST_F(Taxes, StoredAsMeantAndWords) {
  std::string id = Add("Иван", "bartender"), boss = Add("Мария", "manager");
  // a citizen of Russia with the permit and patent boxes ticked is stored without them
  PersonTaxes t;
  t.Permit = t.Patent = true;
  t.PatentMonthly = "9600";
  t.PatentFrom = "2026-01-10";
  s.KeepPersonTaxes(ctx, "", id, boss, t, "");
  EXPECT_EQ(One("select permit::text || coalesce(patent_monthly::text, '-') from staff.person_taxes"), "false-");
  PersonTaxes kept = s.PersonTaxes(ctx, id);
  EXPECT_TRUE(kept.Kept());
  EXPECT_EQ(kept.SetBy, "Мария");
  // the same taxes saved again change neither the writer nor the time
  Run("update staff.person_taxes set set_at = set_at - interval '1 day'");
  std::string before = One("select set_at::text from staff.person_taxes");
  s.KeepPersonTaxes(ctx, "", id, "", t, "");
  // The second save named no writer, so finding `boss` here also shows that the old one was not
  // cleared.
  EXPECT_EQ(One("select set_at::text || set_by::text from staff.person_taxes"), before + boss);

  // a patent payment typed with a blank between thousands and a decimal comma
  t = {};
  t.Citizenship = "other";
  t.Resident = false;
  t.Patent = true;
  // The no-break space goes and the comma becomes a point, so "9 600,5" is stored as 9600.50; the
  // words below put the blank and comma back.
  t.PatentMonthly = "9\u00a0600,5";
  t.PatentFrom = "2026-02-03";
  // A stamp taken right before the save is current, so this change passes the staleness check that
  // StaleCard sees fail.
  s.KeepPersonTaxes(ctx, s.PersonStamp(ctx, id), id, "", t, "");
  kept = s.PersonTaxes(ctx, id);
  EXPECT_EQ(kept.PatentMonthly, "9600.50");
  EXPECT_EQ(kept.Who(), "другая страна, без ВНЖ, нерезидент, патент");
  EXPECT_EQ(kept.Tax(),
            "13 %, с дохода сверх 2,4 млн ₽ с начала года — 15 %, без вычетов, минус патент 9\u00a0600,50 ₽ в месяц с "
            "03.02.2026");
  EXPECT_TRUE(kept.AccountOnly());

  // the words of the other cases, from records as the form sends them
  PersonTaxes w;
  w.Citizenship = "other";
  w.Resident = false;
  EXPECT_EQ(w.Tax(), "30 % без вычетов: нерезидент");
  EXPECT_EQ(w.TaxLine(), "НДФЛ — 30 % без вычетов: нерезидент");
  w.Citizenship = "eaeu";
  w.Permit = true;
  EXPECT_EQ(w.Who(), "ЕАЭС, ВНЖ, нерезидент");
  EXPECT_EQ(w.Tax(), "13 %, с дохода сверх 2,4 млн ₽ с начала года — 15 %, без вычетов");
  // Back to the defaults, so the permit and citizenship set above do not leak into the children's
  // words.
  w = {};
  w.Children = "2";
  w.Disabled = true;
  w.ChildrenFrom = "2026-01-01";
  EXPECT_EQ(w.ChildrenWords(), "2, ребёнок-инвалид, с 01.01.2026");
  EXPECT_EQ(w.Tax(), "по шкале 13–22 % с дохода с начала года, минус вычет на детей");
  EXPECT_EQ(w.TaxLine(), "НДФЛ — по шкале 13–22 % с дохода с начала года, минус вычет на детей: 2, ребёнок-инвалид, с 01.01.2026");
  // The children are still set, yet both sentences drop them: self-employment overrides the
  // deduction.
  w.Hired = "npd";
  EXPECT_EQ(w.Tax(), "без НДФЛ и взносов: оплата услуг, на каждую выплату — чек самозанятого");
  EXPECT_EQ(w.TaxLine(), "Без НДФЛ и взносов: оплата услуг, на каждую выплату — чек самозанятого");
}

// One stamp, taken before the first save, serves all three saves, as from a window left open. It
// is outdated from the second one on, and what then decides is whether the typed taxes differ from
// the stored ones.
TEST_F(Taxes, StaleCard) {
  std::string id = Add("Иван", "bartender");
  std::string stamp = s.PersonStamp(ctx, id);
  PersonTaxes t = Russian();
  t.Children = "1";
  t.ChildrenFrom = "2026-01-01";
  s.KeepPersonTaxes(ctx, stamp, id, "", t, "");
  // another window opened before that save: the same taxes pass, other ones are stale
  s.KeepPersonTaxes(ctx, stamp, id, "", t, "");
  t.Children = "2";
  // "stale" in the detail tells this refusal from one about a field.
  EXPECT_EQ(FailureOf([&] { s.KeepPersonTaxes(ctx, stamp, id, "", t, ""); }).detail, "stale");
  // The refused save left the first window's number in place.
  EXPECT_EQ(s.PersonTaxes(ctx, id).Children, "1");
}

}  // namespace
}  // namespace tarn::staff
