// Write-off documents as the cancel of a dish made anyway uses them: a draft, its lines, the
// posting that takes them off the shelf at the average cost and books the reason's account.
#include <gtest/gtest.h>

#include "ledger/ledger.h"
#include "platform/dbtest/dbtest.h"
#include "stock/stock.h"
#include "writeoffs/writeoffs.h"

namespace tarn::writeoffs {
namespace {

const db::Ctx ctx;
// The stock and the ledger are listed ahead of this area, which names both as its dependencies.
db::Pool& Pool() { return dbtest::SharedPool({stock::Area(), ledger::Area(), Area()}); }
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

// 40 pieces at 10 ₽ and 60 at 25 ₽: the average, 19 ₽, is neither receipt's price.
std::string Item() {
  // The random tail keeps the names of items apart, as the tests call this more than once.
  std::string item = One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), "
                         "'Бутылка ' || left(gen_random_uuid()::text, 8), 'шт', 'packaged', 'bar') returning id::text");
  // The two receipts come to 40 × 10 + 60 × 25 = 1900 ₽ for 100 pieces, which is the 19 ₽ average
  // the tests count on.
  One("select stock.receive_line($1::uuid, 40, 10, gen_random_uuid())::text", {item});
  One("select stock.receive_line($1::uuid, 60, 25, gen_random_uuid())::text", {item});
  return item;
}

TEST(Writeoffs, PostingTakesTheLinesOffOnceAndBooksTheReason) {
  std::string a = Item(), b = Item();
  // The wording of the reason picks the account that bears the loss; the last case shows a treat
  // going to an account of its own.
  struct Case {
    std::string reason, account;
  } cases[] = {{"  разбили бутылку ", "stock_damage"},
               {"пролили у крана", "spill_losses"},
               {"налито и отменено: Пиво — гость ушёл", "stock_damage"},
               {"Угощение гостя", "stock_treat"}};
  // All four documents draw on the same two items, so the shelf runs down from case to case; the
  // check after the loop relies on that.
  for (const Case& c : cases) {
    std::string w = One("select writeoffs.add_writeoff($1)::text", {c.reason});
    One("select writeoffs.add_writeoff_line($1::uuid, $2::uuid, 2)::text", {w, a});
    One("select writeoffs.add_writeoff_line($1::uuid, $2::uuid, 0.5)::text", {w, b});
    // The second press must pass without an error and change nothing; the checks below would show
    // doubled rows if it did.
    for (int press = 0; press < 2; ++press)
      One("select writeoffs.post_writeoff($1::uuid, null, 'till')::text", {w});
    // The filter on posted_at makes this prove the posting as well as the text. Only the first
    // reason has blanks around it, and they are expected to be trimmed.
    EXPECT_EQ(One("select reason from writeoffs.writeoffs where id = $1::uuid and posted_at is not null", {w}),
              std::string(c.reason.starts_with(" ") ? "разбили бутылку" : c.reason));
    // Movements off the shelf are negative, so the sign is turned for reading, while the ordering
    // uses the stored value: -2 comes before -0.5.
    EXPECT_EQ(One("select string_agg(-quantity::numeric(10,1) || ' @ ' || round(unit_cost, 2), ', ' order by quantity) "
                  "from stock.movements where writeoff_id = $1::uuid and kind = 'write_off'",
                  {w}),
              "2.0 @ 19.00, 0.5 @ 19.00")
        << c.reason;
    EXPECT_EQ(One("select string_agg(kind || ' ' || place, ', ') from writeoffs.actions where writeoff_id = $1::uuid", {w}),
              "posted till")
        << "a repeated press posts nothing twice";
    // 2.5 pieces at 19 ₽ make 47.50: the inventory loses it and the reason's account gains it, so
    // the postings sum to zero. "inventory" sorts ahead of all the accounts in the cases.
    EXPECT_EQ(One("select string_agg(p.account || ' ' || p.amount, ', ' order by p.account) from ledger.postings p "
                  "where p.document_id = $1::uuid",
                  {w}),
              "inventory -47.50, " + c.account + " 47.50")
        << c.reason;
  }
  // Three documents of 2 pieces each came before the last one: 100 - 3 × 2 = 94.
  EXPECT_EQ(One("select trim_scale(shelf_before)::text from writeoffs.writeoff_lines l join writeoffs.writeoffs w "
                "on w.id = l.writeoff_id where l.item_id = $1::uuid order by w.created_at desc, l.created_at desc limit 1",
                {a}),
            "94") << "the last document's line saw what the three before it left";
}

