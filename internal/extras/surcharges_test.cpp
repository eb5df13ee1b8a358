/*
 * Follows the surcharge of one variant, oat milk in place of milk, from the figure counted by its
 * rate to a confirmed price, and on to going stale when the rate or a recipe changes. Each test
 * starts from a fresh Cafe, whose At reads the present state of one pair of variant and product,
 * while direct queries on extras.choices_of show what is really on sale. The steps of the first
 * test form one story, so their order cannot be changed.
 */
#include <gtest/gtest.h>

#include "extras/extrastest.h"

namespace tarn::extras {
namespace {

using namespace test;

// Members are initialised in the order declared and later ones use the ids of earlier ones, so the
// order must stay. The latte takes 0.2 l of milk, the small cup 0.15 l and the espresso none; the
// variant costs 300 per litre and is bound to the whole group.
struct Cafe {
  std::string coffee = Group(Shelf("other"), "Кофе");
  std::string milk = Item("Молоко", "ingredient", "л", "80");
  std::string oat = Item("Овсяное", "ingredient", "л", "200");
  std::string beans = Item("Зерно", "ingredient", "кг", "1000");
  std::string latte = Dish("Латте", "250", coffee, {{beans, "0.018"}, {milk, "0.2"}});
  std::string small = Dish("Кортадо", "200", coffee, {{beans, "0.018"}, {milk, "0.15"}});
  std::string espresso = Dish("Эспрессо", "150", coffee, {{beans, "0.018"}});
  std::string oatV = S().AddVariant(ctx, milk, oat, "на овсяном", "300");
  Cafe() { S().AttachVariant(ctx, oatV, coffee, ""); }

