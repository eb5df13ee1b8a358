// Taxes by date: the row in force, the start rules of a new row, adding, cancelling, accepted
// months and their recounts, the catering relief by year and the bank accounts the AUSN row names.
#include "company/companytest.h"

namespace tarn::company {
namespace {

const std::string kBik = "044525225";
const std::string kNumber = "40702810938000000001";

struct Taxes : Firm {
  // A row written through the function as the window would write it; "" when written, else the
  // refusal's message.
  TypedTax Row(const std::string& since, const std::string& regime, const std::string& vat) {
    TypedTax t;
    t.Since = since;
    t.Regime = regime;
    t.VAT = vat;
    if (regime == "ausn_income" || regime == "ausn_profit") {
      t.InjuryYear = "2 959";
      t.Account = AnAccount();
    } else {
      t.InsRate = "30";
      t.InsBound = "40 639,50";
      t.InsOver = "15";
      t.InjuryRate = "0,2";
    }
    return t;
  }
  std::string Add(const TypedTax& t, const std::string& by = "Мария Управляющая") {
    return FailureOf([&] { s.AddTax(ctx, by, t); }).message;
  }
  std::string account;
  std::string AnAccount() {
    if (account.empty()) account = s.AddAccount(ctx, {"", "Сбербанк", kBik, kNumber, false}).ID;
    return account;
  }
  void Trader() { s.SaveRequisites(ctx, "", {"ИП Иванов", "500100732259", "", "", "", "", ""}); }
  void Organisation() { s.SaveRequisites(ctx, "", {"ООО «Ромашка»", "7707083893", "770701001", "", "", "", ""}); }
};

TEST_F(Taxes, TheRowInForceOnADay) {
  EXPECT_EQ(s.VATOn(ctx, Day(0, "06-01")), "");
  EXPECT_EQ(One("select count(*)::text from company.tax_on(current_date)"), "0");
  EXPECT_EQ(s.TaxWhen(ctx, "osno", "22", false), "any");  // the first row starts on any day

  ASSERT_EQ(Add(Row(Day(-1, "03-15"), "usn_income", "none")), "");
  ASSERT_EQ(Add(Row(Day(1, "01-01"), "osno", "22")), "");
  EXPECT_EQ(s.VATOn(ctx, Day(-1, "03-14")), "");
  EXPECT_EQ(s.VATOn(ctx, Day(-1, "03-15")), "none");
  EXPECT_EQ(s.VATOn(ctx, Day(0, "12-31")), "none");
  EXPECT_EQ(s.VATOn(ctx, Day(1, "01-01")), "22");
  EXPECT_EQ(One("select regime || ' ' || ins_bound::text from company.tax_on($1::date)", {Day(0, "06-01")}),
            "usn_income 40639.50");

  std::vector<Tax> rows = s.Taxes(ctx);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].State, "later");
  EXPECT_EQ(rows[0].RegimeName, "Общий режим");
  EXPECT_EQ(rows[0].VATName, "НДС 22 %");
  EXPECT_EQ(rows[1].State, "now");
  EXPECT_EQ(rows[1].SinceDay(), "15.03." + std::to_string(Year() - 1));
  EXPECT_EQ(rows[1].InsBound, "40639.50");
  EXPECT_EQ(rows[1].InsRate, "30");
  EXPECT_EQ(rows[1].InjuryRate, "0.2");
  EXPECT_EQ(rows[1].WrittenBy, "Мария Управляющая");

  EXPECT_EQ(One("select company.rubles(40639.5) || ' ' || company.rubles(40639) || ' ' || company.figure(15.10)"),
            "40639.50 40639 15.1");
  EXPECT_EQ(One("select coalesce(company.typed_number('1,234')::text, 'null') || ' ' || company.typed_number('40 639,50')"
                " || ' ' || coalesce(company.typed_number('-5')::text, 'null')"),
            "null 40639.50 null");
}

