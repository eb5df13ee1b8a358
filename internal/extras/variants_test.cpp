/*
 * Tests how a variant is created, saved, archived and bound, where a variant swaps one stock item
 * for another or drops it. Each test builds its own Kitchen, calls the service, and checks either
 * the exact refusal text through Said or the stored rows through One. Duplicates are checked by
 * SQLSTATE instead, since they fail on a unique rule and not with a worded refusal. Within a test,
 * later steps use the variant as the earlier ones left it.
 */
#include <gtest/gtest.h>

#include "extras/extrastest.h"

namespace tarn::extras {
namespace {

using namespace test;

// Milk and sugar must stand in a recipe before a variant may replace them, so the latte is part of
// the fixture and is declared after both. Sugar is measured in kg against litres of oat milk,
// which gives the case of differing units.
struct Kitchen {
  std::string coffee = Group(Shelf("other"), "Кофе");
  std::string milk = Item("Молоко", "ingredient", "л", "80");
  std::string oat = Item("Овсяное", "ingredient", "л", "200");
  std::string sugar = Item("Сахар", "ingredient", "кг", "90");
  std::string latte = Dish("Латте", "250", coffee, {{milk, "0.2"}, {sugar, "0.01"}});
};

TEST(Variants, WhatANewVariantMustBe) {
  Kitchen k;
  // Put into no recipe on purpose, so replacing it has to be refused.
  std::string loose = Item("Лёд", "ingredient", "кг");
  // Each case is meant to trip one rule, and the message shows which. NaN has its own case because
  // PostgreSQL's numeric accepts it and sorts it above all numbers, so a plain "less than zero"
  // test would let it pass.
  struct Case {
    std::string from, to, word, rate, said;
  } cases[] = {
      {k.milk, k.oat, "  ", "100",
       "ZB001 У варианта должно быть слово, которым его называет бар: «на овсяном», «без молока»."},
      {k.milk, k.oat, "на\nовсяном", "100", "ZB001 Слово варианта пишут одной строкой."},
      {Key(), k.oat, "на чём-то", "100", "ZB001 Заменяемый продукт не найден на складе."},
      {loose, "", "без льда", "0",
       "ZB001 «" + NameOf(loose) + "» нет ни в одной техкарте: выберите продукт, который используют в блюде или напитке."},
      {k.milk, k.milk, "на молоке", "100",
       "ZB001 Заменять продукт им же самим незачем: вариант — это другой продукт или его отсутствие."},
      {k.milk, Key(), "на другом", "100", "ZB001 Продукт замены не найден на складе."},
      {k.sugar, k.oat, "на овсяном", "100",
       "ZB001 «" + NameOf(k.sugar) + "» мерят в кг, а «" + NameOf(k.oat) + "» — в л: в разных единицах не заменяют."},
      {k.milk, k.oat, "на овсяном", "-1", "ZB001 Ставка за единицу — это число не меньше нуля."},
      {k.milk, k.oat, "на овсяном", "NaN", "ZB001 Ставка за единицу — это число не меньше нуля."},
  };
  for (const auto& c : cases) EXPECT_EQ(Said([&] { S().AddVariant(ctx, c.from, c.to, c.word, c.rate); }), c.said);

  // The spaces around the word are trimmed on the way in, so the stored word is compared without
  // them.
  std::string v = S().AddVariant(ctx, k.milk, k.oat, "  на овсяном ", "300");
  EXPECT_EQ(One("select word from extras.variants where id = $1::uuid", {v}), "на овсяном");
  // 23505 is PostgreSQL's unique violation. The word differs here, so what must be unique is the
  // pair of products and not the word.
  EXPECT_EQ(dbtest::FailureOf([&] { S().AddVariant(ctx, k.milk, k.oat, "на другом овсяном", "1"); }).state, "23505")
      << "the same exchange twice";
  S().AddVariant(ctx, k.milk, "", "без молока", "0");
  // A drop has no replacement, so that side is null, and by default a unique index treats nulls as
  // distinct. This makes the second drop of the same item worth checking apart from the pair
  // above.
  EXPECT_EQ(dbtest::FailureOf([&] { S().AddVariant(ctx, k.milk, "", "совсем без молока", "0"); }).state, "23505")
      << "one drop per item";
  // Comparing the whole list also shows that "без молока" is absent, as it brings in no item.
  EXPECT_EQ(S().SwappingIn(ctx, k.oat), std::vector<std::string>{"на овсяном"});
}

TEST(Variants, SavingArchivingAndTheRatesMoment) {
  Kitchen k;
  std::string v = S().AddVariant(ctx, k.milk, k.oat, "на овсяном", "300");
  // Reads the time the rate was last set afresh at each call; surcharges confirmed before a change
  // of rate go stale.
  auto moment = [&] { return One("select rate_set_at::text from extras.variants where id = $1::uuid", {v}); };
  std::string was = moment();
  // The word changes and the rate is merely written differently: 300.00 equals 300 as a number, so
  // the moment must stay.
  S().SaveVariant(ctx, v, "на овсяном молоке", "300.00");
  EXPECT_EQ(moment(), was) << "an unchanged rate keeps every confirmed surcharge fresh";
  S().SaveVariant(ctx, v, "на овсяном молоке", "320");
  EXPECT_NE(moment(), was);
  EXPECT_EQ(Said([&] { S().SaveVariant(ctx, Key(), "слово", "1"); }), "ZB001 Вариант не найден.");
  EXPECT_EQ(Said([&] { S().SaveVariant(ctx, v, "", "1"); }), "ZB001 У варианта должно быть слово, которым его называет бар.");

  // The checks inside the loop run just for the matching row, so without this flag a missing
  // variant would pass unnoticed.
  bool found = false;
  for (const auto& x : S().VariantList(ctx))
    if (x.ID == v) {
      found = true;
      EXPECT_EQ(x.FromName, NameOf(k.milk));
      EXPECT_EQ(x.ToName, NameOf(k.oat));
      // "320" was typed, but the list gives the rate with two decimals.
      EXPECT_EQ(x.Rate, "320.00");
      EXPECT_EQ(x.FromUnit, "л");
    }
  EXPECT_TRUE(found);

  // Archiving comes first because the unit of the oat milk is changed below while no active
  // variant ties it to litres.
  S().ArchiveVariant(ctx, v, true);
  EXPECT_TRUE(S().SwappingIn(ctx, k.oat).empty()) << "off sale, it holds no unit";
  One("update stock.items set unit = 'кг' where id = $1::uuid returning id::text", {k.oat});
  // Restoring checks the units again, since they could have drifted apart while the variant was
  // archived: milk is still in litres, oat milk now in kg.
  EXPECT_EQ(Said([&] { S().ArchiveVariant(ctx, v, false); }),
            "ZB001 «" + NameOf(k.milk) + "» мерят в л, а «" + NameOf(k.oat) +
                "» — в кг: в разных единицах не заменяют. Переведите их в одну единицу или заведите вариант с другой "
                "позицией.");
  // With both items back in litres the same call succeeds, and the variant is active again with
  // archived_at null.
  One("update stock.items set unit = 'л' where id = $1::uuid returning id::text", {k.oat});
  S().ArchiveVariant(ctx, v, false);
  EXPECT_EQ(One("select (archived_at is null)::text from extras.variants where id = $1::uuid", {v}), "true");
}

TEST(Variants, WhereAVariantIsBound) {
  Kitchen k;
  std::string v = S().AddVariant(ctx, k.milk, k.oat, "на овсяном", "300");
  // The beer is poured from a keg in half-litre portions and has no recipe of its own, so a
  // variant has nothing in it to replace.
  std::string keg = Item("Пиво", "draught", "л");
  std::string half = One("select portions.add($1, 0.5, 'л')::text", {Own("0,5 л")});
  std::string beer = Drink(keg, half, "200");
  std::string syrup = Dish("Сироп", "50", k.coffee);
  // Turns the syrup into an addition, a position sold just under another one, which may not carry
  // variants.
  One("update menu.products set with_parent_only = true where id = $1::uuid returning id::text", {syrup});
  std::string tea = Dish("Чай", "100", k.coffee);
  struct Case {
    std::string variant, group, product, said;
  } cases[] = {
      {v, "", "", "ZB001 Вариант предлагают под группой меню или под одной позицией — под чем-то одним."},
      {Key(), k.coffee, "", "ZB001 Вариант не найден."},
      {v, "", Key(), "ZB001 Позиция не найдена в меню."},
      {v, "", syrup,
       "ZB001 У добавки вариантов не бывает: «" + DishName(syrup) + "» и сама продаётся только под другой позицией."},
      {v, "", beer,
       "ZB001 Заменять в «" + DishName(beer) +
           "» нечего: своей карточки у неё нет — налив и фасованное списываются сами."},
      {v, Shelf("draught"), "",
       "ZB001 Вариант предлагают только группе «Кухни и прочего»: в розливе и фасовке заменять нечего."},
      {v, Key(), "", "ZB001 Группа меню не найдена."},
  };
  for (const auto& c : cases) EXPECT_EQ(Said([&] { S().AttachVariant(ctx, c.variant, c.group, c.product); }), c.said);

  S().AttachVariant(ctx, v, k.coffee, "");
  // The single branch also shows that the refused calls above left no binding behind.
  ASSERT_EQ(S().VariantBranches(ctx, v).size(), 1u);
  auto hosts = S().Hosts(ctx, v);
  ASSERT_EQ(hosts.size(), 1u) << "the tea holds no milk";
  EXPECT_EQ(hosts[0].ID, k.latte);
  // The branch on the group stays; just the latte refuses the variant.
  S().DetachVariant(ctx, v, "", k.latte);
  EXPECT_EQ(One("select count(*)::text from extras.reach_to($1::uuid) where variant_id = $2::uuid", {k.latte, v}), "0");
  // Reach follows the bindings and does not look into the recipe, whereas Hosts does; this is why
  // the tea is counted here but was not among the hosts.
  EXPECT_EQ(One("select count(*)::text from extras.reach_to($1::uuid) where variant_id = $2::uuid", {tea, v}), "1")
      << "bound to the group, it reaches the tea too, where it has nothing to do";
}

}  // namespace
}  // namespace tarn::extras
