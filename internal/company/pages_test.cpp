// The firm's office pages in process, through their routes over the real database: the
// requisites refused on their fields, the accounts tab, the taxes page with its window, the
// catering relief block and the AUSN block, and the words the page puts together.
#include <mutex>

#include "company/companytest.h"
#include "company/pages.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "platform/sections/sections.h"

namespace tarn::company {
namespace {

// The no-break space that the pages put between digit groups and before units. It is written as an
// escape because it looks like a plain space in an expected string, and a plain space there would
// not match.
const std::string nbsp = "\u00a0";

// Sends requests in process through the real routes. Firm supplies a fresh database and the
// service, and this adds a mux with the office and tax routes. Both callbacks capture `this` and
// read `linked` and `facts` when called, so a test may change them between requests.
struct Office : Firm {
  http::Mux mux;
  std::set<std::string> linked;
  // Must be set before a request that draws the AUSN block, because the callback dereferences it
  // without a check.
  std::optional<AusnFacts> facts;  // what start-up's callback answers; none: no callback

  Office() {
    // gtest builds a new Office for each test, but the section menu belongs to the process, so the
    // flag is static and registration runs once.
    static std::once_flag menu;
    std::call_once(menu, sections::Register);
    // The words live outside the fixture, so they are dropped both before and after a test.
    // Otherwise one test could read what another left.
    pages::ForgetWords();
    OfficeRoutes(s, mux, [this](const db::Ctx&) { return linked; });
    TaxRoutes(s, mux, [this](const db::Ctx&, const std::string& from, const std::string& to, int people,
                             const std::string& income) {
      // The span must start on 1 January of the year it ends in: a last day of 2026-05-14 needs a
      // first day of 2026-01-01. These are EXPECT checks because ASSERT returns no value and would
      // not compile in a lambda that returns one.
      EXPECT_EQ(from, to.substr(0, 4) + "-01-01");
      EXPECT_EQ(people, 5);
      EXPECT_EQ(income, "60000000");
      return *facts;
    });
  }
  ~Office() override { pages::ForgetWords(); }