// The start rule of a new row against the last one, told by the refusal of a day it forbids.
TEST_F(Taxes, StartRules) {
  struct Case {
    std::string what, lastRegime, lastVat, regime, vat;
    bool lost;
    std::string day, why;  // day as MM-DD of next year; why "" when the day is allowed
  } cases[] = {
      {"usn to the general regime", "usn_income", "none", "osno", "22", false, "02-01",
       "На общий режим и УСН переходят только с 1 января."},
      {"usn to the general regime on 1 January", "usn_income", "none", "osno", "22", false, "01-01", ""},
      {"the same regime, a new threshold", "usn_income", "none", "usn_income", "none", false, "02-15",
       "Взносы, НДС и счёт меняют с 1-го числа месяца."},
      {"the same regime from a month's first", "usn_income", "none", "usn_income", "none", false, "02-01", ""},
      {"taking the catering relief", "osno", "22", "osno", "food", false, "02-01",
       "Льготу общепита берут и снимают с начала квартала: 1 января, 1 апреля, 1 июля или 1 октября."},
      {"taking it from a quarter's first", "osno", "22", "osno", "food", false, "04-01", ""},
      {"dropping it", "usn_income", "food", "usn_income", "none", false, "03-01",
       "Льготу общепита берут и снимают с начала квартала: 1 января, 1 апреля, 1 июля или 1 октября."},
      {"leaving AUSN", "ausn_income", "none", "usn_income", "none", false, "02-01",
       "С АУСН уходят только с 1 января, если право на неё не потеряно."},
      {"leaving AUSN with a lost right", "ausn_income", "none", "usn_income", "none", true, "02-01", ""},
      {"the object of AUSN", "ausn_income", "none", "ausn_profit", "none", false, "02-01",
       "Объект на АУСН меняют только с 1 января."},
      {"to AUSN", "usn_income", "none", "ausn_income", "none", false, "02-15", "На АУСН переходят с 1-го числа месяца."},
      {"to AUSN from a month's first", "usn_income", "none", "ausn_income", "none", false, "02-01", ""},
      {"a lost right", "usn_income", "none", "osno", "22", true, "02-15",
       "Право потеряно — новый режим с 1-го числа месяца, в котором превысили предел."},
      {"a lost right from a month's first", "usn_income", "none", "osno", "22", true, "02-01", ""},
      {"a lost right from the patent", "patent", "none", "usn_income", "none", true, "02-15", ""},
      {"the patent ended", "patent", "none", "usn_profit", "none", false, "02-15", ""},
      {"to the patent", "usn_income", "none", "patent", "none", false, "02-15", ""},
  };
  for (const auto& c : cases) {
    Run("delete from company.taxes");
    Trader();
    ASSERT_EQ(Add(Row(Day(-1, "01-01"), c.lastRegime, c.lastVat)), "") << c.what;
    EXPECT_EQ(One("select coalesce(company.tax_date_wrong($1::date, $2, $3, $4::boolean), '')",
                  {Day(1, c.day), c.regime, c.vat, c.lost ? "true" : "false"}),
              c.why)
        << c.what;
    TypedTax t = Row(Day(1, c.day), c.regime, c.vat);
    t.Lost = c.lost;
    if (c.regime == c.lastRegime && c.vat == c.lastVat) t.InsRate = "29";  // something to change
    EXPECT_EQ(Add(t), c.why) << c.what;
  }
}

