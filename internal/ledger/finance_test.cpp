// The finance overview over a book of its own: the sums of a span, the bills treated on the
// house, the income of the tax limits, and the page with its period and its opened bills.
#include <gtest/gtest.h>

#include "ledger/ledger.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/mux.h"
#include "platform/period/period.h"
#include "stock/stock.h"

namespace tarn::ledger {
namespace {

using namespace std::chrono;

// A book of its own: the first entry of the whole book matters to the income's known day.
db::Pool& Book() {
  static std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase({stock::Area(), Area()}));
  return *pool;
}

const db::Ctx ctx;

std::string One(const std::string& sql, const db::Args& args = {}) { return Book().One(ctx, "test", sql, args); }
std::string Key() { return One("select gen_random_uuid()::text"); }

// The writers date their entries now; the tests move them to the moment of the story ("YYYY-MM-DD
// HH:MI" Moscow time).
void At(const std::string& entry, const std::string& moscow) {
  One("update ledger.entries set occurred_at = ($2::timestamp at time zone 'Europe/Moscow') where id = $1::uuid "
      "returning id::text",
      {entry, moscow});
}
std::string Sale(const std::string& order, const std::string& revenue, const std::string& cost, const std::string& at) {
  std::string e = One("select ledger.record_sale($1::uuid, $2::numeric, $3::numeric, 'cash')::text", {order, revenue, cost});
  At(e, at);
  return e;
}
void Refund(const std::string& amount, const std::string& cost, const std::string& at) {
  At(One("select ledger.record_refund($1::uuid, $2::numeric, $3::numeric, 'cash')::text", {Key(), amount, cost}), at);
}
void Treat(const std::string& order, const std::string& cost, const std::string& at, const std::string& said) {
  At(One("select ledger.record_sale($1::uuid, 0, $2::numeric, 'house', null, $3)::text", {order, cost, said}), at);
}
void Untreat(const std::string& order, const std::string& cost, const std::string& at) {
  At(One("select ledger.record_on_house($1::uuid, $2::uuid, $3::numeric, false)::text", {Key(), order, cost}), at);
}

Moment Moscow(int y, unsigned m, unsigned d, int hour = 0) {
  return sys_days(year_month_day{year(y), month(m), day(d)}) + hours(hour) - hours(3);
}
year_month_day Day(int y, unsigned m, unsigned d) { return year_month_day{year(y), month(m), day(d)}; }

std::string Rows(const std::vector<Total>& totals) {
  std::string out;
  for (const Total& t : totals) out += t.Account + " " + t.Amount + " " + t.Weight + " " + t.Largest + "; ";
  return out;
}

// The first entry of the book lies on 10.03.2015, before every other story here; later stories
// keep to their own years, all after Moscow stopped moving its clocks.
class Finance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool first = [] {
      Sale(Key(), "5000", "0", "2015-03-10 12:00");
      return true;
    }();
    (void)first;
  }
  Service s{Book()};
};

TEST_F(Finance, SaleAndRefundOfOneSpan) {
  Sale(Key(), "1000", "350", "2016-05-01 10:00");
  Refund("300", "100", "2016-05-02 23:59");
  Sale(Key(), "999", "1", "2016-05-03 00:00");  // the next day: outside the span

  Moment from = Moscow(2016, 5, 1), to = Moscow(2016, 5, 3);
  Earnings e = s.Earned(ctx, from, to);
  EXPECT_EQ(e.Earned + " " + e.Cost + " " + e.Margin, "700.00 250.00 450.00");
  EXPECT_EQ(Rows(s.Totals(ctx, from, to)),
            "cash 700.00 700.00 700.00; cogs 250.00 250.00 700.00; inventory -250.00 250.00 700.00; "
            "revenue -700.00 700.00 700.00; ");

  // a span with nothing in it: zero figures and no row at all
  Earnings none = s.Earned(ctx, Moscow(2016, 6, 1), Moscow(2016, 7, 1));
  EXPECT_EQ(none.Earned + " " + none.Cost + " " + none.Margin, "0.00 0.00 0.00");
  EXPECT_TRUE(s.Totals(ctx, Moscow(2016, 6, 1), Moscow(2016, 7, 1)).empty());
}

TEST_F(Finance, TreatsTakenBackStandWithWhatIsLeft) {
  std::string back = Key(), kept = Key();
  Treat(back, "200", "2017-02-01 21:15", "За счёт заведения: день рождения");
  Untreat(back, "200", "2017-02-01 22:00");
  Treat(kept, "150.5", "2017-02-01 20:00", "За счёт заведения: повар");
  // a correction that moves nothing on balance
  One("select ledger.book('test', gen_random_uuid(), '2017-02-02 12:00+03', 'поправка', array['on_house', 'on_house'],"
      " array[5, -5])::text");

  Moment from = Moscow(2017, 2, 1), to = Moscow(2017, 2, 2);
  std::vector<Treated> house = s.OnHouse(ctx, from, to);
  ASSERT_EQ(house.size(), 2u);
  EXPECT_EQ(house[0].OrderID, kept);
  EXPECT_EQ(house[0].Amount + " " + house[0].At + " " + house[0].Said, "150.50 01.02 20:00 За счёт заведения: повар");
  EXPECT_EQ(house[1].OrderID, back);
  EXPECT_EQ(house[1].Amount + " " + house[1].At + " " + house[1].Said, "0.00 01.02 21:15 За счёт заведения: день рождения");

  // an account whose movement sums to nothing still stands, and the bar's ceiling stays above zero
  EXPECT_EQ(Rows(s.Totals(ctx, Moscow(2017, 2, 2), Moscow(2017, 2, 3))), "on_house 0.00 0.00 0.01; ");
  // a treat is no cost of what was sold; the treat whose payment came back is again
  EXPECT_EQ(s.Earned(ctx, Moscow(2017, 2, 1, 20), Moscow(2017, 2, 1, 21)).Cost, "0.00");
  EXPECT_EQ(s.Earned(ctx, from, to).Cost, "200.00");
}