  // Signs the request before the mux sees it, since the handlers take the person from the request.
  // The name reaches stored rows: FoodBlock finds it again after "Записал".
  http::Recorder Send(http::Request r) {
    door::Person p;
    p.Name = "Мария Управляющая";
    door::With(r, p);
    http::Recorder w;
    mux(w, r);
    return w;
  }
  http::Recorder Get(const std::string& target) { return Send(http::Request::Make("GET", target)); }
  // Builds an urlencoded body, so {"a","1"} and {"b","2"} become a=1&b=2. Keys and values are
  // escaped because the tests send Cyrillic, spaces and commas. The form is a vector of pairs, so
  // it keeps its order and a test can edit a field by index.
  http::Recorder Post(const std::string& target, const std::vector<std::pair<std::string, std::string>>& form) {
    std::string body;
    for (const auto& [k, v] : form) body += (body.empty() ? "" : "&") + http::QueryEscape(k) + "=" + http::QueryEscape(v);
    http::Request r = http::Request::Make("POST", target, body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    return Send(std::move(r));
  }
  // The messages a redirect carries: heading, wrong text, done text; taken out of the store.
  pages::Spoken Said(const http::Recorder& w) { return pages::Taken(w.Head.Get("Location")).second; }
  // The redirect's address without the message keys, so it can be compared with a fixed text. The
  // page's own parameters, such as ?at=account, stay.
  std::string Where(const http::Recorder& w) { return pages::WithoutKeys(w.Head.Get("Location")); }
};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool Has(const http::Recorder& w, const std::string& part) { return Holds(w.Body, part); }

// The label of the field named `name`, from its opening to its end.
std::string FieldOf(const std::string& page, const std::string& name) {
  // Works on the first input with this name and expects it to sit inside a label: the search goes
  // back to the nearest opening tag and on to the closing one, which is left out. A missing field
  // gives "", so a check that something is absent from a field also passes when the field itself
  // is absent.
  size_t at = page.find("name=\"" + name + "\"");
  if (at == std::string::npos) return "";
  size_t from = page.rfind("<label", at);
  size_t to = page.find("</label>", at);
  return page.substr(from, to - from);
}

TEST_F(Office, RequisitesComeBackWithTheirRedTextsAndNothingIsSaved) {
  auto w = Get("/office/settings/requisites");
  EXPECT_EQ(w.Code, 200);
  // With no requisites saved, the empty name field takes the cursor. Once a card is saved, the
  // plain page has no autofocus, as checked further down.
  EXPECT_TRUE(Has(w, "name=\"name\" value=\"\" maxlength=\"300\" autocomplete=\"off\" required autofocus")) << w.Body;
  EXPECT_TRUE(Has(w, "aria-current=\"true\">Реквизиты</a>"));

  // Taken before anything is saved and used for three posts: the refused one, the good one, and
  // the late one that must be found stale.
  std::string stamp = s.Stamp(ctx);
  // The INN fails on its check digit. The first nine digits of 770708389 weighted by 2, 4, 10, 3,
  // 5, 9, 4, 6, 8 add up to 267, which leaves 3 modulo 11, so the number must end in 3 and not 4.
  w = Post("/office/settings/requisites", {{"stamp", stamp},
                                           {"name", ""},
                                           {"inn", "7707083894"},
                                           {"kpp", "7736АВ001"},
                                           {"ogrn", "1027700132195"},
                                           {"legal_address", "Москва"},
                                           {"bar_address", ""},
                                           {"cash_limit", "сто"}});
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Не сохранено")) << w.Body;
  // The summary names the refused fields by their labels. The KPP is missing from it although its
  // value is odd, because it is judged only against a good INN.
  EXPECT_TRUE(Has(w, "Поправьте: Название, ИНН, Лимит остатка кассы"));
  std::string name = FieldOf(w.Body, "name"), inn = FieldOf(w.Body, "inn");
  EXPECT_TRUE(Holds(name, "aria-invalid=\"true\"")) << name;
  EXPECT_TRUE(Holds(name, "autofocus")) << name;  // the first refused field takes the cursor
  EXPECT_TRUE(Holds(name, "<span class=\"wrong\" id=\"name-why\">Впишите название.</span>")) << name;
  EXPECT_TRUE(Holds(inn, "value=\"7707083894\"")) << inn;
  EXPECT_TRUE(Holds(inn, "<span class=\"wrong\" id=\"inn-why\">Последняя цифра не сходится — сверьте с выпиской.</span>"))
      << inn;
  EXPECT_FALSE(Holds(inn, "autofocus"));
  // the KPP is not judged while the INN is wrong; the limit is
  EXPECT_FALSE(Holds(FieldOf(w.Body, "kpp"), "aria-invalid"));
  EXPECT_TRUE(Holds(FieldOf(w.Body, "cash_limit"),
                    "Сумма цифрами, например 120 000, или пусто, если лимита нет."));
  // Accepted fields also come back as typed, so the person corrects the wrong ones without filling
  // in the rest again.
  EXPECT_TRUE(Holds(FieldOf(w.Body, "legal_address"), "value=\"Москва\""));
  // The refusal changed nothing, so the form carries the same stamp and the corrected save below
  // goes through with it.
  EXPECT_TRUE(Has(w, "name=\"stamp\" value=\"" + stamp + "\""));
  EXPECT_EQ(One("select count(*)::text from company.requisites"), "0");

  // Fields left out of the form are not refused, so the OGRN and both addresses may be absent. The
  // limit typed as "120 000" is stored without the space and shown as 120000.
  w = Post("/office/settings/requisites", {{"stamp", stamp},
                                           {"name", "ООО «Ромашка»"},
                                           {"inn", "7707083893"},
                                           {"kpp", "773601001"},
                                           {"cash_limit", "120 000"}});
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(Where(w), "/office/settings/requisites");
  EXPECT_EQ(Said(w).Done, "Сохранено.");
  w = Get("/office/settings/requisites");
  EXPECT_TRUE(Has(w, "value=\"ООО «Ромашка»\"")) << w.Body;
  EXPECT_TRUE(Has(w, "value=\"120000\""));
  EXPECT_FALSE(Has(w, "autofocus"));

  // an old tab saving something else is refused as stale
  w = Post("/office/settings/requisites", {{"stamp", stamp}, {"name", "ООО «Лютик»"}, {"inn", "7707083893"}, {"kpp", "773601001"}});
  // The stamp predates the save above, so this post is refused although its fields are good, and
  // the stored name stays as it was.
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Карточку изменили — откройте заново."));
  EXPECT_EQ(s.Requisites(ctx).Name, "ООО «Ромашка»");
}

TEST_F(Office, AccountsTab) {
  auto w = Get("/office/settings/accounts");
  EXPECT_TRUE(Has(w, "Счетов пока нет"));
  EXPECT_TRUE(Has(w, "первый станет основным"));
  EXPECT_TRUE(Has(w, "aria-current=\"true\">Счета</a>"));

  // The number fails the key check against the BIK. The last three BIK digits and the twenty
  // account digits, weighted 7, 1, 3 in turn, must give last digits that add up to a multiple of
  // ten: the number ending in 0001 gives 50, this one 51.
  w = Post("/office/settings/accounts", {{"bank", "Сбербанк"}, {"bik", "044525225"}, {"number", "40702810938000000002"}});
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Не добавлено"));
  std::string number = FieldOf(w.Body, "number");
  EXPECT_TRUE(Holds(number, "aria-invalid=\"true\""));
  EXPECT_TRUE(Holds(number, "autofocus"));
  EXPECT_TRUE(Holds(number, "Номер счёта не сходится с БИК — сверьте оба с договором банка."));
  EXPECT_TRUE(Holds(FieldOf(w.Body, "bik"), "value=\"044525225\""));
  EXPECT_FALSE(Holds(FieldOf(w.Body, "bank"), "autofocus"));

  // The same account with the right ending. The spaces typed between groups of digits are
  // accepted, and the first open account becomes main without being asked.
  w = Post("/office/settings/accounts", {{"bank", "Сбербанк"}, {"bik", "044525225"}, {"number", "4070 2810 9380 0000 0001"}});
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(Where(w), "/office/settings/accounts?at=account");
  EXPECT_EQ(Said(w).Done, "Счёт добавлен и стал основным: Сбербанк, № …0001.");
  w = Post("/office/settings/accounts", {{"bank", "Т-Банк"}, {"bik", "044525974"}, {"number", "40702810610000012345"}});
  EXPECT_EQ(Said(w).Done, "Счёт добавлен: Т-Банк, № …2345.");

  // Accounts come in the order they were added, so open[0] is Сбербанк, the main one, and open[1]
  // is Т-Банк. The copy is kept because its keys are still used after the first account is
  // removed.
  std::vector<Account> open = s.Accounts(ctx);
  linked = {open[1].ID};
  // The at=account parameter left by a successful add puts the cursor back in the bank field,
  // ready for another account.
  w = Get("/office/settings/accounts?at=account");
  EXPECT_TRUE(Holds(FieldOf(w.Body, "bank"), "autofocus"));
  EXPECT_TRUE(Has(w, "подключена"));
  // A linked account offers its cards, while one without a link offers to connect the bank.
  EXPECT_TRUE(Has(w, "/office/settings/accounts/" + open[1].ID + "/cards/new"));
  EXPECT_TRUE(Has(w, "/office/settings/accounts/" + open[0].ID + "/bank/new\">Подключить банк"));
  EXPECT_TRUE(Has(w, "сначала сделайте основным другой"));
  EXPECT_TRUE(Has(w, "Убрать счёт Т-Банк, № …2345? Платить с него и ждать по нему выписок бар перестанет."));
  EXPECT_FALSE(Has(w, "первый станет основным"));

  // The key in the path chooses the account. The `account` field carries its name for the message.
  w = Post("/office/settings/accounts/" + open[0].ID + "/remove", {{"account", "Сбербанк, № …0001"}});
  EXPECT_EQ(Where(w), "/office/settings/accounts");
  EXPECT_EQ(Said(w).Wrong, "Основной счёт убирают последним: сначала сделайте основным другой.");
  // Making the other account main frees the first, so the removal refused above now succeeds.
  w = Post("/office/settings/accounts/" + open[1].ID + "/main", {{"account", "Т-Банк, № …2345"}});
  EXPECT_EQ(Said(w).Done, "Основной счёт: Т-Банк, № …2345.");
  w = Post("/office/settings/accounts/" + open[0].ID + "/remove", {{"account", "Сбербанк, № …0001"}});
  EXPECT_EQ(Said(w).Done, "Счёт убран: Сбербанк, № …0001.");
  w = Post("/office/settings/accounts/" + open[0].ID + "/main", {{"account", "Сбербанк, № …0001"}});
  // Kept in a variable because reading the messages takes them out of the store, and two of them
  // are checked.
  pages::Spoken said = Said(w);
  EXPECT_EQ(said.What, "Основной счёт не изменился");
  EXPECT_EQ(said.Wrong, "Этого счёта уже нет: его убрали.");
  // A well-formed key that never existed is a 404, while the removed account above answered with a
  // redirect and an explanation.
  w = Post("/office/settings/accounts/00000000-0000-4000-8000-000000000009/remove", {{"account", "?"}});
  EXPECT_EQ(w.Code, 404);
}

TEST_F(Office, TaxesPageAndTheWindow) {
  // The year comes from the database, the same source the tax rules count from, so the dates below
  // hold in whatever year the test runs.
  int y = Year();
  std::string ys = std::to_string(y);
  auto w = Get("/office/settings/taxes");
  EXPECT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w, "Налоги не записаны.")) << w.Body;
  EXPECT_FALSE(Has(w, "Льгота по НДС для общепита"));
  EXPECT_FALSE(Has(w, "Пределы АУСН"));
  EXPECT_TRUE(Has(w, "aria-current=\"true\">Налоги</a>"));

