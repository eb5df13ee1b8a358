// The VAT rate of a sold line: the bar's word on the day, the stock item's own rate, the nearest
// group with a rate of its own in the tree of the sale's moment, else the bar's rate.
#include <gtest/gtest.h>

#include "menu/menutest.h"

namespace tarn::menu {
namespace {

using namespace test;

void Tax(const std::string& since, const std::string& regime, const std::string& vat) {
  Exec("insert into company.taxes (id, since, regime, vat, ins_rate, injury_rate, written_by) "
       "values (gen_random_uuid(), $1::date, $2, $3, 30, 0.2, 'Анна') on conflict (since) do nothing",
       {since, regime, vat});
}
void GroupRate(const std::string& group, const std::string& since, const std::string& rate) {
  One("select shelves.set_vat_rate($1::uuid, $2::date, $3, 'Анна')::text", {group, since, rate});
}

std::string Of(const std::string& line, const std::string& day, const std::string& treeAt = "now()") {
  return One("select coalesce(v.rate, '') || ' ' || v.source || coalesce(' ' || v.group_id::text, '') "
             "from menu.vat_of($1::uuid, " + treeAt + ", $2::date) v",
             {line, day});
}

TEST(VAT, ALineResolvesBarWordItemThenGroupTreeOnTheDay) {
  // the bar's taxes by day: nothing before 2001, then each word in its year
  Tax("2001-01-01", "osno", "20");
  Tax("2002-01-01", "usn_income", "7");
  Tax("2003-01-01", "usn_income", "none");
  Tax("2004-01-01", "osno", "food");
  Tax("2005-01-01", "osno", "22");
  std::string bar = NewGroup(Shelf("other"), "Бар"), cider = NewGroup(bar, "Сидр");
  std::string soft = NewGroup(bar, "Безалкогольное"), snacks = NewGroup(Shelf("other"), "Закуски");
  GroupRate(bar, "2000-02-01", "10");
  GroupRate(soft, "2000-02-01", "22");
  GroupRate(soft, "2005-06-01", "inherit");
  std::string inCider = Dish(Own("Сидр домашний"), "300", cider);
  std::string inSoft = Dish(Own("Морс"), "150", soft);
  std::string inSnacks = Dish(Own("Гренки"), "200", snacks);
  std::string souvenir = Item(Own("Кружка"), "goods");
  One("select stock.set_vat_rate($1::uuid, '2000-02-01', '22', 'Анна')::text", {souvenir});
  std::string mug = Line(souvenir, "", bar);
  std::string plainItem = Line(Item(Own("Лимонад"), "packaged"), "", snacks);

  struct Case {
    std::string line, day, said;
  } cases[] = {
      {inCider, "2000-06-01", " unset"},
      {mug, "2000-06-01", " unset"},
      {inCider, "2001-06-01", "10 group " + bar},
      {inSoft, "2001-06-01", "22 group " + soft},
      {inSnacks, "2001-06-01", "20 default"},
      {mug, "2001-06-01", "22 item"},
      {plainItem, "2001-06-01", "20 default"},
      // on 7 % or without VAT the bar's word wins over every own rate
      {mug, "2002-06-01", "7 bar"},
      {inSoft, "2002-06-01", "7 bar"},
      {inCider, "2003-06-01", "none bar"},
      {mug, "2003-06-01", "none bar"},
      // the food-service relief: no VAT unless an own rate says otherwise
      {inSnacks, "2004-06-01", "none default"},
      {plainItem, "2004-06-01", "none default"},
      {mug, "2004-06-01", "22 item"},
      {inCider, "2004-06-01", "10 group " + bar},
      // "inherit" from a day passes the question to the group above
      {inSoft, "2005-05-31", "22 group " + soft},
      {inSoft, "2005-06-01", "10 group " + bar},
      {inSnacks, "2005-06-01", "22 default"},
  };
  for (const auto& c : cases) EXPECT_EQ(Of(c.line, c.day), c.said) << c.day;

  // the tree of the sale's moment: cider moved under snacks now still resolves through the bar
  // for a sale a second before the move
  std::string before = One("select (now() - interval '1 second')::text");
  One("select shelves.save_group($1::uuid, (select name from shelves.groups where id = $1::uuid), $2::uuid, false)::text",
      {cider, snacks});
  EXPECT_EQ(Of(inCider, "2005-06-01", "'" + before + "'::timestamptz"), "10 group " + bar);
  EXPECT_EQ(Of(inCider, "2005-06-01", "now() + interval '1 second'"), "22 default");

  // the day of a moment is its Moscow day: 21:30 UTC on the last of 2001 is already 2002 in Moscow
  EXPECT_EQ(One("select coalesce(menu.vat_rate($1::uuid, '2001-12-31 20:30+00'), '') || '/' || "
                "coalesce(menu.vat_rate($1::uuid, '2001-12-31 21:30+00'), '') || '/' || "
                "coalesce(menu.vat_rate($1::uuid, '2000-06-01 12:00+03'), '')",
                {inSnacks}),
            "20/7/");
  EXPECT_EQ(S().VATRate(ctx, inSnacks, "2005-06-01 12:00+03"), "22");
}

}  // namespace
}  // namespace tarn::menu