TEST_F(Taxes, WhatAWriteRefuses) {
  Organisation();
  ASSERT_EQ(Add(Row(Day(-1, "01-01"), "osno", "22")), "");
  std::string last = "01.01." + std::to_string(Year() - 1);
  auto with = [&](auto change) {
    TypedTax t = Row(Day(1, "01-01"), "osno", "22");
    change(t);
    return t;
  };
  struct Case {
    std::string what;
    TypedTax typed;
    std::string by, message, column, detail;
  } cases[] = {
      {"no signer", with([](TypedTax&) {}), " \u00a0", "Кто записывает — не известно: войдите в офис заново.", "", ""},
      {"no day", with([](TypedTax& t) { t.Since = ""; }), "", "Выберите, с какого числа.", "since", ""},
      {"no regime", with([](TypedTax& t) { t.Regime = "usn"; }), "", "Выберите режим.", "regime", ""},
      {"no VAT", with([](TypedTax& t) { t.VAT = "18"; }), "", "Выберите НДС.", "vat", ""},
      {"a patent of an organisation", with([](TypedTax& t) { t.Regime = "patent"; t.VAT = "none"; }), "",
       "Патент бывает только у предпринимателя, а в реквизитах — ИНН организации.", "regime", ""},
      {"VAT under AUSN", with([&](TypedTax& t) { t = Row(Day(1, "01-01"), "ausn_income", "22"); }), "",
       "На АУСН НДС нет — выберите «без НДС».", "vat", ""},
      {"no VAT on the general regime", with([](TypedTax& t) { t.VAT = "none"; }), "",
       "На общем режиме — НДС 22 % или льгота общепита.", "vat", ""},
      {"VAT 20 % from 2026", with([](TypedTax& t) { t.VAT = "20"; }), "", "НДС 20 % — до 2026 года, с 1 января 2026 — 22 %.",
       "vat", ""},
      {"every number at once",
       with([](TypedTax& t) {
         t.InsRate = "";
         t.InsBound = "0";
         t.InsOver = "";
         t.InjuryRate = "11";
       }),
       "", "Поправьте: Взносы до порога, Порог в месяц, Сверх порога, Травматизм", "",
       "ins_rate: Впишите ставку взносов.\nins_bound: Сумма цифрами, например 40 639,50.\n"
       "ins_over: Впишите ставку сверх порога или сотрите порог.\ninjury_rate: Процент цифрами, например 0,2."},
      {"a rate above the threshold without the threshold",
       with([](TypedTax& t) {
         t.InsBound = "";
         t.InsRate = "101";
       }),
       "", "Поправьте: Взносы до порога, Порог в месяц", "",
       "ins_rate: Процент цифрами, например 30.\nins_bound: Впишите порог или сотрите ставку сверх него."},
      {"a monthly threshold and a yearly limit", with([](TypedTax& t) {
         t.InsYearBound = "2 979 000";
         t.InsYearOver = "15,1";
       }),
       "", "Поправьте: Предел в год", "",
       "ins_year_bound: Предел в год — у основного тарифа, без порога в месяц: сотрите одно из двух."},
      {"a yearly limit of its own", with([](TypedTax& t) {
         t.InsBound = "";
         t.InsOver = "";
         t.InsYearBound = "0";
         t.InsYearOver = "";
       }),
       "", "Поправьте: Предел в год, Сверх предела", "",
       "ins_year_bound: Сумма цифрами, например 2 979 000.\nins_year_over: Впишите ставку сверх предела или сотрите предел."},
      {"a rate above the limit without it", with([](TypedTax& t) {
         t.InsBound = "";
         t.InsOver = "";
         t.InsYearOver = "15,123";
       }),
       "", "Поправьте: Предел в год, Сверх предела", "",
       "ins_year_bound: Впишите предел в год или сотрите ставку сверх него.\nins_year_over: Процент цифрами, например 15,1."},
      {"AUSN without its injury sum", with([&](TypedTax& t) {
         t = Row(Day(1, "02-01"), "ausn_income", "none");
         t.InjuryYear = "2 959 р.";
       }),
       "", "Поправьте: Травматизм в год", "", "injury_year: Сумма цифрами, например 2 959."},
      {"AUSN without an account", with([&](TypedTax& t) {
         t = Row(Day(1, "02-01"), "ausn_income", "none");
         t.Account = "";
       }),
       "", "Выберите счёт в банке, который работает с АУСН.", "account", ""},
      {"a lost right from the general regime", with([](TypedTax& t) { t.Lost = true; }), "",
       "Право потеряно — значит, с УСН, АУСН или патента переходят на общий режим или УСН.", "lost", ""},
      {"the last row's day", with([&](TypedTax& t) { t.Since = Day(-1, "01-01"); }), "",
       "С " + last + " налоги уже записаны, а прошлую строку не переписывают: запишите новую с числа позже.", "since", ""},
      {"before the last row", with([&](TypedTax& t) { t.Since = Day(-2, "01-01"); }), "",
       "Последняя строка — с " + last + ": новую пишут только позже неё, прошлые не переписывают.", "since", ""},
      {"the same as the last row, typed otherwise", with([](TypedTax& t) {
         t.InsRate = "30,00";
         t.InsBound = "40639.5";
         t.InjuryRate = " 0,20";
       }),
       "", "Это то же, что записано с " + last + ": менять нечего.", "regime", ""},
      {"a day in 2100", with([](TypedTax& t) {
         t.Since = "2100-01-01";
         t.InsRate = "29";
       }),
       "", "", "", ""},
  };
  for (const auto& c : cases) {
    Failed f = FailureOf([&] { s.AddTax(ctx, c.by.empty() ? "Мария" : c.by, c.typed); });
    if (c.message.empty()) {
      EXPECT_EQ(f.state, "23514") << c.what << ": " << f.what;  // a table check, not a refusal
      continue;
    }
    EXPECT_EQ(f.state, "ZB001") << c.what << ": " << f.what;
    EXPECT_EQ(f.message, c.message) << c.what;
    EXPECT_EQ(f.column, c.column) << c.what;
    EXPECT_EQ(f.detail, c.detail) << c.what;
  }
  EXPECT_EQ(s.Taxes(ctx).size(), 1u);
}