  // the first window: every day rule "any", no lost box, no quarter mark, the free date on 1 January
  w = Get("/office/settings/taxes/new");
  EXPECT_TRUE(Has(w, "Налоги с даты"));
  EXPECT_FALSE(Has(w, "name=\"lost\""));
  EXPECT_FALSE(Has(w, "data-quarter "));
  EXPECT_FALSE(Has(w, "data-when=\"year\""));
  EXPECT_TRUE(Has(w, "name=\"since_day\" value=\"" + ys + "-01-01\""));
  EXPECT_TRUE(Has(w, "<option value=\"" + std::to_string(y - 1) + "-01-01\" data-quarter-start>01.01." +
                         std::to_string(y - 1) + "</option>"));
  EXPECT_FALSE(Has(w, "Что изменится"));

  // a refused write keeps what was typed and marks the fields
  std::vector<std::pair<std::string, std::string>> form = {
      {"regime", "usn_income"}, {"since_year", ys + "-01-01"}, {"since_month", ys + "-02-01"},
      {"since_day", std::to_string(y - 1) + "-01-01"}, {"vat", "none"}, {"ins_rate", "тридцать"},
      {"ins_bound", "40 639,50"}, {"ins_over", "15"}, {"injury_rate", ""}, {"account", ""}};
  // The form sends three dates, and the regime's start rule picks one. On the first row the rule
  // is "any", so since_day counts and the other two are ignored, which is why the success message
  // below names 1 January of last year.
  w = Post("/office/settings/taxes", form);
  // A refused tax write redraws the window with status 200, unlike the requisites and accounts
  // tabs, which answer 409.
  EXPECT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w, "Не записано"));
  EXPECT_TRUE(Has(w, "Поправьте: Взносы до порога, Травматизм"));
  std::string rate = FieldOf(w.Body, "ins_rate");
  EXPECT_TRUE(Holds(rate, "value=\"тридцать\""));
  EXPECT_TRUE(Holds(rate, "aria-invalid=\"true\""));
  EXPECT_TRUE(Holds(rate, "Процент цифрами, например 30."));
  EXPECT_TRUE(Holds(FieldOf(w.Body, "injury_rate"), "Впишите ставку на травматизм: её даёт СФР."));
  EXPECT_FALSE(Holds(FieldOf(w.Body, "ins_bound"), "aria-invalid"));
  EXPECT_TRUE(Has(w, "value=\"usn_income\" data-when=\"any\" data-lost=\"any\" data-kind=\"usn\" required checked"));
  EXPECT_TRUE(Has(w, "name=\"since_day\" value=\"" + std::to_string(y - 1) + "-01-01\""));
  EXPECT_TRUE(Has(w, "<option value=\"" + ys + "-02-01\" selected>"));

  // Index 5 is ins_rate and index 8 is injury_rate, the two refused fields. Adding or moving a
  // pair in the form above shifts them.
  form[5].second = "30";
  form[8].second = "0,2";
  w = Post("/office/settings/taxes", form);
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(Said(w).Done, "С 01.01." + std::to_string(y - 1) + ": УСН «доходы», без НДС.");
  form = {{"regime", "osno"}, {"since_year", std::to_string(y + 1) + "-01-01"}, {"vat", "22"}, {"ins_rate", "30"},
          {"ins_bound", "40 639,50"}, {"ins_over", "15"}, {"injury_rate", "0,2"}};
  w = Post("/office/settings/taxes", form);
  EXPECT_EQ(Said(w).Done, "С 01.01." + std::to_string(y + 1) + ": общий режим, НДС 22 %.");

  // the window after a USN row: the general regime from a year, the threshold in the money form
  w = Get("/office/settings/taxes/new");
  EXPECT_TRUE(Has(w, "value=\"osno\" data-when=\"month\""));  // the last row is now the general regime
  EXPECT_FALSE(Has(w, "name=\"lost\""));  // no right to lose from the general regime
  // A fresh window starts from the last row's figures, rewritten from the database's decimal text
  // into the form people type: a point becomes a comma and thousands are spaced.
  EXPECT_TRUE(Holds(FieldOf(w.Body, "ins_bound"), "value=\"40" + nbsp + "639,50\""));
  EXPECT_TRUE(Has(w, "value=\"food\" data-fits=\"osno usn\" data-quarter required"));

  // the list: the future row with its cancel button, the one in force with its badge
  w = Get("/office/settings/taxes");
  EXPECT_TRUE(Has(w, "badge--info\">будет</span>"));
  EXPECT_TRUE(Has(w, "badge--good\">сейчас</span>"));
  EXPECT_TRUE(Has(w, "30" + nbsp + "% до 40" + nbsp + "639,50" + nbsp + "₽ в месяц, сверх — 15" + nbsp + "%"));
  EXPECT_TRUE(Has(w, "травматизм 0,2" + nbsp + "%"));
  EXPECT_TRUE(Has(w, "aria-label=\"Отменить строку с 01.01." + std::to_string(y + 1) + "\""));
  EXPECT_TRUE(Has(w, "Льгота по НДС для общепита"));  // a row with VAT brings the block

  // Read while next year's January row is the newest. The post below adds a February row after it,
  // so rows[0] then stands for a button pressed on an old page.
  std::vector<Tax> rows = s.Taxes(ctx);
  // a stale page: another row came after the one pressed
  form = {{"regime", "osno"}, {"since_month", std::to_string(y + 1) + "-02-01"}, {"vat", "22"}, {"ins_rate", "22"},
          {"ins_bound", "40 639,50"}, {"ins_over", "15"}, {"injury_rate", "0,2"}};
  // An ASSERT, since the cancel below means nothing unless the later row was written.
  ASSERT_EQ(Post("/office/settings/taxes", form).Code, 303);
  w = Post("/office/settings/taxes/" + rows[0].ID + "/cancel", {});
  EXPECT_EQ(Where(w), "/office/settings/taxes");
  pages::Spoken said = Said(w);
  EXPECT_EQ(said.What, "Не отменено");
  EXPECT_EQ(said.Wrong, "После этой строки записана ещё одна: отменяют начиная с последней.");
  w = Get("/office/settings/taxes");
  // The cancel button moves to the newest row, matching the rule that rows are cancelled from the
  // last one back.
  EXPECT_EQ(std::string::npos, w.Body.find("aria-label=\"Отменить строку с 01.01." + std::to_string(y + 1) + "\""));
  EXPECT_TRUE(Has(w, "aria-label=\"Отменить строку с 01.02." + std::to_string(y + 1) + "\""));
  w = Post("/office/settings/taxes/" + s.Taxes(ctx)[0].ID + "/cancel", {});
  EXPECT_EQ(Said(w).Done, "Отменено: с 01.02." + std::to_string(y + 1) + " — общий режим, НДС 22 %.");
  w = Get("/office/settings/taxes");
  EXPECT_TRUE(Has(w, "Отменённые строки: 1"));
  // A key that is not a UUID is refused as a bad request.
  EXPECT_EQ(Post("/office/settings/taxes/not-a-key/cancel", {}).Code, 400);
}

