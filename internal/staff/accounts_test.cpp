// Payout accounts of persons: the checks, who owns an account, whom a bank's name means, and the
// default way of paying, against the real database.
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Accounts = Bar;

// Accounts that agree with their bank codes by the control key.
const PayAccount ivanov{"Иванов Иван Петрович", "044525225", "40817810700000000001", "", ""};
const PayAccount other{"Петров Пётр", "044525974", "40817810600000000003", "", ""};

std::string Repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Accounts, Refusals) {
  std::string id = Add("Иван", "bartender");
  struct Case {
    PayAccount typed;
    const char *column, *why;
  } cases[] = {
      {{" \t ", "044525225", "40817810700000000001"}, "holder", "Впишите, кому: фамилию, имя и отчество, как в банке."},
      {{Repeated("я", 161), "044525225", "40817810700000000001"}, "holder", "Кому — не длиннее 160 знаков."},
      {{"Иванов Иван", "", "40817810700000000001"}, "bik", "Впишите БИК банка."},
      {{"Иванов Иван", "04452522", "40817810700000000001"}, "bik", "В БИК 9 цифр."},
      // a wrong bank code is refused even when the number is wrong too
      {{"Иванов Иван", "123456789", "1"}, "bik", "БИК банка в России начинается с 04."},
      {{"Иванов Иван", "044525225", ""}, "account", "Впишите номер счёта."},
      {{"Иванов Иван", "044525225", "4081781070000000000"}, "account", "В номере счёта 20 цифр."},
      {{"Иванов Иван", "044525225", "40817810700000000002"}, "account",
       "Номер счёта не сходится с БИК — сверьте оба с договором банка."},
  };
  for (const Case& c : cases) {
    Failed f = FailureOf([&] { s.KeepPayAccount(ctx, "", id, c.typed, ""); });
    EXPECT_EQ(f.state, "ZB001") << c.why;
    EXPECT_EQ(f.column, c.column) << c.why;
    EXPECT_EQ(f.message, c.why);
    EXPECT_EQ(f.what.rfind("keep pay account: ", 0), 0u) << f.what;
  }
  EXPECT_EQ(s.PayAccount(ctx, id).Account, "");
  EXPECT_EQ(FailureOf([&] { s.KeepPayAccount(ctx, "", One("select gen_random_uuid()::text"), ivanov, ""); }).message,
            "Человек не найден.");
}

TEST_F(Accounts, KeptAsTypedOnceAndStamped) {
  std::string id = Add("Иван", "bartender"), boss = Add("Мария", "manager");
  // groups of digits with blanks (a no-break one too) are stored without them
  s.KeepPayAccount(ctx, "", id, {"  Иванов   Иван Петрович ", "044 525 225", "4081 7810\u00a07000 0000 0001", "", ""}, boss);
  PayAccount kept = s.PayAccount(ctx, id);
  EXPECT_EQ(kept.Holder, ivanov.Holder);
  EXPECT_EQ(kept.BIK, ivanov.BIK);
  EXPECT_EQ(kept.Account, ivanov.Account);
  EXPECT_EQ(kept.SetBy, "Мария");
  EXPECT_EQ(kept.SetAt, One("select to_char(now() at time zone 'Europe/Moscow', 'DD.MM.YYYY')"));

  // the same account again keeps who wrote it and when; a new one replaces both
  Run("update staff.pay_accounts set set_at = set_at - interval '3 days'");
  std::string before = One("select set_at::text from staff.pay_accounts");
  std::string stamp = s.PersonStamp(ctx, id);
  s.KeepPayAccount(ctx, "", id, ivanov, "");
  EXPECT_EQ(One("select set_at::text || set_by::text from staff.pay_accounts"), before + boss);
  EXPECT_EQ(s.PersonStamp(ctx, id), stamp);
  s.KeepPayAccount(ctx, stamp, id, other, "");
  EXPECT_EQ(One("select count(*) from staff.pay_accounts where set_by is null and set_at > now() - interval '1 minute'"),
            "1");
  // a card opened before that change is stale for a save that changes something
  Failed f = FailureOf([&] { s.KeepPayAccount(ctx, stamp, id, ivanov, boss); });
  EXPECT_EQ(f.detail, "stale");
  s.KeepPayAccount(ctx, stamp, id, other, boss);  // changes nothing: not refused
}

TEST_F(Accounts, WhoseAccountAndWhoseName) {
  std::string ivan = Add("Иван Иванов", "bartender"), petr = Add("Пётр", "cook");
  s.KeepPayAccount(ctx, "", petr, other, "");
  auto byAccount = [&](const PayAccount& a) {
    return One("select coalesce(staff.person_by_account($1, $2)::text, '')", {a.BIK, a.Account});
  };
  EXPECT_EQ(byAccount(other), petr);
  EXPECT_EQ(byAccount(ivanov), "");
  // two people with one account: the payment cannot be told
  s.KeepPayAccount(ctx, "", ivan, other, "");
  EXPECT_EQ(byAccount(other), "");
  s.KeepPayAccount(ctx, "", ivan, ivanov, "");

  EXPECT_EQ(One("select array_to_string(staff.name_words('  ПЁТР  Петров\u00a0 '), '|')"), "петр|петров");
  EXPECT_EQ(One("select cardinality(staff.name_words(null))"), "0");

  std::string kolya = Add("Коля Смирнов", "waiter"), sasha = Add("Саша", "waiter");
  struct Case {
    const char* name;
    std::string who;
  } cases[] = {
      // a bar name of two words in a bank's full name, in either order
      {"СМИРНОВ КОЛЯ ИВАНОВИЧ", kolya},
      {"Коля  Смирнов", kolya},
      // a person with an account: its holder's words, all of them, and no others
      {"Иванов Иван Петрович", ivan},
      {"Иванов Иван", ""},
      {"Иван Иванов", ""},  // the bar name no longer counts once an account is kept
      // a holder of a one-word account counts nothing, nor does a one-word bar name
      {"Пётр", ""},
      {"Саша Петрова", ""},
      {"Смирнов", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(One("select coalesce(staff.person_by_name($1)::text, '')", {c.name}), c.who) << c.name;
  // two namesakes without accounts: nobody
  Add("Смирнов Коля", "cook");
  EXPECT_EQ(One("select coalesce(staff.person_by_name('Смирнов Коля Иванович')::text, '')"), "");
  (void)sasha;
}

TEST_F(Accounts, WayOfPaying) {
  std::string ru = Add("Иван", "bartender"), foreigner = Add("Азиз", "cook"), eaeu = Add("Айдар", "cook"),
              withPermit = Add("Ашот", "cook");
  auto taxes = [&](const std::string& id, const char* citizenship, bool permit) {
    PersonTaxes t;
    t.Citizenship = citizenship;
    t.Permit = permit;
    s.KeepPersonTaxes(ctx, "", id, "", t, "");
  };
  taxes(foreigner, "other", false);
  taxes(eaeu, "eaeu", false);
  taxes(withPermit, "other", true);
  auto way = [&](const std::string& id) {
    return One("select staff.pay_way($1::uuid) || ':' || staff.account_only($1::uuid)", {id});
  };
  EXPECT_EQ(way(ru), "cash:false");
  EXPECT_EQ(way(foreigner), "account:true");  // without an account still only to an account
  EXPECT_EQ(way(eaeu), "account:true");
  EXPECT_EQ(way(withPermit), "cash:false");
  s.KeepPayAccount(ctx, "", ru, ivanov, "");
  EXPECT_EQ(way(ru), "account:false");
}

}  // namespace
}  // namespace tarn::staff