TEST_F(Taxes, WhatARegimeStores) {
  ASSERT_EQ(Add(Row(Day(-1, "01-01"), "usn_income", "none")), "");
  // under AUSN the contribution fields typed are ignored; the injury sum and account are kept
  TypedTax ausn = Row(Day(-1, "03-01"), "ausn_income", "none");
  ausn.InsRate = "что угодно";
  ausn.InjuryRate = "0,2";
  EXPECT_EQ(FailureOf([&] { EXPECT_EQ(s.AddTax(ctx, "Мария", ausn), "АУСН «доходы», без НДС"); }).what, "");
  EXPECT_EQ(One("select concat_ws(' ', ins_rate, ins_bound, injury_rate, injury_year, ausn_account_id = $1::uuid)"
                " from company.tax_on($2::date)",
                {account, Day(-1, "03-01")}),
            "2959.00 t");
  // under the others a typed yearly injury sum and account are ignored
  TypedTax usn = Row(Day(1, "01-01"), "usn_profit", "none");
  usn.InjuryYear = "сколько-то";
  usn.Account = account;
  usn.InsBound = "";
  usn.InsOver = "";
  usn.InsYearBound = "2 979 000";
  usn.InsYearOver = "15,1";
  EXPECT_EQ(s.AddTax(ctx, "Мария", usn), "УСН «доходы минус расходы», без НДС");
  EXPECT_EQ(One("select concat_ws(' ', coalesce(injury_year::text, '-'), coalesce(ausn_account_id::text, '-'), ins_year_bound,"
                " ins_year_over) from company.tax_on($1::date)",
                {Day(1, "01-01")}),
            "- - 2979000.00 15.10");
  std::vector<Tax> rows = s.Taxes(ctx);
  EXPECT_EQ(rows[0].InsYearBound, "2979000");
  EXPECT_EQ(rows[0].InsYearOver, "15.1");
  EXPECT_EQ(rows[1].InjuryYear, "2959");
  EXPECT_EQ(rows[1].Account, "Сбербанк, № …0001");
  EXPECT_FALSE(rows[1].AccountRemoved);
  s.RemoveAccount(ctx, account);
  EXPECT_TRUE(s.Taxes(ctx)[1].AccountRemoved);
}