TEST_F(Office, FoodBlock) {
  int y = Year();
  // Written straight into the table to skip the checks of a typed row. A rate of 22 with the
  // simplified regime is a row with VAT, which brings up the relief block.
  Run("insert into company.taxes (id, since, regime, vat, ins_rate, injury_rate, written_by)"
      " values (gen_random_uuid(), $1::date, 'usn_income', '22', 30, 0.2, 'тест')",
      {std::to_string(y - 1) + "-01-01"});
  auto w = Get("/office/settings/taxes");
  // The conditions of a year rest on the catering share of the year before: for 2026 the field
  // asks about 2025, and for 2027 about 2026.
  EXPECT_TRUE(Has(w, "Общепит в выручке за " + std::to_string(y - 1) + " год, %"));
  EXPECT_TRUE(Has(w, "<span class=\"badge\">Не применяем</span>"));
  EXPECT_TRUE(Has(w, "<option value=\"" + std::to_string(y + 1) + "\">" + std::to_string(y + 1) + " год</option>"));
  w = Get("/office/settings/taxes?year=" + std::to_string(y + 1));
  EXPECT_TRUE(Has(w, "Общепит в выручке за " + std::to_string(y) + " год, %"));
  // A year that is not offered falls back to this one instead of failing.
  w = Get("/office/settings/taxes?year=1999");
  EXPECT_TRUE(Has(w, "Общепит в выручке за " + std::to_string(y - 1) + " год, %"));

  std::string stamp = s.FoodVAT(ctx, y).Stamp;
  w = Post("/office/settings/taxes/food", {{"stamp", stamp}, {"year", std::to_string(y)}, {"share", "88"},
                                           {"bar_wage", "71 200"}, {"region_wage", "ноль"},
                                           {"refused_from", std::to_string(y) + "-04-01"}});
  EXPECT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w, "Не сохранено"));
  std::string region = FieldOf(w.Body, "region_wage");
  EXPECT_TRUE(Holds(region, "value=\"ноль\"")) << region;
  EXPECT_TRUE(Holds(region, "Сумма цифрами, например 64 800."));
  // The accepted wage comes back regrouped with a no-break space, while the refused one above
  // stays exactly as typed.
  EXPECT_TRUE(Holds(FieldOf(w.Body, "bar_wage"), "value=\"71" + nbsp + "200\""));
  EXPECT_TRUE(Has(w, "<option value=\"" + std::to_string(y) + "-04-01\" selected>"));

  // The stamp from before the refused save still works, because that save wrote nothing.
  w = Post("/office/settings/taxes/food", {{"stamp", stamp}, {"year", std::to_string(y)}, {"share", "88"},
                                           {"bar_wage", "71 200"}, {"region_wage", "64 800"}, {"refused_from", ""}});
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(Where(w), "/office/settings/taxes?year=" + std::to_string(y));
  EXPECT_EQ(Said(w).Done, "Условия льготы на " + std::to_string(y) + " год записаны.");
  w = Get("/office/settings/taxes");
  EXPECT_TRUE(Has(w, "alert alert--warn")) << w.Body;  // the relief is obligatory and missing
  EXPECT_TRUE(Has(w, "Записал Мария Управляющая"));

  // catering rows in an unbroken run up to the row in force
  Run("delete from company.taxes");
  // Last January's row gets "22" and the two later rows get "food". The badge must name 1 July of
  // last year, where the unbroken run begins, and not the start of the row in force.
  for (const std::string& day : {std::to_string(y - 1) + "-01-01", std::to_string(y - 1) + "-07-01", std::to_string(y) + "-01-01"})
    Run("insert into company.taxes (id, since, regime, vat, ins_rate, injury_rate, written_by)"
        " values (gen_random_uuid(), $1::date, 'usn_income', $2, 30, 0.2, 'тест')",
        {day, day.substr(5) == "01-01" && day.substr(0, 4) == std::to_string(y - 1) ? "22" : "food"});
  w = Get("/office/settings/taxes");
  EXPECT_TRUE(Has(w, "badge--good\">Применяем с 01.07." + std::to_string(y - 1) + "</span>")) << w.Body;
}

