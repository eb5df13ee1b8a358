// Items by keys and the one-item fields of a paper with their window.
#include "platform/pages/say.h"
#include "stock/stocktest.h"

namespace tarn::stock {
namespace {

// Fixture for both halves of this package's picking: ByKeys and PickerOn. The mine list collects
// the keys a test adds, and Apart offers only those, so items from elsewhere cannot fill a window
// or change its count.
struct Fields : Stock {
  std::vector<std::string> mine;

  // Use this rather than Add for an item the window should offer: Apart puts only the keys in mine
  // into its fits.
  std::string Mine(const std::string& name, const std::string& kind = "draught", const std::string& unit = "л") {
    std::string id = Add(name, kind, unit);
    mine.push_back(id);
    return id;
  }
  // Builds the press as a browser form would send it; the content type marks the body as
  // url-encoded fields.
  static http::Request Press(const std::string& body) {
    http::Request r = http::Request::Make("POST", "/office/taps", body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    return r;
  }
  // Takes pairs and not a map, because item_id and item_name repeat once per line and PickerOn
  // matches them to lines by position. Only the values are escaped: {"pick", "0"}, {"q", "a b"}
  // joins two words with "&" and keeps the keys as written.
  static std::string Form(const std::vector<std::pair<std::string, std::string>>& words) {
    std::string out;
    for (const auto& [k, v] : words) out += (out.empty() ? "" : "&") + k + "=" + http::QueryEscape(v);
    return out;
  }
  // Every line takes only this test's items, and never the item of the other line.
  LineFit Apart() {
    return [this](int line, const std::vector<Item>& lines) {
      Fit f{.Kinds = {"draught"}, .Items = mine};
      // A line's own item stays out of Except, else each filled line would refuse what it already
      // holds.
      for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (i != line && !lines[i].ID.empty()) f.Except.push_back(lines[i].ID);
      return f;
    };
  }
};

TEST_F(Fields, ByKeysReadsBalancesAndLeavesUnknownKeysOut) {
  EXPECT_TRUE(svc.ByKeys(ctx, {}).empty());
  std::string keg = Mine("Кега светлого");
  std::string cups = Mine("Стаканы", "supply", "шт");
  // Spent is the reverse of stocked, so this row makes the cups spent. The keg has no bar_items
  // row and reads as not spent.
  One("insert into stock.bar_items (item_id, stocked, article) values ($1::uuid, false, '26') returning 1::text", {cups});
  One("select stock.receive_line($1::uuid, 2.5, 100, gen_random_uuid())::text", {keg});
  auto found = svc.ByKeys(ctx, {keg, cups, Key()});
  // The third key names no item: it gives no row and so no entry, and the call does not fail.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[keg].Balance, "2,5");
  EXPECT_EQ(found[keg].About.Keeper, "bar");
  EXPECT_FALSE(found[keg].About.Spent);
  // No balance row was laid for the cups, and a missing one reads as zero.
  EXPECT_EQ(found[cups].Balance, "0");
  EXPECT_TRUE(found[cups].About.Spent);
}

TEST_F(Fields, ALineHoldsItsItemWhileTheNameIsUntouchedAndTheFitTakesIt) {
  std::string light = Mine("Светлое");
  std::string dark = Mine("Тёмное");
  std::string bottle = Mine("Бутылка", "packaged", "шт");
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> form;
    std::vector<std::string> keys;  // what each of two lines holds afterwards
    int focus = -1, at = -1;
  };
  // A line keeps its key only while the trimmed name equals the stored one: the added "x" drops
  // the first line, the spaces around the second do not. The malformed key is filtered out before
  // the query, where the uuid cast would fail on it. Enter counts as a take although q and q_was
  // differ by a leading space.
  const Case cases[] = {
      {"both lines as drawn", {{"item_id", light}, {"item_name", NameOf(light)}, {"item_id", dark}, {"item_name", NameOf(dark)}},
       {light, dark}},
      {"one letter retyped is a new search",
       {{"item_id", light}, {"item_name", NameOf(light) + "x"}, {"item_id", dark}, {"item_name", " " + NameOf(dark) + " "}},
       {"", dark}},
      {"the same keg on two taps: the first loses it to the other",
       {{"item_id", light}, {"item_name", NameOf(light)}, {"item_id", light}, {"item_name", NameOf(light)}}, {"", light}},
      {"a kind the field does not take", {{"item_id", bottle}, {"item_name", NameOf(bottle)}}, {"", ""}},
      {"a malformed key", {{"item_id", "не ключ"}, {"item_name", "не ключ"}}, {"", ""}},
      {"«Выбрать» takes the dot whatever the name field says",
       {{"item_id", light}, {"item_name", "что-то"}, {"item_id", ""}, {"item_name", ""}, {"pick", "0"}, {"q", "т"},
        {"take", dark}, {"do", "take"}},
       {dark, ""}, 0},
      {"Enter on the dot with the search unchanged",
       {{"item_id", ""}, {"item_name", ""}, {"pick", "1"}, {"q", "ё"}, {"q_was", " ё"}, {"take", dark}, {"do", "find"}},
       {"", dark}, 1},
      {"the cursor goes where the form says", {{"focus", "1"}}, {"", ""}, 1},
      {"a closed window gives the cursor back", {{"pick", "-1"}, {"pick", "0"}}, {"", ""}},
  };
  for (const auto& c : cases) {
    http::Request r = Press(Form(c.form));
    // Two lines are asked for whatever the form sends, so a case with one item_id or none still
    // gets two fields, the absent ones empty.
    Picker p = svc.PickerOn(r, 2, Apart());
    ASSERT_EQ(p.Fields.size(), 2u) << c.what;
    EXPECT_EQ(p.Fields[0].ID, c.keys[0]) << c.what;
    EXPECT_EQ(p.Fields[1].ID, c.keys[1]) << c.what;
    EXPECT_EQ(p.Focus, c.focus) << c.what;
    EXPECT_EQ(p.At, c.at) << c.what;
    // None of these presses leaves a window open: a take closes it, and the others ask for no
    // line.
    EXPECT_FALSE(p.Open()) << c.what;
  }
  http::Request closed = Press("pick=-1&pick=1");
  // Back names the line whose window was closed, which is apart from Focus: the same kind of press
  // in the table leaves Focus at -1.
  EXPECT_EQ(svc.PickerOn(closed, 2, Apart()).Back, 1);
  // a kept line carries the item's name and balance for the field
  http::Request drawn = Press(Form({{"item_id", light}, {"item_name", NameOf(light)}}));
  Picker p = svc.PickerOn(drawn, 1, Apart());
  EXPECT_EQ(p.Fields[0].Name, NameOf(light));
  EXPECT_EQ(p.Fields[0].Balance, "0");
}

TEST_F(Fields, TheMagnifierOpensTheOneItemWindow) {
  std::string light = Mine("Светлое нефильтрованное");
  std::string dark = Mine("Тёмное бархатное");
  // The last word of the stored name, used below as a search text.
  std::string tail = NameOf(light).substr(NameOf(light).rfind(' ') + 1);

  // on a line holding an item the window opens with it ticked and the cursor in the search
  http::Request holding = Press(Form({{"item_id", light}, {"item_name", NameOf(light)}, {"pick", "0"}}));
  Picker p = svc.PickerOn(holding, 1, Apart());
  ASSERT_TRUE(p.Open());
  EXPECT_EQ(p.At, 0);
  EXPECT_TRUE(p.Shelf.One);
  EXPECT_TRUE(p.Shelf.Seek);
  EXPECT_EQ(p.Shelf.Doing, "Выбрать");
  EXPECT_EQ(p.Shelf.Title, "");
  EXPECT_TRUE(p.Shelf.Ticked(light));
  // Both items are offered, the held one too, since a fit leaves out only what other lines hold
  // and here there is one line.
  EXPECT_EQ(p.Shelf.Items.size(), 2u);
  EXPECT_EQ(p.Fields[0].ID, light);

  // on an empty line with typed text it searches for that text; a lone result is ticked
  http::Request typed = Press(Form({{"item_id", ""}, {"item_name", "бархат"}, {"pick", "0"}}));
  p = svc.PickerOn(typed, 1, Apart());
  // The typed name matches no key, so the line is empty and its text is seeded into the search.
  EXPECT_EQ(p.Shelf.Query, "бархат");
  ASSERT_EQ(p.Shelf.Items.size(), 1u);
  // Nobody ticked the dark one: PickerOn ticks a lone result itself, so that "Выбрать" can take it
  // at once.
  EXPECT_TRUE(p.Shelf.Ticked(dark));

  // a pill press puts the cursor on the pills
  http::Request pill = Press(Form({{"pick", "0"}, {"q", tail}, {"kind_to", "draught"}}));
  p = svc.PickerOn(pill, 1, Apart());
  // The presence of kind_to alone decides between Pill and Seek; one of the two is set whenever a
  // window opens.
  EXPECT_TRUE(p.Shelf.Pill);
  EXPECT_FALSE(p.Shelf.Seek);

  // «Выбрать» with nothing ticked: the message, and the window stays open
  http::Request none = Press(Form({{"pick", "0"}, {"q", "нет такого " + tail}, {"do", "take"}}));
  p = svc.PickerOn(none, 1, Apart());
  // Without a dot nothing is taken, so the asked line still counts as asking and its window is
  // built again.
  EXPECT_TRUE(p.Open());
  EXPECT_EQ(p.Fields[0].ID, "");
  // The message is written into the request passed in, so the test reads it back from the same
  // object.
  EXPECT_NE(none.FormValue("wrong"), "");
}

TEST_F(Fields, WithoutASearchTheWindowShowsTheBarsAssortment) {
  std::string tail = Key().substr(0, 8);
  std::string taken = svc.AddItem(ctx, "Взятое " + tail, "л", "draught");
  std::string bare = Key();
  // Written past AddItem and dated a year back, so this item exists in the table but is not in the
  // assortment.
  One("insert into stock.items (id, name, unit, kind, keeper, created_at)"
      " values ($1::uuid, $2, 'л', 'draught', 'bar', now() - interval '1 year') returning id::text",
      {bare, "Забытое " + tail});
  auto keys = [](const Shown& s) {
    std::set<std::string> out;
    for (const auto& i : s.Items) out.insert(i.ID);
    return out;
  };
  http::Request plain = Press("pick=0");
  Shown s = svc.ShelfFor(plain, "", "", {.Kinds = {"draught"}});
  EXPECT_TRUE(s.Narrowed);
  // The fit is not narrowed to this test's items, so others may be on the shelf; only the presence
  // of these two is checked.
  EXPECT_TRUE(keys(s).count(taken));
  EXPECT_FALSE(keys(s).count(bare));
  EXPECT_EQ(s.Whole, static_cast<std::int64_t>(s.Items.size()));
  http::Request sought = Press("pick=0&q=" + tail);
  s = svc.ShelfFor(sought, "", "", {.Kinds = {"draught"}});
  // A search looks beyond the assortment and finds the forgotten item too. The tail is in both
  // names, so the whole set can be compared.
  EXPECT_EQ(keys(s), (std::set<std::string>{taken, bare}));
}

}  // namespace
}  // namespace tarn::stock
