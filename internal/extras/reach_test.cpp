/*
 * Checks through the database where an addition bound to a menu group or to one product is
 * offered, what hides it, and which bindings are refused. Tests build groups and dishes with
 * helpers from extrastest.h, change bindings through Attach and Detach, and compare the flat
 * string that Offered makes from AttachedTo. In the first test order matters: later steps rely on
 * bindings and refusals left by earlier ones. The refusal test compares whole messages, so the
 * wording raised by the database is part of what is held fixed.
 */
#include <gtest/gtest.h>

#include "extras/extrastest.h"

namespace tarn::extras {
namespace {

using namespace test;

// An addition: an own position marked "отдельно не продаётся".
std::string Addition(const std::string& name, const std::string& price, const std::string& group) {
  // The dish is created as an ordinary one and marked by the update that follows; the returning
  // clause gives One a value to read.
  std::string line = Dish(name, price, group);
  One("update menu.products set with_parent_only = true where id = $1::uuid returning id::text", {line});
  return line;
}
// Flips the mark alone and leaves the bindings as they are, so a test can tell the two apart.
void Mark(const std::string& line, bool on) {
  One("update menu.products set with_parent_only = $2::boolean where id = $1::uuid returning id::text",
      {line, on ? "true" : "false"});
}

// The additions offered on a product as "name@group", in order; "" for a direct binding.
std::string Offered(const std::string& product) {
  // Entries are joined by single spaces and keep the order of AttachedTo, so comparing the string
  // checks order as well as content: two additions under one group give "a@g b@g".
  std::string out;
  for (const auto& e : S().AttachedTo(ctx, product)) out += (out.empty() ? "" : " ") + e.Name + "@" + e.FromGroupID;
  return out;
}

TEST(Reach, BranchesProductsAndRefusals) {
  // The milky group lies inside coffee while tea is its sibling, so a binding on coffee should
  // reach latte and flat through their parent but nothing under tea.
  std::string coffee = Group(Shelf("other"), "Кофе");
  std::string milky = Group(coffee, "Кофе с молоком");
  std::string tea = Group(Shelf("other"), "Чай");
  std::string latte = Dish("Латте", "250", milky);
  std::string flat = Dish("Флэт", "270", milky);
  std::string syrup = Addition("Сироп", "50", coffee);
  std::string name = DishName(syrup);

  std::string id = S().Attach(ctx, syrup, coffee, "");
  EXPECT_EQ(S().Attach(ctx, syrup, coffee, ""), id) << "binding twice is one row";
  EXPECT_EQ(Offered(latte), name + "@" + coffee) << "a branch reaches its subgroups";

  // With a product in place of a group, Detach leaves a refusal on that one position; flat keeps
  // the addition because the binding on coffee is untouched.
  S().Detach(ctx, syrup, "", latte);
  EXPECT_EQ(Offered(latte), "") << "a refusal hides it on that position";
  EXPECT_EQ(Offered(flat), name + "@" + coffee);
  ASSERT_EQ(S().BranchesOf(ctx, syrup).size(), 1u) << "the branch stays bound";
  // ReachOf still lists both dishes under the branch. The refused one is flagged by Taken instead
  // of being dropped, hence two places with the flag set on latte alone.
  auto places = S().ReachOf(ctx, syrup);
  ASSERT_EQ(places.size(), 2u);
  for (const auto& p : places) EXPECT_EQ(p.Taken, p.ID == latte) << p.Name;

  // The direct binding replaces the refusal and is reported in preference to the branch, which is
  // why nothing follows the "@".
  S().Attach(ctx, syrup, "", latte);
  EXPECT_EQ(Offered(latte), name + "@") << "attaching where a refusal stood offers it directly";

  // two branches: the one bound first is named, the other once it goes
  std::string honey = Addition("Мёд", "40", coffee);
  // Honey is bound to a group and to its subgroup, so two branches reach flat, yet it must appear
  // there once.
  S().Attach(ctx, honey, coffee, "");
  S().Attach(ctx, honey, milky, "");
  EXPECT_EQ(Offered(flat), name + "@" + coffee + " " + DishName(honey) + "@" + coffee);
  S().Detach(ctx, honey, coffee, "");
  EXPECT_EQ(Offered(flat), name + "@" + coffee + " " + DishName(honey) + "@" + milky);
  S().Detach(ctx, honey, tea, "");  // never bound there: nothing happens
  EXPECT_EQ(S().BranchesOf(ctx, honey).size(), 1u);

  // a refusal left where nothing was bound keeps a later branch away
  std::string green = Dish("Зелёный", "150", tea);
  S().Detach(ctx, honey, "", green);
  S().Attach(ctx, honey, tea, "");
  EXPECT_EQ(Offered(green), "");
  std::string empty = Group(Shelf("other"), "Пусто");
  S().Attach(ctx, honey, empty, "");
  // Honey was taken off coffee, so the three branches are milky, tea and the empty group.
  EXPECT_EQ(S().BranchesOf(ctx, honey).size(), 3u) << "a group with nothing in it is listed";

  // the mark is read at every question; the bindings stay
  Mark(syrup, false);
  EXPECT_EQ(Offered(flat), DishName(honey) + "@" + milky);
  // While unmarked, the syrup is missing from the list of additions too, although its binding is
  // still stored.
  for (const auto& a : S().Additions(ctx)) EXPECT_NE(a.ID, syrup);
  Mark(syrup, true);
  EXPECT_EQ(Offered(flat), name + "@" + coffee + " " + DishName(honey) + "@" + milky);

  // an addition, an unknown position: nothing reaches them
  EXPECT_EQ(Offered(syrup), "");
  EXPECT_EQ(Offered(Key()), "");
}

TEST(Reach, WhatIsNotOffered) {
  std::string sweets = Group(Shelf("other"), "Десерты");
  std::string cake = Dish("Торт", "300", sweets);
  std::string cream = Addition("Сливки", "60", sweets);
  std::string free = Addition("Ягоды", "", sweets);
  S().Attach(ctx, cream, sweets, "");
  S().Attach(ctx, free, sweets, "");
  EXPECT_EQ(Offered(cake), DishName(cream) + "@" + sweets) << "an addition without a price is not offered";
  bool listed = false;
  for (const auto& a : Service{Pool()}.Common().Additions(ctx)) listed = listed || a.ID == free;
  EXPECT_TRUE(listed) << "the network office lists additions without a price";

  One("select menu.archive($1::uuid, null, true, 'Анна')::text", {cream});
  EXPECT_EQ(Offered(cake), "") << "an archived addition is not offered";

  // running out warns, it does not ban
  std::string nuts = Item("Орехи", "ingredient", "кг");
  std::string topping = Addition("Орехи сверху", "70", sweets);
  // The topping now uses 0.02 of the nuts, and the test brings none into stock, so the topping is
  // out.
  One("select recipes.set_component($1::uuid, $2::uuid, 0.02)::text", {topping, nuts});
  S().Attach(ctx, topping, "", cake);
  auto offered = S().AttachedTo(ctx, cake);
  // The cream is archived and the berries have no price, which leaves the topping alone; ASSERT
  // stops the test before offered[0] could be read from an empty list.
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_TRUE(offered[0].Out);
}

TEST(Reach, RefusedBindings) {
  std::string g = Group(Shelf("other"), "Закуски");
  std::string fries = Dish("Картошка", "200", g);
  std::string sauce = Addition("Соус", "40", g);
  std::string plain = Dish("Гренки", "150", g);
  // Cases give both targets, neither target, an unknown id in turn for the addition, product and
  // group, an ordinary dish as the addition, and an addition as the host.
  struct Case {
    std::string extra, group, product, said;
  } cases[] = {
      {sauce, g, fries, "ZB001 Добавку предлагают под группой меню или под одной позицией — под чем-то одним."},
      {sauce, "", "", "ZB001 Добавку предлагают под группой меню или под одной позицией — под чем-то одним."},
      {Key(), g, "", "ZB001 Добавка не найдена в меню."},
      {plain, g, "",
       "ZB001 «" + DishName(plain) +
           "» продаётся плиткой сама по себе: галочкой под другой позицией её не ставят. Сперва пометьте её «отдельно "
           "не продаётся»."},
      {sauce, "", Key(), "ZB001 Позиция не найдена в меню."},
      {sauce, "", sauce,
       "ZB001 У добавки своих добавок не бывает: «" + DishName(sauce) + "» и сама продаётся только под другой позицией."},
      {sauce, Key(), "", "ZB001 Группа меню не найдена."},
  };
  for (const auto& c : cases) EXPECT_EQ(Said([&] { S().Attach(ctx, c.extra, c.group, c.product); }), c.said);
  EXPECT_EQ(Said([&] { S().Detach(ctx, sauce, "", ""); }),
            "ZB001 Добавку перестают предлагать под группой меню или под одной позицией — под чем-то одним.");
  // Refused calls must leave nothing behind: after all the cases above the sauce still has no row
  // in the bindings.
  EXPECT_EQ(One("select count(*)::text from extras.bindings where extra_id = $1::uuid", {sauce}), "0");
}

}  // namespace
}  // namespace tarn::extras
