// The tickets on a real database: jobs made once per line, the cards their parts join, the
// lease of a taken slip, the take-back of an untouched failed part, and the slip layout.
#include <gtest/gtest.h>

#include "tickets/ticketstest.h"

namespace tarn::tickets {
namespace {

using test::ctx;
using test::Key;
using test::One;
using test::Pool;
using test::S;

// Each call makes a fresh key, so two dishes of one name are still different lines. Passing
// another line's ID as `under` makes this one its extra.
Line Dish(const std::string& name, const std::string& place, const std::string& under = "") {
  return Line{.ID = Key(), .Name = name, .Quantity = "2", .Place = place, .Under = under};
}

TEST(Jobs, ALineGoesToBeMadeOnceAndAnAddedOneMakesTheNextJob) {
  std::string bill = Key();
  Line wings = Dish("Крылья", "kitchen"), sauce = Dish("Соус", "kitchen", wings.ID), beer = Dish("Пиво", "bar");
  // The blanks around the words are there to be trimmed: the paper is expected to read "острые".
  wings.Words = "  острые ";
  std::string job = S().Send(ctx, bill, {wings, sauce, beer}, "");
  ASSERT_FALSE(job.empty());
  EXPECT_EQ(S().Send(ctx, bill, {wings, sauce, beer}, ""), "") << "nothing new: no second paper";
  Line fries = Dish("Картофель", "kitchen");
  // The three lines already sent go in again beside the new one; only the fries may form the
  // second job.
  std::string job2 = S().Send(ctx, bill, {wings, sauce, beer, fries}, "");
  std::map<std::string, Made> sent = S().Sent(ctx, bill);
  EXPECT_EQ(sent.size(), 4u);
  // Numbers run within the bill: its key is new, so the first job is 1 and this one 2.
  EXPECT_EQ(sent[fries.ID].Number, 2);
  EXPECT_EQ(sent[beer.ID].Job, job);

  Paper p = S().Job(ctx, bill, job);
  // Three lines were sent, but the sauce hangs under the wings, which leaves two dishes at the top
  // level.
  ASSERT_EQ(p.Lines.size(), 2u);
  EXPECT_EQ(p.Lines[0].Name, "Крылья");  // kitchen first
  EXPECT_EQ(p.Lines[0].Words, "острые");
  ASSERT_EQ(p.Lines[0].Extras.size(), 1u);
  EXPECT_EQ(p.Lines[0].Extras[0].Name, "Соус");
  EXPECT_EQ(p.Part("bar").size(), 1u);
  EXPECT_THROW(S().Job(ctx, Key(), job), std::exception) << "a job of another bill";

  // both kitchen parts are on one card while it has work; the bar part waits for the bar side
  EXPECT_EQ(One("select count(distinct card_id)::text || '/' || count(*)::text from tickets.cooking_batches b "
                "join tickets.jobs j on j.id = b.job_id where j.order_id = $1::uuid",
                {bill}),
            "1/2");
  // So far the two kitchen parts, one from each job, make two batches on one card, the "1/2"
  // above. The bar part is queued only now, twice, to show that the second call adds nothing.
  One("select tickets.queue_job($1::uuid, $2::uuid, 'bar')::text", {bill, job});
  One("select tickets.queue_job($1::uuid, $2::uuid, 'bar')::text", {bill, job});
  // The two are the wings in the kitchen and the beer at the bar; the sauce has no cooking line of
  // its own.
  EXPECT_EQ(One("select count(*)::text from tickets.cooking_lines where job_id = $1::uuid", {job}), "2")
      << "one dish a place, extras ride on their dish, queueing twice is one batch";
}

// A taken slip is a lease: a second run does not take it, a renewed one is kept, one abandoned for
// more than 30 seconds is taken again.
TEST(Slips, ATakenSlipIsLeased) {
  std::string bill = Key();
  std::string job = S().Send(ctx, bill, {Dish("Суп", "kitchen")}, "");
  One("select tickets.queue_slips($1::uuid, $2::uuid, null, '{kitchen,bar}')::text", {bill, job});
  One("select tickets.queue_slips($1::uuid, $2::uuid, null, '{kitchen,bar}')::text", {bill, job});
  // Counting the slips also takes them, so each call changes what the next one finds and the order
  // of the checks below matters.
  auto take = [&] {
    return One("select count(*)::text from tickets.take_slips(array[$1::uuid], '{kitchen}')", {bill});
  };
  EXPECT_EQ(take(), "1") << "queued twice is one slip";
  EXPECT_EQ(take(), "0");
  // Dating the lease 31 seconds back puts it just past the 30-second limit without waiting. The
  // empty returning column gives One a value to read from an update.
  One("update tickets.slips set taking_at = now() - interval '31 seconds' where order_id = $1::uuid returning ''", {bill});
  std::string slip = One("select id::text from tickets.slips where order_id = $1::uuid", {bill});
  // The renewal comes after the lease was made stale, so the empty take that follows can only be
  // due to it.
  One("select tickets.renew_slips(array[$1::uuid])::text", {slip});
  EXPECT_EQ(take(), "0") << "a renewed lease holds";
  // Made stale once more, this time with no renewal, the slip can be taken again.
  One("update tickets.slips set taking_at = now() - interval '31 seconds' where order_id = $1::uuid returning ''", {bill});
  EXPECT_EQ(take(), "1");
  // A printer's failure may come with blank words; the slip must still show as failed, so a stock
  // phrase takes their place.
  One("select tickets.slip_failed($1::uuid, '  ')::text", {slip});
  EXPECT_EQ(One("select failed from tickets.unprinted($1::uuid)", {bill}), "не напечатал");
}

// A failed part nobody touched is taken back whole; one whose batch was started stays.
TEST(Slips, OnlyAnUntouchedFailedPartIsTakenBack) {
  // Each round has its own bill and differs only in whether the batch was started, so that alone
  // decides the outcome.
  for (bool started : {false, true}) {
    std::string bill = Key();
    std::string job = S().Send(ctx, bill, {Dish("Суп", "kitchen")}, "");
    One("select tickets.queue_slips($1::uuid, $2::uuid, null, '{kitchen}')::text", {bill, job});
    // The failure is written straight into the slip, so no printer is needed.
    One("update tickets.slips set failed = 'не отвечает' where job_id = $1::uuid returning ''", {job});
    if (started) One("update tickets.cooking_batches set started_at = now() where job_id = $1::uuid returning ''", {job});
    EXPECT_EQ(One("select tickets.unsend($1::uuid, $2::uuid, 'kitchen')::text", {bill, job}), started ? "false" : "true");
    // The job had a single part, so taking that back removes the job and its card too; a refusal
    // must leave both.
    EXPECT_EQ(One("select count(*)::text from tickets.jobs where id = $1::uuid", {job}), started ? "1" : "0");
    EXPECT_EQ(One("select count(*)::text from tickets.cooking_cards where order_id = $1::uuid", {bill}), started ? "1" : "0");
  }
}

std::vector<std::string> Texts(const printer::Sheet& s) {
  std::vector<std::string> out;
  for (const auto& l : s.Lines()) out.push_back(l.text);
  return out;
}

TEST(Layout, TableWordsExtrasAndCancels) {
  // On this 58-wide device a full line is 32 characters, the length the closing rule is checked
  // against.
  printer::Device d{.Way = "network", .Address = "x", .Width = 58};
  SlipRow dish{.Place = "kitchen", .Number = 3, .At = "01.02.2027 20:15", .Item = "a", .Name = "Суп", .Quantity = "2"};
  // The three extras cover three ways of printing: the same quantity as the dish shows no count, a
  // different one shows "× 1", and one whose dish is not on the slip gets a row of its own with
  // the quantity at the right.
  SlipRow same{.Place = "kitchen", .Number = 3, .Item = "b", .Under = "a", .Name = "Хлеб", .Quantity = "2"};
  SlipRow more{.Place = "kitchen", .Number = 3, .Item = "c", .Under = "a", .Name = "Сметана", .Quantity = "1"};
  SlipRow stray{.Place = "kitchen", .Number = 3, .Item = "e", .Under = "z", .Name = "Соус", .Quantity = "1"};
  struct Case {
    std::string table;
    std::vector<std::string> top;  // the lines after the place
  } cases[] = {
      {"", {"Счёт № 7, задание № 3"}},
      {"убран", {"Стол убран", "Счёт № 7, задание № 3"}},
      {"Зал, стол у окна, стол 3", {"Стол 3", "Зал, стол у окна", "Счёт № 7, задание № 3"}},
      {"Бар", {"Бар", "Счёт № 7, задание № 3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> t = Texts(LaySlip(d, Head{7, c.table}, {dish, same, more, stray}));
    std::vector<std::string> top;
    for (std::size_t i = 1; i <= c.top.size(); ++i) {
      std::string s = t[i];
      // Leading blanks are cut so that the cases compare words and not centring.
      top.push_back(s.substr(s.find_first_not_of(' ')));
    }
    EXPECT_EQ(top, c.top) << c.table;
    EXPECT_EQ(t.back(), std::string(32, '-'));
  }
  std::vector<std::string> t = Texts(LaySlip(d, Head{7, ""}, {dish, same, more, stray}));
  EXPECT_EQ(t[0], "     КУХНЯ");
  // Skips the four lines ahead of the dishes and the closing rule. Widths count letters, not
  // bytes: "Суп" is 3 letters, and 3 + 28 blanks + 1 digit fill the 32 columns.
  EXPECT_EQ(std::vector<std::string>(t.begin() + 4, t.end() - 1),
            (std::vector<std::string>{"Суп" + std::string(28, ' ') + "2", "  + Хлеб", "  + Сметана × 1",
                                      "+ Соус" + std::string(25, ' ') + "1"}));

  // The same dish as a cancel: the title takes the first line, the place moves to the second, and
  // the reason stands last before the closing rule.
  SlipRow cancel = dish;
  cancel.Cancel = true;
  cancel.Reason = "гость ушёл";
  t = Texts(LaySlip(d, Head{7, ""}, {cancel}));
  EXPECT_EQ(t[0], "     ОТМЕНА");
  EXPECT_EQ(t[1].substr(t[1].find_first_not_of(' ')), "Кухня");
  EXPECT_EQ(t[t.size() - 2], "Причина: гость ушёл");
}

}  // namespace
}  // namespace tarn::tickets