TEST_F(Finance, IncomeAgainstALimit) {
  Sale(Key(), "5000", "1000", "2018-07-14 23:59");
  At(One("select ledger.record_certificate_burn($1::uuid, 250, false)::text", {Key()}), "2018-07-15 00:00");
  struct Case {
    year_month_day from, to;
    std::string limit, income;
    std::optional<year_month_day> over;
  };
  const Case cases[] = {
      {Day(2018, 7, 14), Day(2018, 7, 14), "4999.99", "5000", Day(2018, 7, 14)},
      {Day(2018, 7, 14), Day(2018, 7, 14), "5000", "5000", std::nullopt},
      {Day(2018, 7, 14), Day(2018, 7, 15), "5100", "5250", Day(2018, 7, 15)},  // other income counts too
      {Day(2018, 7, 15), Day(2018, 7, 31), "0", "250", Day(2018, 7, 15)},
      {Day(2018, 8, 1), Day(2018, 8, 31), "0", "0", std::nullopt},
  };
  for (const Case& c : cases) {
    Income in = s.IncomeOver(ctx, c.from, c.to, c.limit);
    EXPECT_EQ(in.Income, c.income) << period::DayText(c.from) << " " << c.limit;
    EXPECT_EQ(in.Over, c.over) << period::DayText(c.from) << " " << c.limit;
    EXPECT_EQ(in.KnownFrom, std::nullopt);
  }
  // a span that begins before the book's first entry says from which day the book knows income
  Income early = s.IncomeOver(ctx, Day(2015, 1, 1), Day(2015, 12, 31), "1000000");
  EXPECT_EQ(early.Income, "5000");
  EXPECT_EQ(early.KnownFrom, Day(2015, 3, 10));
  EXPECT_EQ(s.IncomeOver(ctx, Day(2015, 3, 10), Day(2015, 3, 10), "1").KnownFrom, std::nullopt);
}

struct Drawn {
  int status = 0;
  std::string body;
  bool Has(const std::string& part) const { return body.find(part) != std::string::npos; }
};

TEST_F(Finance, PageOpensTheTreatedBillsAndKeepsThePeriod) {
  std::string bill = Key();
  Sale(Key(), "1800", "640", "2019-09-03 19:00");
  Treat(bill, "120", "2019-09-03 20:30", "За счёт заведения: бармену");
  http::Mux mux;
  s.OfficeRoutes(mux);
  auto get = [&](const std::string& target) {
    http::Request r = http::Request::Make("GET", target);
    http::Recorder w;
    mux(w, r);
    return Drawn{w.Code, w.Body};
  };
  const std::string span = "/office/ledger?from=2019-09-01&to=2019-09-07";
  Drawn closed = get(span);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_TRUE(closed.Has("<h1>Финансы</h1>"));
  EXPECT_TRUE(closed.Has("1\u00a0800")) << "earned";
  EXPECT_TRUE(closed.Has("1\u00a0160")) << "margin";
  EXPECT_TRUE(closed.Has("За какие дни"));
  // the house's row links to the same span with the bills opened, and says it is folded
  EXPECT_TRUE(closed.Has("href=\"/office/ledger?account=on_house&amp;from=2019-09-01&amp;to=2019-09-07#on_house\" "
                         "aria-expanded=\"false\""))
      << closed.body;
  EXPECT_FALSE(closed.Has("За счёт заведения — счета за эти дни"));

  Drawn open = get(span + "&account=on_house");
  ASSERT_EQ(open.status, 200);
  EXPECT_TRUE(open.Has("href=\"/office/ledger?from=2019-09-01&amp;to=2019-09-07#on_house\" aria-expanded=\"true\""));
  EXPECT_TRUE(open.Has("За счёт заведения — счета за эти дни"));
  EXPECT_TRUE(open.Has("href=\"/office/orders/" + bill + "\">За счёт заведения: бармену</a>"));
  EXPECT_TRUE(open.Has("03.09 20:30"));

  Drawn quiet = get("/office/ledger?from=2019-10-01&to=2019-10-07&account=on_house");
  EXPECT_TRUE(quiet.Has("За эти дни движения денег не было."));
  EXPECT_FALSE(quiet.Has("<table"));
}

}  // namespace
}  // namespace tarn::ledger