TEST_F(Office, AusnBlock) {
  int y = Year();
  Account a = s.AddAccount(ctx, {"", "Сбербанк", "044525225", "40702810938000000001", false});
  Run("insert into company.taxes (id, since, regime, vat, injury_year, ausn_account_id, written_by)"
      " values (gen_random_uuid(), $1::date, 'ausn_income', 'none', 2959, $2::uuid, 'тест')",
      {std::to_string(y - 1) + "-01-01", a.ID});
  // In field order: income, the day it passed the limit, the day the book starts, headcount, the
  // month end it passed the limit, the near flag, the day people are known from, and the names
  // paid in cash.
  facts = AusnFacts{"12345678.90", "", "", "5", "", true, std::to_string(y) + "-03-10", {}};
  auto w = Get("/office/settings/taxes");
  EXPECT_TRUE(Has(w, "Пределы АУСН"));
  EXPECT_FALSE(Has(w, "Льгота по НДС для общепита"));
  // Five people out of five is still within the limit. The bar only warns, and the right is lost
  // above five.
  EXPECT_TRUE(Has(w, "progress--warn\" max=\"5\" value=\"5\""));
  EXPECT_FALSE(Has(w, "Право на АУСН потеряно"));
  EXPECT_TRUE(Has(w, "12" + nbsp + "345" + nbsp + "678,90 из 60" + nbsp + "000" + nbsp + "000 ₽"));
  EXPECT_TRUE(Has(w, "В «Людях» — с 10.03." + std::to_string(y) + ": кто работал раньше, здесь не учтён."));
  EXPECT_TRUE(Has(w, "только на карту"));
  EXPECT_TRUE(Has(w, "Сбербанк, № …0001"));

  // Both limits are passed. The right is lost from the first day of the month in question: income
  // passed on 14 May gives 1 May, and headcount passed by 30 April gives 1 April.
  facts = AusnFacts{"61000000", std::to_string(y) + "-05-14", "", "5.5", std::to_string(y) + "-04-30", true, "",
                    {"Георгий", "Вика"}};
  w = Get("/office/settings/taxes");
  EXPECT_TRUE(Has(w, "Право на АУСН потеряно с 01.05." + std::to_string(y)));
  EXPECT_TRUE(Has(w, "14.05." + std::to_string(y) + " доход с 1 января превысил 60" + nbsp + "000" + nbsp + "000 ₽."));
  EXPECT_TRUE(Has(w, "Право на АУСН потеряно с 01.04." + std::to_string(y)));
  EXPECT_TRUE(Has(w, "Средняя численность с 1 января по 30.04." + std::to_string(y) + " — больше 5."));
  EXPECT_TRUE(Has(w, "progress--bad\" max=\"5\" value=\"5.5\""));
  EXPECT_TRUE(Has(w, "Наличными платят: Георгий, Вика — на АУСН только на карту."));

  // The order matters: the main account cannot be removed while another is open, so a second one
  // is added and made main first. The tax row keeps naming the removed account.
  s.AddAccount(ctx, {"", "Т-Банк", "044525974", "40702810610000012345", false});
  s.MakeMain(ctx, s.Accounts(ctx)[1].ID);
  s.RemoveAccount(ctx, a.ID);
  w = Get("/office/settings/taxes");
  EXPECT_TRUE(Has(w, "Сбербанк, № …0001 — счёт убран: запишите новую строку с другим счётом."));
  EXPECT_TRUE(Has(w, "Сбербанк, № …0001 — счёт убран</small>"));
}