TEST_F(Taxes, OfferedDaysAndRegimes) {
  int y = Year();
  std::vector<std::string> years = s.TaxDates(ctx, "year");
  EXPECT_EQ(years, (std::vector<std::string>{Day(-1, "01-01"), Day(0, "01-01"), Day(1, "01-01")}));
  std::vector<std::string> months = s.TaxDates(ctx, "month");
  ASSERT_EQ(months.size(), 36u);
  EXPECT_EQ(months.front(), Day(-1, "01-01"));
  EXPECT_EQ(months.back(), Day(1, "12-01"));

  // the regimes: the patent only for a sole trader, each with its rules
  auto names = [&] {
    std::string out;
    for (const Regime& r : s.Regimes(ctx)) out += r.Value + ":" + r.When + "/" + r.Lost + " ";
    return out;
  };
  EXPECT_EQ(names(), "osno:any/any usn_income:any/any usn_profit:any/any ausn_income:any/any ausn_profit:any/any ");
  Trader();
  EXPECT_EQ(names(), "osno:any/any usn_income:any/any usn_profit:any/any ausn_income:any/any ausn_profit:any/any patent:any/any ");
  ASSERT_EQ(Add(Row(std::to_string(y + 1) + "-03-01", "usn_income", "none")), "");
  EXPECT_EQ(names(), "osno:year/month usn_income:month/month usn_profit:year/month ausn_income:month/month "
                     "ausn_profit:month/month patent:any/month ");
  months = s.TaxDates(ctx, "month");
  EXPECT_EQ(months.front(), Day(1, "04-01"));
  EXPECT_EQ(months.size(), 9u);
  EXPECT_TRUE(s.TaxDates(ctx, "year").empty());
  // a last row beyond the end offers nothing
  ASSERT_EQ(Add(Row(std::to_string(y + 2) + "-01-01", "osno", "22")), "");
  EXPECT_TRUE(s.TaxDates(ctx, "month").empty());
}

TEST_F(Taxes, CancellingTheLastFutureRow) {
  ASSERT_EQ(Add(Row(Day(-1, "01-01"), "usn_income", "none")), "");
  ASSERT_EQ(Add(Row(Day(1, "01-01"), "osno", "22")), "");
  ASSERT_EQ(Add(Row(Day(1, "02-01"), "osno", "22") /* the same tariff: nothing to change */),
            "Это то же, что записано с 01.01." + std::to_string(Year() + 1) + ": менять нечего.");
  TypedTax later = Row(Day(1, "02-01"), "osno", "22");
  later.InsRate = "22";
  ASSERT_EQ(Add(later), "");
  std::vector<Tax> rows = s.Taxes(ctx);
  ASSERT_EQ(rows.size(), 3u);

  auto cancel = [&](const std::string& id, const std::string& by = "Вера Бухгалтер") {
    return FailureOf([&] { s.CancelTax(ctx, id, by); }).message;
  };
  EXPECT_EQ(cancel(rows[0].ID, " "), "Кто отменяет — не известно: войдите в офис заново.");
  EXPECT_EQ(cancel(rows[1].ID), "После этой строки записана ещё одна: отменяют начиная с последней.");
  auto [day, said] = s.CancelTax(ctx, rows[0].ID, "Вера Бухгалтер");
  EXPECT_EQ(day, Day(1, "02-01"));
  EXPECT_EQ(said, "Общий режим, НДС 22 %");
  EXPECT_EQ(cancel(rows[0].ID), "Этой строки уже нет: её отменили.");
  EXPECT_EQ(cancel(rows[2].ID), "После этой строки записана ещё одна: отменяют начиная с последней.");
  EXPECT_EQ(cancel(rows[1].ID), "");
  // the row in force stays: its day has come
  EXPECT_EQ(cancel(rows[2].ID), "Эта строка уже действует, отменить её нельзя: запишите новую с числа позже.");

  std::vector<CancelledTax> journal = s.CancelledTaxes(ctx);
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1].ID, rows[0].ID);
  EXPECT_EQ(journal[1].InsRate, "22");
  EXPECT_EQ(journal[0].State, "cancelled");
  EXPECT_EQ(journal[0].CancelledBy, "Вера Бухгалтер");
  EXPECT_EQ(journal[0].WrittenBy, "Мария Управляющая");
  EXPECT_EQ(journal[0].CancelledOn, One("select company.tax_today()::text"));
  // the taxes are as before them, and the same day may be written again
  EXPECT_EQ(s.Taxes(ctx).size(), 1u);
  EXPECT_EQ(Add(Row(Day(1, "01-01"), "osno", "22")), "");
}

