#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

struct Returning : Recipes {
  Service svc{pool};
  // The dish's door with a save straight into recipes.save_card, where the menu's own save
  // would stand.
  Door Saving(const std::string& line) {
    Door d = DishDoor(line);
    d.Save = [this, line](const db::Ctx& c, const Hand& h) {
      db::Args args = {line, h.Stamp};
      for (auto& col : columns(h.Lines)) args.push_back(col);
      args.push_back(h.Starts());
      args.push_back(h.Against);
      args.push_back(h.By);
      args.push_back(h.Restore);
      return pool.One(c, "save", "select recipes.save_card($1::uuid, $2, $3::uuid[], $4::text[], $5::text[], $6::text[],"
                                 " $7::text[], $8::text[], $9::text[], $10::text[], $11, $12, null, $13, $14)",
                      args) == "t";
    };
    return d;
  }
  // Presses "Сохранить техкарту" on a hand as the editor does: names the returned composition,
  // saves, and words the answer.
  std::string Press(const Door& door, Hand hand, const std::string& stamp) {
    hand.Stamp = stamp;
    hand.By = "Анна";
    recipes::Total total = svc.Total(ctx, door.Line, hand);
    hand.Against = total.Against;
    svc.named(ctx, hand, total, door);
    if (door.Save(ctx, hand)) return total.Saved() + "." + total.Returned();
    return total.Said();
  }
};

// A past composition comes back into the sheet exactly, is laid as a new one that names it, and
// the sales keep what stood; one in force, ahead or of another line is not returned.
TEST_F(Returning, AnEarlierComposition) {
  std::string cheese = Add("Сыр", "кг", "800"), bun = Add("Булка", "шт", "20");
  std::string dish = Key(), other = Key();
  Door door = Saving(dish);
  std::string old = Lay(dish, "2026-03-01 00:00 Europe/Moscow", {{bun, "1"}, {cheese, "0.02", "0.018", "0.016"}});
  std::string mistake = Lay(dish, "2026-03-10 00:00 Europe/Moscow", {{bun, "1"}, {cheese, "0.05"}});
  std::string ahead = Lay(dish, Midnight(2), {{bun, "1"}, {cheese, "0.03"}});
  std::string foreign = Lay(other, "2026-03-01 00:00 Europe/Moscow", {{bun, "1"}});
  for (const auto& id : {mistake, ahead, foreign, std::string(""), std::string("x")})
    EXPECT_FALSE(svc.restorable(ctx, id, door)) << id;

  auto past = svc.restorable(ctx, old, door);
  ASSERT_TRUE(past);
  EXPECT_EQ(past->Span(), "с 01.03.2026 по 09.03.2026");
  Hand hand = svc.restored(ctx, *past, door);
  auto [rows, total] = svc.Sheet(ctx, dish, hand);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Gross + "/" + rows[1].Net + "/" + rows[1].Output + " was " + rows[1].WasGross, "20/18/16 was 50");
  EXPECT_TRUE(total.Changed);
  EXPECT_EQ(svc.returning(ctx, old, rows, door, total.Batch).second, false);

  std::string drawn = svc.Stamp(ctx, dish);
  EXPECT_EQ(Press(door, hand, drawn), "Техкарта сохранена: себестоимость 60 → 36 ₽. Вернули состав с 01.03.2026 по 09.03.2026.");
  std::string now = One("select recipes.card_at($1::uuid)::text", {dish});
  EXPECT_EQ(One("select restored_from::text from recipes.cards where id = $1::uuid", {now}), old);
  EXPECT_EQ(One("select string_agg(trim_scale(x.quantity)::text, ' ') from recipes.components_of($1::uuid,"
                " '2026-03-11 Europe/Moscow') x",
                {dish}),
            "1 0.05")
      << "what was sold by the mistaken composition stays";
  // the composition ahead carried what it did not change itself
  auto history = svc.History(ctx, door);
  EXPECT_EQ(history[1].Summary(), "вернули состав с 01.03.2026 по 09.03.2026 · " + NameOf(cheese) + " 50 → 20 г");

  // a second press of the same returned sheet, drawn with the same stamp; the same sheet typed
  // anew changes nothing and names nothing
  EXPECT_EQ(Press(door, hand, drawn), "Техкарта сохранена. Вернули состав с 01.03.2026 по 09.03.2026.");
  EXPECT_EQ(Press(door, hand, svc.Stamp(ctx, dish)), "Техкарта не изменилась.");
  EXPECT_FALSE(svc.restorable(ctx, now, door)) << "the one in force";
}

// Changing a returned sheet before saving: " с правками"; saving it for a day ahead; a prep's
// yield comes back with it, and changing only the yield retouches it too.
TEST_F(Returning, RetouchedAndAhead) {
  std::string onion = Add("Лук", "кг", "50");
  std::string sauce = Add("Соус", "кг", "", "prep");
  Door door = svc.PrepDoor(sauce, "/office/stock/" + sauce + "?tab=card", nullptr, nullptr);
  std::string old = Lay(sauce, "2026-02-01 00:00 Europe/Moscow", {{onion, "1.2"}}, "1.1");
  Lay(sauce, "2026-02-10 00:00 Europe/Moscow", {{onion, "1.5"}}, "1.4");
  auto past = svc.restorable(ctx, old, door);
  ASSERT_TRUE(past);
  Hand hand = svc.restored(ctx, *past, door);
  EXPECT_EQ(hand.Batch.value_or("none"), "1.1");
  auto [rows, total] = svc.Sheet(ctx, sauce, hand);
  EXPECT_FALSE(svc.retouched(ctx, *past, rows, total.Batch, door));
  EXPECT_TRUE(svc.retouched(ctx, *past, rows, "1,2", door));
  auto moved = rows;
  moved[0].Gross = "1300";
  EXPECT_TRUE(svc.retouched(ctx, *past, moved, total.Batch, door));
  EXPECT_TRUE(svc.retouched(ctx, *past, {}, total.Batch, door));

  hand.Lines[0].Numbers[0] = "1300";
  hand.When = "exact";
  hand.Day = One("select to_char((now() at time zone 'Europe/Moscow')::date + 3, 'YYYY-MM-DD')");
  hand.Stamp = svc.Stamp(ctx, sauce);
  hand.Against = svc.Total(ctx, sauce, hand).Against;
  recipes::Total t = svc.Total(ctx, sauce, hand);
  svc.named(ctx, hand, t, door);
  EXPECT_EQ(t.Restored, "с 01.02.2026 по 09.02.2026 с правками");
  EXPECT_FALSE(svc.SavePrep(ctx, sauce, hand));
  EXPECT_EQ(One("select restored_from::text from recipes.cards where line_id = $1::uuid and starts_at = $2::timestamptz",
                {sauce, Midnight(3)}),
            old);
  EXPECT_EQ(svc.History(ctx, door)[0].Summary().rfind("вернули состав с 01.02.2026 по 09.02.2026 с правками · ", 0), 0u);
}

}  // namespace
}  // namespace tarn::recipes
