// The editor through its service, as a card's routes call it: the saved sheet opened, a recount
// with the cursor where the person will type next, the save and its refusals placed on the rows.
#include "platform/door/person.h"
#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

struct Editor : Recipes {
  Service svc{pool};
  stock::Service store{pool};

  static http::Request Press(const std::vector<Put>& rows, const std::string& rest) {
    http::Request r = http::Request::Make("POST", "/office/stock/x?tab=card", FormBody(rows, rest));
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    door::Person p;
    p.Name = "Мария Управляющая";
    door::With(r, p);
    return r;
  }
};

TEST_F(Editor, OpenRecountSaveAndRefuse) {
  std::string onion = Add("Лук", "кг", "50"), salt = Add("Соль", "кг", "20");
  std::string sauce = Add("Соус", "кг", "", "prep");
  Door door = svc.PrepDoor(sauce, "/office/stock/" + sauce + "?tab=card", &store, nullptr);

  http::Request get = http::Request::Make("GET", "/office/stock/" + sauce + "?tab=card");
  Card empty = svc.Open(get, door);
  EXPECT_TRUE(empty.Rows.empty());
  EXPECT_TRUE(empty.Focus.At(0, "item"));
  EXPECT_FALSE(empty.Kept);
  EXPECT_EQ(empty.Fit, "not=" + sauce) << "a prep is never offered into itself";

  One("select recipes.set_prep($1::uuid, 1, array[$2::uuid, $3::uuid], array[1, 0.01])::text", {sauce, onion, salt});
  std::string rest = "stamp=" + http::QueryEscape(svc.Stamp(ctx, sauce)) + "&against=" +
                     One("select recipes.card_at($1::uuid)::text", {sauce}) + "&batch=1&batch_was=1&when=now";
  std::vector<Put> rows = {{onion, "1500", "1000", "1000", "1000", "1000", "1000", "кг"},
                           {salt, "10", "10", "10", "10", "10", "10", "кг"}};
  std::string said;
  http::Request count = Press(rows, rest + "&do=count");
  auto card = svc.Press(count, door, said);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->Rows[0].Net + " " + card->Rows[0].Output + " was " + card->Rows[0].WasGross, "1500 1500 was 1000");
  EXPECT_TRUE(card->Focus.At(0, "gross"));
  EXPECT_TRUE(card->Unsaved());
  EXPECT_EQ(card->Total.Cost, "75.20");

  // the only change is the batch: Enter puts the cursor back into it
  http::Request batch = Press({{onion, "1000", "1000", "1000", "1000", "1000", "1000", "кг"}, rows[1]},
                              "stamp=x&batch=1,2&batch_was=1&do=count");
  EXPECT_TRUE(svc.Press(batch, door, said)->Focus.At(-1, "batch"));

  rows[1].net = "12";
  http::Request refused = Press(rows, rest + "&do=save");
  card = svc.Press(refused, door, said);
  ASSERT_TRUE(card);
  ASSERT_EQ(card->Wrong.List.size(), 1u);
  EXPECT_TRUE(card->Wrong.Told(1, "net"));
  EXPECT_TRUE(card->Focus.At(1, "net"));

  rows[1].net = "10";
  rows.push_back({"", "5", "", ""});
  http::Request loose = Press(rows, rest + "&do=save");
  card = svc.Press(loose, door, said);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->Wrong.At(2, "item"));
  rows.pop_back();

  http::Request save = Press(rows, rest + "&do=save");
  EXPECT_FALSE(svc.Press(save, door, said));
  EXPECT_EQ(said, "Техкарта сохранена: себестоимость партии 50,20 → 75,20 ₽, за 1 кг 50,20 → 75,20 ₽.");
  EXPECT_EQ(One("select saved_by from recipes.cards where id = recipes.card_at($1::uuid)", {sauce}), "Мария Управляющая");
  // the same press again, over the stamp the sheet was drawn with
  http::Request again = Press(rows, rest + "&do=save");
  EXPECT_FALSE(svc.Press(again, door, said));
  EXPECT_EQ(said, "Техкарта сохранена.");

  // a name typed without an item turns the save into opening the picker for that row
  http::Request named = Press(rows, rest + "&do=save&line_id=&unit_was=&item_id=&item_name=Перец&gross=&gross_was=&net=&net_was=&output=&output_was=");
  card = svc.Press(named, door, said);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->Pick, 2);
  ASSERT_TRUE(card->Window);
  EXPECT_EQ(card->Window->Query, "Перец");
}

// Removing a row puts the cursor on the next row's cross; choosing from the hints an item another
// row holds drops the new row and goes to that row's gross.
TEST_F(Editor, RemovalAndTwiceChosen) {
  std::string a = Add("Лук"), b = Add("Соль"), c = Add("Перец");
  std::string dish = Key();
  Door door = DishDoor(dish);
  std::vector<Put> rows = {{a, "10", "", ""}, {b, "20", "", ""}, {c, "30", "", ""}};
  std::string said;
  http::Request removed = Press(rows, "stamp=x&remove=0");
  auto card = svc.Press(removed, door, said);
  ASSERT_TRUE(card);
  ASSERT_EQ(card->Rows.size(), 2u);
  EXPECT_EQ(card->Rows[0].ItemID, b);
  EXPECT_TRUE(card->Focus.At(0, "remove"));

  rows.push_back({a, "", "", ""});
  http::Request chosen = Press(rows, "stamp=x&do=line&focus=3");
  card = svc.Press(chosen, door, said);
  ASSERT_EQ(card->Rows.size(), 3u);
  EXPECT_TRUE(card->Focus.At(0, "gross"));
}

}  // namespace
}  // namespace tarn::recipes