TEST_F(Taxes, AcceptedMonthsAndRecounts) {
  Trader();
  ASSERT_EQ(Add(Row(Day(-1, "01-01"), "patent", "none")), "");
  Run("select company.shut_taxes($1::date)", {Day(-1, "03-31")});
  Run("select company.shut_taxes($1::date)", {Day(-1, "02-28")});
  Run("select company.shut_taxes($1::date)", {Day(-1, "03-31")});  // a day recorded again is ignored
  EXPECT_EQ(One("select company.taxes_shut_till()::text"), Day(-1, "03-31"));
  EXPECT_TRUE(s.Recounts(ctx).empty());

  TypedTax usn = Row(Day(-1, "03-10"), "usn_income", "none");
  EXPECT_EQ(Add(usn), "По 31.03." + std::to_string(Year() - 1) +
                          " бухгалтер уже принял месяцы: налоги их дат не меняют. Задним числом пишут, только если право на режим потеряно.");
  usn.Lost = true;
  ASSERT_EQ(Add(usn), "");
  std::vector<Recount> recounts = s.Recounts(ctx);
  ASSERT_EQ(recounts.size(), 1u);
  EXPECT_EQ(recounts[0].Since, Day(-1, "03-10"));
  EXPECT_EQ(recounts[0].Regime, "УСН «доходы»");
  EXPECT_EQ(recounts[0].First, Day(-1, "03-01"));
  EXPECT_EQ(recounts[0].Last, Day(-1, "03-01"));
  EXPECT_EQ(recounts[0].Said(), "март " + std::to_string(Year() - 1));
  EXPECT_EQ((Recount{"", "", "2026-01-01", "2026-03-01"}.Said()), "январь 2026 — март 2026");
  // a row written after the months were accepted but starting later needs no recount
  ASSERT_EQ(Add(Row(Day(1, "01-01"), "osno", "22")), "");
  EXPECT_EQ(s.Recounts(ctx).size(), 1u);
}