TEST(Words, SentenceAndTariffs) {
  EXPECT_EQ(inSentence("Общий режим"), "общий режим");
  EXPECT_EQ(inSentence("УСН «доходы»"), "УСН «доходы»");
  EXPECT_EQ(inSentence("НДС 22 %"), "НДС 22 %");
  // Ё lies outside the unbroken А to Я range in Unicode, so it needs handling of its own.
  EXPECT_EQ(inSentence("Ёлка"), "ёлка");
  // A lone capital has no small letter after it, so it stays.
  EXPECT_EQ(inSentence("О"), "О");

  Line l;
  l.Regime = "osno";
  l.InsRate = "30";
  l.InjuryRate = "0.2";
  // With no threshold the tariff is just the rate. A yearly bound and the rate above it add the
  // second half of the phrase.
  EXPECT_EQ(l.InsWords(), "30" + nbsp + "%");
  l.InsYearBound = "2979000";
  l.InsYearOver = "15.1";
  EXPECT_EQ(l.InsWords(), "30" + nbsp + "% до 2" + nbsp + "979" + nbsp + "000" + nbsp + "₽ в год, сверх — 15,1" + nbsp + "%");
  EXPECT_EQ(l.InjuryWords(), "травматизм 0,2" + nbsp + "%");
  // Only the regime and the yearly sum change. InsRate and InjuryRate are still set, so this shows
  // that the regime, not the empty fields, decides the words.
  l.Regime = "ausn_profit";
  l.InjuryYear = "2959";
  EXPECT_EQ(l.InsWords(), "");
  EXPECT_EQ(l.InjuryWords(), "травматизм 2" + nbsp + "959" + nbsp + "₽ в год");
}

