// Food-cost norms and rounding steps: the numbers they give and the whole-table save.
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "pricing/pricing.h"

namespace tarn::pricing {
namespace {

db::Pool& Pool() { return dbtest::SharedPool({Area()}); }
const db::Ctx ctx;
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

// The three norms as the first migration lays them, put back after a test changed them.
struct Norms : ::testing::Test {
  // Runs after a failed assertion too. SaveRules commits what it writes, so without this reset the
  // next test would start from changed norms.
  ~Norms() override {
    Pool().Exec(ctx, "reset", "update pricing.norms set round_to = 10, food_cost_limit = 35");
  }
  // All the norms in one line, so a single comparison shows whether any of them changed.
  std::string Table() {
    return One("select string_agg(category || '=' || round_to || '/' || food_cost_limit, ' ' order by sort_order) "
               "from pricing.norms");
  }
};

TEST_F(Norms, TheNumbersTheyGive) {
  // With the limit at 35 and the step at 10, a cost of 135 needs 135 / 0.35 = 385.71, which rounds
  // up to 390. The share 135 / 290 is 46.55 percent, given as 46.6. A share of exactly 35 is not
  // above the limit, and 1430 is already on the step, so it stays.
  struct Case {
    std::string sql, is;
  } cases[] = {
      {"pricing.keeps_limit('draught', 135)", "390.00"},
      {"pricing.keeps_limit('draught', 0)", ""},
      {"pricing.keeps_limit('draught', null)", ""},
      {"pricing.keeps_limit('nothing', 135)", ""},
      {"pricing.food_cost(135, 290)", "46.6"},
      {"pricing.food_cost(0, 290)", ""},
      {"pricing.food_cost(135, 0)", ""},
      {"pricing.food_cost(35, 100) > pricing.limit_of('own')", "false"},
      {"pricing.round_up('packaged', 1428.57)", "1430.00"},
      {"pricing.round_up('packaged', 1430)", "1430.00"},
      {"pricing.round_up('nothing', 10)", ""},
      {"pricing.limit_of('nothing')", ""},
  };
  // coalesce turns null into an empty text, which is how the cases write "no answer" for a zero or
  // null amount and for an unknown category.
  for (const auto& c : cases) EXPECT_EQ(One("select coalesce((" + c.sql + ")::text, '')"), c.is) << c.sql;
}

TEST_F(Norms, TheTableIsSavedWholeOrNotAtAll) {
  Service s{Pool()};
  // Only the third row varies; the first two are valid and differ from the stored norms, so a
  // partial save would show in Table().
  auto save = [&](const std::string& step3, const std::string& norm3) {
    auto f = dbtest::FailureOf([&] {
      s.SaveRules(ctx, {{"draught", "", "20", "30"}, {"packaged", "", "5", "40"}, {"own", "", step3, norm3}});
    });
    // An empty text means the save went through; otherwise it is the state, the cell and the
    // message.
    return f.what.empty() ? "" : f.state + " " + f.detail + " " + f.message;
  };
  // Read once before the loop: every case in it is refused, so the table has to equal this text
  // after each.
  const std::string before = Table();
  struct Case {
    std::string step, norm, said;
  } cases[] = {
      {"abc", "35", "22P02 own:round_to Шаг округления «Коктейли и кухня» набран не числом."},
      {"10", "", "22P02 own:food_cost Норма фудкоста «Коктейли и кухня» набрана не числом."},
      {"0", "35", "ZB001 own:round_to Округлять «Коктейли и кухня» можно до шага больше нуля."},
      {"NaN", "35", "ZB001 own:round_to Округлять «Коктейли и кухня» можно до шага больше нуля."},
      {"10", "100.01", "ZB001 own:food_cost Норма фудкоста «Коктейли и кухня» — это доля от нуля до ста процентов."},
      {"10", "0", "ZB001 own:food_cost Норма фудкоста «Коктейли и кухня» — это доля от нуля до ста процентов."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save(c.step, c.norm), c.said);
    EXPECT_EQ(Table(), before) << "a refusal in the third row left the first two written";
  }
  // 0.001 is above zero, so it gets past the refusal that 0 meets, and a check constraint stops it
  // (state 23514). Only the state is compared.
  EXPECT_EQ(save("0.001", "35").substr(0, 5), "23514");
  // 100 is the upper bound and is accepted, while 100.01 above was refused.
  EXPECT_EQ(save("10.5", "100"), "");
  EXPECT_EQ(Table(), "draught=20.00/30.00 packaged=5.00/40.00 own=10.50/100.00");
  auto f = dbtest::FailureOf([&] { s.SaveRules(ctx, {{"wine", "", "10", "35"}}); });
  EXPECT_EQ(f.state + " " + f.message, "ZB001 Категория «wine» не заведена в настройках.");
}

TEST_F(Norms, TheScreenKeepsWhatWasTypedAndMarksTheRefusedCell) {
  pages::ForgetWords();
  http::Mux mux;
  // The Service is gone after this statement; the handlers work on their own copy.
  Service{Pool()}.OfficeRoutes(mux);
  auto send = [&](const std::string& method, const std::string& body) {
    http::Request r = http::Request::Make(method, "/office/settings/food-cost", body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    // Gives the request a signed-in person, since the mux is called directly here.
    door::With(r, door::Person{.Name = "Анна"});
    http::Recorder w;
    mux(w, r);
    return w;
  };
  http::Recorder shown = send("GET", "");
  ASSERT_EQ(shown.Code, 200);
  EXPECT_NE(shown.Body.find("name=\"food_cost_draught\" value=\"35\""), std::string::npos);

  // a step typed with a blank inside and a decimal comma is a number
  http::Recorder saved = send("POST", "food_cost_draught=33%2C5&round_to_draught=1+0%2C5&food_cost_packaged=35"
                                      "&round_to_packaged=10&food_cost_own=%E2%88%921&round_to_own=10");
  // The body carries "33,5", "1 0,5" and "−1" percent-encoded. The first two are read as 33.5 and
  // 10.5; the last becomes -1, which is outside the range of a norm, so the whole save is refused.
  ASSERT_EQ(saved.Code, 409);
  EXPECT_NE(saved.Body.find("name=\"food_cost_own\" value=\"−1\" inputmode=\"decimal\" required autocomplete=\"off\" "
                            "aria-label=\"Норма фудкоста Коктейли и кухня\" aria-invalid=\"true\""),
            std::string::npos)
      << saved.Body;
  // An accepted cell also comes back as it was typed, not as the cleaned "10.5".
  EXPECT_NE(saved.Body.find("value=\"1 0,5\""), std::string::npos);
  EXPECT_EQ(Table(), "draught=10.00/35.00 packaged=10.00/35.00 own=10.00/35.00");

  // The same form with the refused norm put right: now all three rows are written.
  http::Recorder done = send("POST", "food_cost_draught=33%2C5&round_to_draught=1+0%2C5&food_cost_packaged=35"
                                     "&round_to_packaged=10&food_cost_own=40&round_to_own=10");
  ASSERT_EQ(done.Code, 303);
  // The done words are found through the address of the redirect.
  EXPECT_EQ(pages::Taken(done.Head.Get("Location")).second.Done,
            "Нормы фудкоста сохранены: по ним бар красит цены и подсказывает цену по норме.");
  EXPECT_EQ(Table(), "draught=10.50/33.50 packaged=10.00/35.00 own=10.00/40.00");
}

}  // namespace
}  // namespace tarn::pricing