  // Queries anew at each call, so it sees the last write. A product the variant does not reach
  // gives an empty VariantPlace, which is what the espresso check below relies on.
  VariantPlace At(const std::string& product) {
    for (auto& p : S().VariantReach(ctx, oatV))
      if (p.ID == product) return p;
    return {};
  }
};

TEST(Surcharges, CountedConfirmedAndStale) {
  Cafe c;
  // 0.2 l at 300 per litre makes 60; for the small cup 0.15 l makes 45, which is then rounded up
  // to 50.
  EXPECT_EQ(c.At(c.latte).Counted, "60.00");
  EXPECT_EQ(c.At(c.small).Counted, "50.00") << "45 rounded up to the step of own prices";
  EXPECT_EQ(c.At(c.espresso).ID, "") << "nothing to replace in an espresso";
  EXPECT_TRUE(c.At(c.latte).Todo);
  EXPECT_EQ(One("select count(*)::text from extras.choices_of($1::uuid)", {c.latte}), "0")
      << "not offered before the office names a price";

  // An empty product means all pairs still to do and an empty surcharge means the figure by the
  // rate. The small cup gets 50 here and is overwritten with 70 by the next call.
  S().SetSurchargeBy(ctx, c.oatV, "", "", "Анна");  // all to do, by the rate
  S().SetSurchargeBy(ctx, c.oatV, c.small, "70", "Анна");  // typed over the rate
  EXPECT_EQ(c.At(c.latte).Surcharge, "60.00");
  EXPECT_FALSE(c.At(c.latte).Todo);
  EXPECT_EQ(One("select surcharge::text from extras.choices_of($1::uuid)", {c.small}), "70.00");
  // PriceID serves as the line id in the price journal, so a confirmed surcharge can be looked up
  // there with its signer.
  std::string entry = c.At(c.latte).PriceID;
  EXPECT_EQ(One("select price || ' ' || set_by from pricing.prices where line_id = $1::uuid", {entry}), "60.00 Анна")
      << "the surcharge stands in the price journal under the pair's key";
  // cost 18 + 40 on the oat milk, against 250 + 60
  EXPECT_EQ(c.At(c.latte).Cost, "58.00");
  // Beans 0.018 × 1000 = 18 and oat milk 0.2 × 200 = 40 give a cost of 58; the guest pays 250 + 60
  // = 310, and 310 - 58 = 252.
  EXPECT_EQ(c.At(c.latte).Gain, "252.00");

  S().SaveVariant(ctx, c.oatV, "на овсяном", "300");
  EXPECT_FALSE(c.At(c.latte).Stale) << "an unchanged rate keeps the pairs fresh";
  S().SaveVariant(ctx, c.oatV, "на овсяном", "400");
  EXPECT_TRUE(c.At(c.latte).Stale);
  // The counted figure follows the new rate at once, 0.2 × 400 = 80, while the confirmed one waits
  // for a signature.
  EXPECT_EQ(c.At(c.latte).Counted, "80.00");
  EXPECT_EQ(One("select surcharge::text from extras.choices_of($1::uuid)", {c.latte}), "60.00")
      << "a stale pair still sells at the confirmed figure";

  // a recount of all redoes the stale pairs by the rate, the typed one too since the rate moved
  S().SetSurchargeBy(ctx, c.oatV, "", "", "Борис");
  EXPECT_EQ(c.At(c.latte).Surcharge, "80.00");
  EXPECT_FALSE(c.At(c.latte).Stale);

  // the card changes: only that pair is stale; a recount leaves the fresh typed figure alone
  S().SetSurchargeBy(ctx, c.oatV, c.small, "70", "Борис");
  // The latte now takes 0.25 l, so the recount below gives 0.25 × 400 = 100. The small cup was
  // retyped after the rate moved and its card is unchanged, so it stays fresh.
  One("select recipes.set_component($1::uuid, $2::uuid, 0.25)::text", {c.latte, c.milk});
  EXPECT_TRUE(c.At(c.latte).Stale);
  EXPECT_FALSE(c.At(c.small).Stale);
  S().SetSurchargeBy(ctx, c.oatV, "", "", "Борис");
  EXPECT_EQ(c.At(c.latte).Surcharge, "100.00");
  EXPECT_EQ(c.At(c.small).Surcharge, "70.00");

  // "0" is a real amount, unlike an empty string, which asks for the rate; the pair therefore
  // stays on offer with a surcharge of 0.00.
  S().SetSurchargeBy(ctx, c.oatV, c.latte, "0", "Борис");
  EXPECT_EQ(One("select surcharge::text from extras.choices_of($1::uuid)", {c.latte}), "0.00") << "offered free";
}

TEST(Surcharges, WhatIsRefused) {
  Cafe c;
  std::string name = DishName(c.espresso);
  struct Case {
    std::string variant, product, surcharge, said;
  } cases[] = {
      {Key(), c.latte, "10", "ZB001 Вариант не найден."},
      {c.oatV, "", "10", "ZB001 Руками доплату правят на одной позиции: по всем сразу её считают по ставке."},
      {c.oatV, c.latte, "-1", "ZB001 Доплата — это число от нуля до миллиона."},
      {c.oatV, c.latte, "1000001", "ZB001 Доплата — это число от нуля до миллиона."},
      {c.oatV, c.espresso, "",
       "ZB001 Вариант на позиции «" + name +
           "» не предлагают: он либо сюда не прицеплен, либо в её карточке нет того, что он заменяет."},
  };
  for (const auto& k : cases) EXPECT_EQ(Said([&] { S().SetSurchargeBy(ctx, k.variant, k.product, k.surcharge, "Анна"); }), k.said);
  // Refusing the latte alone sets up both the next check and the row count at the end.
  S().DetachVariant(ctx, c.oatV, "", c.latte);
  EXPECT_NE(Said([&] { S().SetSurchargeBy(ctx, c.oatV, c.latte, "60", "Анна"); }), "") << "detached there";
  // A blank signature is turned away by SetSurchargeBy itself, before any query runs.
  EXPECT_NE(Said([&] { S().SetSurchargeBy(ctx, c.oatV, c.small, "60", " "); }), "") << "unsigned from the office";

  S().SetSurchargeBy(ctx, c.oatV, "", "", "Анна");
  S().SetSurchargeBy(ctx, c.oatV, "", "", "Анна");  // nothing left to do: nothing written, nothing refused
  // The latte is detached and the espresso has no milk to replace, so the small cup is the one
  // pair left to price; the second recount adds no row.
  EXPECT_EQ(One("select count(*)::text from extras.variant_prices where variant_id = $1::uuid", {c.oatV}), "1");
}

}  // namespace
}  // namespace tarn::extras