TEST(Words, Previews) {
  // Prints each line as its text and, in brackets, the regimes and the VAT words it is shown for.
  // One side is empty in each line expected below.
  auto lines = [](const std::string& regime, const std::string& vat) {
    Line last;
    last.Regime = regime;
    last.VAT = vat;
    std::string out;
    for (const Preview& p : previews(last)) out += p.Text + " [" + p.Regimes + "|" + p.VATs + "]\n";
    return out;
  };
  EXPECT_TRUE(previews(std::nullopt).empty());
  // The order is part of the check. The regime and VAT word already in force get no lines, since
  // nothing would change for them.
  EXPECT_EQ(lines("usn_income", "none"),
            "Налог считает налоговая по данным банка. [ausn_income ausn_profit|]\n"
            "Зарплата — только на карту. [ausn_income ausn_profit|]\n"
            "Пределы: доход 60 млн ₽ за год, 5 работников. [ausn_income ausn_profit|]\n"
            "Уведомить налоговую — до конца прошлого месяца. [ausn_income ausn_profit|]\n"
            "Авансы по налогу — каждый квартал. [usn_profit|]\n"
            "В расходы — только оплаченное. [usn_profit|]\n"
            "Уведомить налоговую об уходе с УСН — до 15 января. [osno|]\n"
            "Патент — на зал, остальное — по УСН. [patent|]\n"
            "Заявление на патент — за 10 рабочих дней до начала. [patent|]\n"
            "НДС 5 % без вычетов: НДС поставщиков — в цену товара. Ставку держат три года. [|5]\n"
            "НДС 7 % без вычетов: НДС поставщиков — в цену товара. Ставку держат три года. [|7]\n"
            "НДС 22 % с вычетами, книги покупок и продаж. [|22]\n"
            "Блюда и напитки бара — без НДС, позиции со своей ставкой — по ней: «НДС в меню». [|food]\n"
            "НДС поставщиков по общепиту — в цену, не к вычету. [|food]\n");
  std::string osno = lines("osno", "22");
  EXPECT_NE(osno.find("Уведомить налоговую о переходе на УСН — до 31 декабря. [usn_income usn_profit|]"), std::string::npos);
  EXPECT_NE(osno.find("НДС, принятый к вычету по остаткам склада и оборудованию, — восстановить в квартале перехода. [|food]"),
            std::string::npos);
  // The last row already has this rate, so no line is tied to it.
  EXPECT_EQ(osno.find("[|22]"), std::string::npos);
  std::string ausn = lines("ausn_income", "none");
  EXPECT_NE(ausn.find("Зарплату снова можно выдавать наличными. [osno usn_income usn_profit patent|]"), std::string::npos);
  EXPECT_EQ(ausn.find("Налог считает налоговая"), std::string::npos);
}

