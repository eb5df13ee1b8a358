// The fit of a field that takes one item: its hint words and which items it takes.
#include <gtest/gtest.h>

#include "stock/stock.h"

namespace tarn::stock {
namespace {

// Checks that a fit survives being written as a hint and read back, and that its limits pick the
// right ids, kinds and items. The first test goes from Hint through the query parser to FitOf,
// with stray words added on the way. The second narrows lists of ids and then runs three sample
// items through a table of fits.
TEST(Fit, HintAndItsReading) {
  Fit f{.Kinds = {"draught", "packaged"},
        .Unit = "л",
        .Except = {"not-a-key", "00000000-0000-4000-8000-00000000000a"},
        .Spent = true};
  // The words come out sorted by name, not in the order Hint adds them, and the malformed key is
  // gone.
  EXPECT_EQ(f.Hint(), "kinds=draught&kinds=packaged&not=00000000-0000-4000-8000-00000000000a&spent=1&unit=%D0%BB");
  // The added words must change nothing: beer and cellar are dropped on reading, and of two units
  // the first one counts.
  Fit back = FitOf(http::ParseQuery(f.Hint() + "&kinds=beer&keeper=cellar&unit=ведро"));
  EXPECT_EQ(back.Kinds, f.Kinds);
  EXPECT_EQ(back.Unit, "л");
  EXPECT_EQ(back.Keeper, "");
  EXPECT_TRUE(back.Spent);
  EXPECT_FALSE(back.Items.has_value());
  EXPECT_EQ(back.except(), std::vector<std::string>{"00000000-0000-4000-8000-00000000000a"});
  // FitOf keeps malformed keys as they came; it is except() that filters them.
  EXPECT_EQ(FitOf(http::ParseQuery("not=x&not=y")).Except, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Fit{.Keeper = "kitchen"}.Hint(), "keeper=kitchen");
  EXPECT_EQ(Fit{}.Hint(), "");

  // the kinds offered, in the table's order; never an absent list for SQL
  Fit supplies{.Kinds = {"supply", "draught"}};
  auto offered = supplies.offered();
  ASSERT_EQ(offered.size(), 2u);
  // The fit names supply first, yet draught leads, because offered walks the full table of kinds.
  EXPECT_EQ(offered[0].ID, "draught");
  EXPECT_TRUE(offers(offered, "supply"));
  EXPECT_FALSE(offers(offered, "goods"));
  EXPECT_EQ(Fit{}.offered().size(), Kinds().size());
  EXPECT_TRUE(Fit{}.kinds().empty());
}

TEST(Fit, ItemsAskedAndTaken) {
  const std::string a = "00000000-0000-4000-8000-00000000000a", b = "00000000-0000-4000-8000-00000000000b",
                    c = "00000000-0000-4000-8000-00000000000c";
  using Keys = std::optional<std::vector<std::string>>;
  EXPECT_FALSE(Fit{}.items(std::nullopt).has_value());
  EXPECT_EQ(Fit{}.items(Keys{{b, "x"}}), (Keys{{b}}));
  EXPECT_EQ((Fit{.Items = {{a, b, "x"}}}.items(std::nullopt)), (Keys{{a, b}}));
  EXPECT_EQ((Fit{.Items = {{a, b}}}.items(Keys{{b, c}})), (Keys{{b}}));
  // An empty list has to stay present: turned into nullopt it would mean no limit instead of no
  // items.
  EXPECT_EQ(Fit{.Items = std::vector<std::string>{}}.items(std::nullopt), (Keys{std::vector<std::string>{}}));

  auto item = [](const std::string& id, const std::string& unit, const std::string& kind, const std::string& keeper) {
    Item i;
    i.ID = id;
    i.Unit = unit;
    i.Kind = kind;
    i.About.Keeper = keeper;
    return i;
  };
  Item keg = item(a, "л", "draught", "bar");
  Item napkins = item(b, "шт", "supply", "bar");
  // This flag alone makes a fit without Spent refuse the napkins.
  napkins.About.Spent = true;
  Item flour = item(c, "кг", "ingredient", "kitchen");
  struct Case {
    std::string what;
    Fit fit;
    bool keg, napkins, flour;
  };
  const Case cases[] = {
      {"any", {}, true, false, true},
      {"supplies without stock too", {.Spent = true}, true, true, true},
      {"a supply without stock never, whatever else",
       {.Kinds = {"supply"}, .Unit = "шт", .Items = {{b}}},
       false,
       false,
       false},
      {"kinds", {.Kinds = {"draught", "ingredient"}}, true, false, true},
      {"unit", {.Unit = "кг"}, false, false, true},
      {"keeper", {.Keeper = "bar", .Spent = true}, true, true, false},
      {"except", {.Except = {a}}, false, false, true},
      {"items", {.Items = {{a, b}}, .Spent = true}, true, true, false},
      {"no items", {.Items = std::vector<std::string>{}}, false, false, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(t.fit.takes(keg), t.keg);
    EXPECT_EQ(t.fit.takes(napkins), t.napkins);
    EXPECT_EQ(t.fit.takes(flour), t.flour);
  }
}

}  // namespace
}  // namespace tarn::stock