TEST_F(Taxes, BankAccounts) {
  Account first = s.AddAccount(ctx, {"", " Сбербанк ", "04 45 25 225", "40702 81093 80000 00001", false});
  EXPECT_TRUE(first.Main);
  EXPECT_EQ(first.Number, kNumber);
  EXPECT_EQ(first.Named(), "Сбербанк, № …0001");
  Account second = s.AddAccount(ctx, {"", "Т-Банк", "044525974", "40702810610000012345", false});
  EXPECT_FALSE(second.Main);
  EXPECT_EQ((Account{"", "", "", "12", false}.Tail()), "12");

  struct Case {
    Account typed;
    std::string message, column;
  } cases[] = {
      {{"", " ", kBik, kNumber, false}, "Впишите название банка.", "bank"},
      {{"", std::string(101, 'x'), kBik, kNumber, false}, "Название банка — не длиннее 100 знаков.", "bank"},
      {{"", "Банк", "4452522", "1", false}, "В БИК 9 цифр.", "bik"},
      {{"", "Банк", kBik, "40702810938000000002", false}, "Номер счёта не сходится с БИК — сверьте оба с договором банка.",
       "number"},
      {{"", "Другое имя", kBik, kNumber, false}, "Этот счёт уже заведён.", "number"},
  };
  for (const auto& c : cases) {
    Failed f = FailureOf([&] { s.AddAccount(ctx, c.typed); });
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.column, c.column) << c.message;
  }

  EXPECT_EQ(FailureOf([&] { s.RemoveAccount(ctx, first.ID); }).message,
            "Основной счёт убирают последним: сначала сделайте основным другой.");
  s.MakeMain(ctx, second.ID);
  s.MakeMain(ctx, second.ID);  // pressed twice, nothing changes
  std::vector<Account> open = s.Accounts(ctx);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].ID, first.ID);  // the order stays the order of adding
  EXPECT_FALSE(open[0].Main);
  EXPECT_TRUE(open[1].Main);
  s.RemoveAccount(ctx, first.ID);
  s.RemoveAccount(ctx, first.ID);  // taken away twice is taken away once
  EXPECT_EQ(FailureOf([&] { s.MakeMain(ctx, first.ID); }).message, "Этого счёта уже нет: его убрали.");
  EXPECT_EQ(FailureOf([&] { s.RemoveAccount(ctx, "00000000-0000-4000-8000-000000000001"); }).state, "P0002");
  // a removed account may be added again
  EXPECT_FALSE(s.AddAccount(ctx, {"", "Сбербанк", kBik, kNumber, false}).Main);
  // the only account removed leaves none, and the next one becomes main
  Run("delete from company.bank_accounts");
  Account only = s.AddAccount(ctx, {"", "Т-Банк", "044525974", "40702810610000012345", false});
  s.RemoveAccount(ctx, only.ID);
  EXPECT_TRUE(s.Accounts(ctx).empty());
  EXPECT_TRUE(s.AddAccount(ctx, {"", "Сбербанк", kBik, kNumber, false}).Main);
}

// The catering relief of one year against the rows that act in it; the rows go straight into
// the table, as the reading does not care how they were written.
struct Food : Taxes {
  void Tax(const std::string& since, const std::string& vat) {
    Run("insert into company.taxes (id, since, regime, vat, ins_rate, injury_rate, written_by)"
        " values (gen_random_uuid(), $1::date, 'usn_income', $2, 30, 0.2, 'тест')",
        {since, vat});
  }
  void Conditions(const std::string& share, const std::string& bar, const std::string& region, const std::string& refused) {
    FoodVAT f;
    f.Share = share;
    f.BarWage = bar;
    f.RegionWage = region;
    f.Refused = refused;
    s.SaveFoodVAT(ctx, 2030, "Вера", "", f);
  }
  std::string State() {
    FoodVAT f = s.FoodVAT(ctx, 2030);
    return f.State + ": " + f.Said;
  }
};