TEST(Writeoffs, RefusalsLeaveNothing) {
  std::string item = Item();
  // Three documents in three states: a draft that stays without lines, one posted with a line, and
  // one dated a day ahead that has a line but may not be posted yet.
  std::string draft = One("select writeoffs.add_writeoff('бой')::text");
  std::string posted = One("select writeoffs.add_writeoff('бой')::text");
  One("select writeoffs.add_writeoff_line($1::uuid, $2::uuid, 1)::text", {posted, item});
  One("select writeoffs.post_writeoff($1::uuid)::text", {posted});
  std::string ahead = One("select writeoffs.add_writeoff('бой', now() + interval '1 day')::text");
  One("select writeoffs.add_writeoff_line($1::uuid, $2::uuid, 1)::text", {ahead, item});
  struct Case {
    std::string sql, said;
    db::Args args;
  } cases[] = {
      {"select writeoffs.add_writeoff('  ')::text", "Напишите, что случилось: списание без причины — не списание.", {}},
      {"select writeoffs.add_writeoff(null)::text", "Напишите, что случилось: списание без причины — не списание.", {}},
      {"select writeoffs.add_writeoff_line($1::uuid, $2::uuid, 0)::text", "Сколько списываем — число больше нуля.", {draft, item}},
      {"select writeoffs.add_writeoff_line($1::uuid, $2::uuid, -1)::text", "Сколько списываем — число больше нуля.", {draft, item}},
      {"select writeoffs.add_writeoff_line($1::uuid, $2::uuid, null)::text", "Сколько списываем — число больше нуля.", {draft, item}},
      {"select writeoffs.add_writeoff_line($1::uuid, gen_random_uuid(), 1)::text", "Складская позиция не найдена.", {draft}},
      {"select writeoffs.add_writeoff_line(gen_random_uuid(), $1::uuid, 1)::text", "Списание не найдено.", {item}},
      {"select writeoffs.add_writeoff_line($1::uuid, $2::uuid, 1)::text",
       "Списание проведено. Чтобы его править, верните списание в черновик.", {posted, item}},
      {"select writeoffs.post_writeoff($1::uuid)::text", "В списании нет ни одной строки: списывать нечего.", {draft}},
      {"select writeoffs.post_writeoff(gen_random_uuid())::text", "Списание не найдено.", {}},
  };
  // The cases run in order on the same documents: the refused lines must leave the draft empty, or
  // its posting further down would not be refused for having no lines.
  for (const Case& c : cases)
    EXPECT_EQ(dbtest::Said([&] { One(c.sql, c.args); }), "ZB001 " + c.said) << c.sql;
  std::string early = dbtest::Said([&] { One("select writeoffs.post_writeoff($1::uuid)::text", {ahead}); });
  // The message goes on with a time that differs from run to run, so only its beginning is
  // compared; rfind from position 0 matches at the start or not at all.
  EXPECT_EQ(early.rfind("ZB001 Время списания ещё не наступило: провести можно после ", 0), 0u) << early;
  EXPECT_EQ(One("select count(*)::text from stock.movements where writeoff_id in ($1::uuid, $2::uuid)", {draft, ahead}), "0");
  // Of the 100 pieces received only the posted document's single one is gone.
  EXPECT_EQ(One("select trim_scale(quantity)::text from stock.balances where item_id = $1::uuid", {item}), "99");
}

}  // namespace
}  // namespace tarn::writeoffs