TEST(Words, FirstValuesOfTheWindow) {
  Line ausn, usn;
  ausn.Regime = "ausn_income";
  ausn.VAT = "none";
  ausn.InjuryYear = "2959";
  usn.Regime = "usn_income";
  usn.VAT = "none";
  usn.InsRate = "30";
  usn.InsBound = "40639.50";
  usn.InsOver = "15";
  usn.InjuryRate = "0.2";
  std::vector<Account> accounts = {{"a", "Сбербанк", "", "", false}, {"b", "Т-Банк", "", "", true}};
  // The regime and yearly injury sum come from the newest row. It has no contribution figures, so
  // those come from the older row: 40639.50 becomes 40 639,50. The main account is chosen, though
  // it is second in the list.
  TypedTax t = lastTyped({ausn, usn}, accounts);
  EXPECT_EQ(t.Regime, "ausn_income");
  EXPECT_EQ(t.InsBound, "40" + nbsp + "639,50");
  EXPECT_EQ(t.InjuryRate, "0,2");
  EXPECT_EQ(t.InjuryYear, "2" + nbsp + "959");
  EXPECT_EQ(t.Account, "b");
  EXPECT_EQ(t.Since, "");
  // With no rows the regime stays empty, but the main account is still filled in.
  t = lastTyped({}, accounts);
  EXPECT_EQ(t.Regime, "");
  EXPECT_EQ(t.Account, "b");
}

}  // namespace
}  // namespace tarn::company
