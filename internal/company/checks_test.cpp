// The checks of the firm's numbers on real-shaped and broken ones, and the save of the
// requisites that stands on them.
#include "company/companytest.h"

namespace tarn::company {
namespace {

const std::string kOrg = "7707083893";       // a real organisation's INN
const std::string kTrader = "500100732259";  // a real sole trader's INN
const std::string kBik = "044525225";
// Valid only together with kBik, because the bank code takes part in the account's check digit.
const std::string kAccount = "40702810938000000001";

// The answer of a check function, "" for null.
std::string Ask(const std::string& sql, const db::Args& args) {
  db::Ctx ctx;
  return dbtest::SharedPool({Area()}).One(ctx, "check", sql, args);
}
std::string Inn(const std::string& inn) { return Ask("select company.inn_wrong($1)", {inn}); }
// The INN goes along because it decides which rule applies: an organisation must have a KPP and a
// sole trader must not.
std::string Kpp(const std::string& inn, const std::string& kpp) { return Ask("select company.kpp_wrong($1, $2)", {inn, kpp}); }
std::string Ogrn(const std::string& inn, const std::string& ogrn) {
  return Ask("select company.ogrn_wrong($1, $2)", {inn, ogrn});
}
std::string Bik(const std::string& bik) { return Ask("select company.bik_wrong($1)", {bik}); }
std::string Number(const std::string& bik, const std::string& number) {
  return Ask("select company.number_wrong($1, $2)", {bik, number});
}

// The refusals are compared whole, so a change of wording in the database functions has to be
// repeated here.
const std::string kInnLast = "Последняя цифра не сходится — сверьте с выпиской.";
const std::string kInnTwo = "Две последние цифры не сходятся — сверьте с выпиской.";
const std::string kInnCount = "Нужно 10 цифр, у предпринимателя — 12.";

// The cases also fix the order of the checks. "7707 083893" has eleven characters, yet it is
// refused for the blank and not for its length, so the digits-only check comes before the count.
// An empty INN gets the count refusal.
TEST(Checks, Inn) {
  struct Case {
    std::string inn, why;
  } cases[] = {
      {kOrg, ""},
      {"7736207543", ""},
      {kTrader, ""},
      {"7707083894", kInnLast},
      {"500100732258", kInnTwo},
      {"500100732269", kInnTwo},
      {"77070838931", kInnCount},
      {"770708389", kInnCount},
      {"", kInnCount},
      {"7707 083893", "Только цифры."},
      {"770708389З", "Только цифры."},  // a Cyrillic letter that looks like a three
  };
  for (const auto& c : cases) EXPECT_EQ(Inn(c.inn), c.why) << c.inn;
  // a sole trader's two digits catch any one digit typed wrong
  for (size_t i = 0; i < kTrader.size(); ++i) {
    // Each position in turn gets the next digit, with 9 wrapping to 0: the first typo is
    // 600100732259 and the last is 500100732250. The length and the alphabet stay right, so only
    // the check digits can refuse it.
    std::string typo = kTrader;
    typo[i] = static_cast<char>('0' + (typo[i] - '0' + 1) % 10);
    EXPECT_EQ(Inn(typo), kInnTwo) << typo;
  }
  EXPECT_EQ(Ask("select company.holder($1)", {kOrg}), "organisation");
  EXPECT_EQ(Ask("select company.holder($1)", {kTrader}), "trader");
  // An INN of neither length has no holder; the null answer reads as "".
  EXPECT_EQ(Ask("select company.holder($1)", {"77070838931"}), "");
}

// Length is checked first, then the alphabet, then the places of the letters. The Cyrillic "АВ"
// takes four bytes but two characters, so "7736АВ001" passes as nine characters and is refused for
// its alphabet. Lower case is refused here, although a save raises it to upper case before
// checking.
TEST(Checks, Kpp) {
  struct Case {
    std::string inn, kpp, why;
  } cases[] = {
      {kOrg, "773601001", ""},
      {kOrg, "7736AB001", ""},
      {kOrg, "", "Нужно 9 знаков."},
      {kOrg, "77360100", "Нужно 9 знаков."},
      {kOrg, "7736АВ001", "Только цифры и латинские буквы."},  // typed in the Russian layout
      {kOrg, "7736ab001", "Только цифры и латинские буквы."},
      {kOrg, "A73601001", "Буквы — только на 5-м и 6-м месте."},
      {kOrg, "77360100Z", "Буквы — только на 5-м и 6-м месте."},
      {kTrader, "773601001", "У предпринимателя его нет — оставьте пустым."},
      {kTrader, "", ""},
      {"77070838931", "что угодно", ""},  // the INN is wrong: its refusal stands at the INN
  };
  for (const auto& c : cases) EXPECT_EQ(Kpp(c.inn, c.kpp), c.why) << c.inn << " " << c.kpp;
}

// The last digit is a remainder of the digits before it. For an organisation, 102770013219 leaves
// 5 modulo 11, and 1027700132195 ends in 5. For a sole trader, 30450011600015 leaves 7 modulo 13,
// and 304500116000157 ends in 7. The two cases with a wrong first digit fail this sum as well, so
// they show that the first digit is checked earlier. An empty OGRN is allowed, and the number of
// 29 digits must get the length refusal, not a numeric overflow.
TEST(Checks, Ogrn) {
  struct Case {
    std::string inn, ogrn, why;
  } cases[] = {
      {kOrg, "1027700132195", ""},
      {kOrg, "1037739010891", ""},
      {kOrg, "", ""},
      {kTrader, "304500116000157", ""},
      {kOrg, "102770013219Х", "Только цифры."},
      {kOrg, "304500116000157", "Нужно 13 цифр."},
      {kOrg, "99999999999999999999999999999", "Нужно 13 цифр."},
      {kTrader, "1027700132195", "У предпринимателя — 15 цифр."},
      {"77070838931", "12345678901234", "Нужно 13 цифр, у предпринимателя — 15."},
      {"77070838931", "1027700132195", ""},
      {kOrg, "2027700132195", "Первая цифра должна быть 1 или 5 — сверьте с выпиской."},
      {kTrader, "404500116000157", "Первая цифра должна быть 3 — сверьте с выпиской."},
      {kOrg, "1027700132196", "Последняя цифра не сходится — сверьте с выпиской."},
      {kTrader, "304500116000158", "Последняя цифра не сходится — сверьте с выпиской."},
  };
  for (const auto& c : cases) EXPECT_EQ(Ogrn(c.inn, c.ogrn), c.why) << c.inn << " " << c.ogrn;
}

// An empty code has a refusal of its own, while a letter among nine characters gets the same one
// as a missing digit.
TEST(Checks, BankCodeAndAccount) {
  struct BikCase {
    std::string bik, why;
  } biks[] = {
      {kBik, ""},
      {"044525974", ""},
      {"", "Впишите БИК банка."},
      {"04452522", "В БИК 9 цифр."},
      {"04452522a", "В БИК 9 цифр."},
      {"144525225", "БИК банка в России начинается с 04."},
  };
  for (const auto& c : biks) EXPECT_EQ(Bik(c.bik), c.why) << c.bik;

  // The last three digits of the BIK and the twenty of the account are multiplied by 7, 1, 3 in
  // turn, and the sum must end in 0. For kBik and kAccount it is 31 + 139 = 170. A last digit of 2
  // makes it 171, and the bank ending in 974 makes it 82 + 139 = 221, so both are mismatches.
  const std::string mismatch = "Номер счёта не сходится с БИК — сверьте оба с договором банка.";
  struct NumberCase {
    std::string bik, number, why;
  } numbers[] = {
      {kBik, kAccount, ""},
      {"044525974", "40702810610000012345", ""},
      {kBik, "40817810438000012345", ""},
      {kBik, "", "Впишите номер счёта."},
      {kBik, "4070281093800000000", "В номере счёта 20 цифр."},
      {kBik, "4070281093800000000a", "В номере счёта 20 цифр."},
      {kBik, "40702810938000000002", mismatch},
      {"044525974", kAccount, mismatch},  // the same number at another bank
      {"04452522", "40702810938000000002", ""},  // the BIK is wrong: its refusal stands at the BIK
  };
  for (const auto& c : numbers) EXPECT_EQ(Number(c.bik, c.number), c.why) << c.bik << " " << c.number;
  for (size_t i = 0; i < kAccount.size(); ++i) {
    std::string typo = kAccount;
    // Adding 3 modulo 10 always gives a different digit. None of the weights 7, 1 and 3 shares a
    // factor with 10, so one changed digit always changes the end of the sum, whatever its
    // position.
    typo[i] = static_cast<char>('0' + (typo[i] - '0' + 3) % 10);
    EXPECT_EQ(Number(kBik, typo), mismatch) << typo;
  }
}

TEST(Checks, Blanks) {
  // what a statement or a web page brings along without being seen
  EXPECT_EQ(Ask("select company.squeezed($1)", {"77\u00a007 08\t38\u200b93\ufeff"}), kOrg);
  // Trimming removes unseen characters from the ends, here a no-break space, a line separator and
  // a soft hyphen. The next case shows that a double blank inside a name is kept.
  EXPECT_EQ(Ask("select company.trimmed($1)", {"\u00a0 ООО «Ромашка»\u2028 \u00ad"}), "ООО «Ромашка»");
  EXPECT_EQ(Ask("select company.trimmed($1)", {"ООО  «Ромашка»"}), "ООО  «Ромашка»");
  EXPECT_EQ(Ask("select company.trimmed(null)", {}), "");
  // The weighted sum is 14+28+0+21+0+72+12+48+72 = 267, which leaves 3 modulo 11: the last digit
  // of kOrg.
  EXPECT_EQ(Ask("select company.check_digit(array[7,7,0,7,0,8,3,8,9], array[2,4,10,3,5,9,4,6,8])::text", {}), "3");
}

struct Save : Firm {
  // The bar address is left empty on purpose, so a later test can fill it in and see whether the
  // change was written.
  Requisites Good() { return {"ООО «Ромашка»", kOrg, "770701001", "1027700132195", "Москва, ул. Солодовая, 5", "", "120000"}; }
  // The default empty stamp reaches the database as null.
  Failed Refusal(const Requisites& r, const std::string& stamp = "") {
    return FailureOf([&] { s.SaveRequisites(ctx, stamp, r); });
  }
};

TEST_F(Save, RefusesEveryWrongFieldAtOnceAndWritesNothing) {
  EXPECT_EQ(One("select coalesce(company.cash_limit()::text, 'null')"), "null");
  EXPECT_EQ(s.Requisites(ctx).Name, "");

  // The message lists the labels of the wrong fields, and the detail has one "key: refusal" line
  // for each, in the same order. The long texts are one character over their limits, 501 against
  // 500 and 301 against 300. The cash limits fail by a tenth digit and by a third decimal place.
  struct Case {
    std::string what;
    Requisites typed;
    std::string message, detail;
  } cases[] = {
      {"name empty and INN wrong", {"  ", "7707083894", "770701001", "", "", "", ""},
       "Поправьте: Название, ИНН", "name: Впишите название.\ninn: Последняя цифра не сходится — сверьте с выпиской."},
      {"an INN of 11 digits says nothing of KPP and OGRN", {"ООО «Ромашка»", "77070838931", "", "1027700132195", "", "", ""},
       "Поправьте: ИНН", "inn: Нужно 10 цифр, у предпринимателя — 12."},
      {"an organisation without KPP", {"ООО «Ромашка»", kOrg, "", "", "", "", ""},
       "Поправьте: КПП", "kpp: Нужно 9 знаков."},
      {"a sole trader with KPP and an organisation's OGRN", {"ИП Иванов", kTrader, "770701001", "1027700132195", "", "", ""},
       "Поправьте: КПП, ОГРН", "kpp: У предпринимателя его нет — оставьте пустым.\nogrn: У предпринимателя — 15 цифр."},
      {"long addresses and a limit of ten digits",
       {"ООО «Ромашка»", kOrg, "770701001", "", std::string(501, 'x'), std::string(501, 'y'), "1 000 000 000"},
       "Поправьте: Юридический адрес, Адрес бара, Лимит остатка кассы",
       "legal_address: Не длиннее 500 знаков.\nbar_address: Не длиннее 500 знаков.\n"
       "cash_limit: Сумма цифрами, например 120 000, или пусто, если лимита нет."},
      {"a name over 300", {std::string(301, 'x'), kOrg, "770701001", "", "", "", "12,345"},
       "Поправьте: Название, Лимит остатка кассы",
       "name: Не длиннее 300 знаков.\ncash_limit: Сумма цифрами, например 120 000, или пусто, если лимита нет."},
  };
  for (const auto& c : cases) {
    Failed f = Refusal(c.typed);
    EXPECT_EQ(f.state, "ZB001") << c.what;
    EXPECT_EQ(f.message, c.message) << c.what;
    EXPECT_EQ(f.detail, c.detail) << c.what;
  }
  // Counted after all the cases, so a partial write by any of them would show.
  EXPECT_EQ(One("select count(*)::text from company.requisites"), "0");
}

TEST_F(Save, CleansWhatWasTypedAndShowsTheLimit) {
  // The INN loses its inner blanks, while the name is only trimmed at the ends. The KPP is raised
  // to upper case before it is checked. The limit accepts blanks between thousands and a decimal
  // comma, so "120 000,5" becomes 120000.50.
  s.SaveRequisites(ctx, "", {"\u00a0ООО «Ромашка» ", "77 07\u00a008 38 93", "7707ab001", " 1027700132195 ", "", "",
                             "120 000,5"});
  Requisites r = s.Requisites(ctx);
  EXPECT_EQ(r.Name, "ООО «Ромашка»");
  EXPECT_EQ(r.INN, kOrg);
  EXPECT_EQ(r.KPP, "7707AB001");
  EXPECT_EQ(r.OGRN, "1027700132195");
  EXPECT_EQ(r.CashLimit, "120000.50");
  EXPECT_EQ(One("select company.cash_limit()::text"), "120000.50");
  // Addresses left empty are stored as null, not as empty text.
  EXPECT_EQ(One("select count(*)::text from company.requisites where legal_address is null and bar_address is null"), "1");

  Requisites good = Good();
  // With no stamp there is no staleness check, so this save replaces different values already
  // stored. A whole limit comes back without decimals, and an empty one clears it to null.
  s.SaveRequisites(ctx, "", good);
  EXPECT_EQ(s.Requisites(ctx).CashLimit, "120000");
  good.CashLimit = "";
  s.SaveRequisites(ctx, "", good);
  EXPECT_EQ(One("select coalesce(company.cash_limit()::text, 'null')"), "null");

  // a sole trader has no KPP and an OGRN of fifteen
  s.SaveRequisites(ctx, "", {"ИП Иванов", kTrader, "", "304500116000157", "", "", ""});
  EXPECT_EQ(s.Requisites(ctx).KPP, "");
}

TEST_F(Save, AnOldTabSavingSomethingElseIsStale) {
  std::string opened = s.Stamp(ctx);
  // Before anything is saved the stamp is the hash of empty text, not null, so a form opened on an
  // empty card still has something to compare.
  EXPECT_EQ(opened, One("select md5('')"));
  s.SaveRequisites(ctx, opened, Good());
  std::string old = opened;
  opened = s.Stamp(ctx);
  EXPECT_NE(opened, old);

  // the same values from the old tab change nothing and pass
  s.SaveRequisites(ctx, old, Good());
  // Saving identical values leaves the stamp as it was, so a tab that holds the current one does
  // not go stale.
  EXPECT_EQ(s.Stamp(ctx), opened);
  // different values from it are refused, and nothing is written
  Requisites other = Good();
  other.BarAddress = "Москва, ул. Хмельная, 1";
  Failed f = Refusal(other, old);
  EXPECT_EQ(f.message, "Карточку изменили — откройте заново.");
  EXPECT_EQ(f.detail, "stale");
  EXPECT_EQ(s.Requisites(ctx).BarAddress, "");
  // The same change passes once it carries the current stamp, so it was the old stamp that got it
  // refused and not the address.
  s.SaveRequisites(ctx, opened, other);
  EXPECT_EQ(s.Requisites(ctx).BarAddress, "Москва, ул. Хмельная, 1");
}

}  // namespace
}  // namespace tarn::company