TEST_F(Food, StateOfAYear) {
  EXPECT_EQ(State(), "unknown: Впишите условия за 2029 год — программа скажет, обязательна ли льгота в 2030 году.");
  Tax("2029-01-01", "22");
  Conditions("88", "71 200", "64 800", "");
  EXPECT_EQ(State(), "missing: Условия выполнены, отказа нет: льгота обязательна с 1 января 2030 года, НДС с зала пересчитать"
                     " с начала года. Запишите льготу в «Изменить с даты».");
  Conditions("88", "71 200", "", "");
  EXPECT_EQ(State().substr(0, 7), "unknown");

  Run("delete from company.taxes");
  Tax("2030-01-01", "food");
  Tax("2030-04-01", "22");
  Conditions("88", "71 200", "64 800", "2030-04-01");
  EXPECT_EQ(State(), "applied: Условия выполнены: льгота применяется до отказа с 01.04.2030.");
  Run("delete from company.taxes where since = '2030-04-01'");
  EXPECT_EQ(State(), "wrong: Отказ подан с 01.04.2030, а после него записана льгота: НДС с зала с этого числа пересчитать.");
  Conditions("88", "71 200", "64 800", "");
  EXPECT_EQ(State(), "applied: Условия выполнены: льгота применяется с 1 января 2030 года.");
  Tax("2030-07-01", "22");
  Conditions("88", "71 200", "64 800", "2030-10-01");
  EXPECT_EQ(State(), "missing: Условия выполнены, отказ — с 01.10.2030: до него льгота обязательна, НДС с зала пересчитать с"
                     " начала года. Запишите льготу в «Изменить с даты».");
  Conditions("69,99", "71 200", "64 800", "");
  EXPECT_EQ(State(), "wrong: Условия за 2029 год не выполнены, а льгота записана: НДС с зала за 2030 год пересчитать.");

  Run("delete from company.taxes");
  Tax("2028-01-01", "22");
  Conditions("88", "71 200", "64 800", "2030-01-01");
  EXPECT_EQ(State(), "refused: Условия выполнены, отказ подан с 1 января 2030 года: НДС со всей выручки.");
  Tax("2030-10-01", "food");
  EXPECT_EQ(State().substr(0, 5), "wrong");

  Run("delete from company.taxes");
  Tax("2028-01-01", "none");
  Conditions("70", "64 800", "64 800", "");
  EXPECT_EQ(State(), "free: Бар в 2030 году без НДС: льгота не нужна.");
  Conditions("69.99", "64 800", "64 800", "");
  EXPECT_EQ(State(), "unmet: Условия за 2029 год не выполнены: льготы в 2030 году нет.");
  Conditions("70", "64 799,99", "64 800", "");
  EXPECT_EQ(State().substr(0, 5), "unmet");

  FoodVAT f = s.FoodVAT(ctx, 2030);
  EXPECT_EQ(f.Share, "70");
  EXPECT_EQ(f.BarWage, "64799.99");
  EXPECT_EQ(f.RegionWage, "64800");
  EXPECT_EQ(f.WrittenBy, "Вера");
}

TEST_F(Food, Saving) {
  auto refusal = [&](int year, const std::string& share, const std::string& refused, const std::string& by = "Вера") {
    FoodVAT f;
    f.Share = share;
    f.Refused = refused;
    Failed got = FailureOf([&] { s.SaveFoodVAT(ctx, year, by, "", f); });
    return got.message + (got.detail.empty() ? "" : " | " + got.detail);
  };
  EXPECT_EQ(refusal(2030, "", "2031-01-01"), "Поправьте: Отказ от льготы | refused_from: Отказ — с начала квартала того же года.");
  EXPECT_EQ(refusal(2030, "101", "2030-04-15"),
            "Поправьте: Общепит в выручке, Отказ от льготы | share: Процент цифрами, например 88.\n"
            "refused_from: Отказ — с начала квартала того же года.");
  EXPECT_EQ(refusal(2024, "", ""), "Год льготы — с 2025-го.");
  EXPECT_EQ(refusal(2030, "", "", " "), "Кто записывает — не известно: войдите в офис заново.");
  {
    FoodVAT f;
    f.BarWage = "много";
    f.RegionWage = "0";
    Failed got = FailureOf([&] { s.SaveFoodVAT(ctx, 2030, "Вера", "", f); });
    EXPECT_EQ(got.detail, "bar_wage: Сумма цифрами, например 71 300.\nregion_wage: Сумма цифрами, например 64 800.");
  }
  EXPECT_EQ(refusal(2030, "", ""), "");  // all three unknown yet is a save
  EXPECT_EQ(s.FoodVAT(ctx, 2030).State, "unknown");

  // a stale save is refused and changes nothing
  std::string opened = s.FoodVAT(ctx, 2030).Stamp;
  Conditions("88", "71 200", "64 800", "");
  FoodVAT other;
  other.Share = "90";
  EXPECT_EQ(FailureOf([&] { s.SaveFoodVAT(ctx, 2030, "Вера", opened, other); }).detail, "stale");
  EXPECT_EQ(s.FoodVAT(ctx, 2030).Share, "88");
}

}  // namespace
}  // namespace tarn::company
