// The item sheet: every fault at once, what each kind keeps, the supply part, stamps and sorts.
#include "platform/db/db.h"
#include "stock/stocktest.h"

namespace tarn::stock {
namespace {

// Runs the sheet calls of the service against a database and reads the stored rows back with plain
// SQL, so the rules are tested where they are kept. The fixture adds short readers for an item and
// its supply row, and helpers that make a picture or receive stock. Refusals are caught with Of
// and compared by state, message and detail, where detail names the field at fault. Names get a
// random tail through Fresh where a test adds its own items, since names must not repeat in stock.
struct Sheet : Stock {
  // A name no other test uses.
  std::string Fresh(const std::string& name) { return name + " " + Key().substr(0, 8); }
  // Nulls are turned into '-' because concat_ws skips them, which would shift the later fields. An
  // empty text keeps its place, so an erased producer shows as two bars in a row.
  std::string Row(const std::string& item) {
    return One(
        "select concat_ws('|', i.name, i.kind, i.unit, i.keeper, i.producer, i.description, coalesce(i.volume::text, '-'),"
        "                 coalesce(i.paint, '-'), coalesce(i.picture_id::text, '-'), coalesce(i.sort_id::text, '-'))"
        "  from stock.items i where i.id = $1::uuid",
        {item});
  }
  // Tells three states apart: 'none' for no row in bar_items, '-' for a row without an article,
  // and for instance 'true 26' for a stocked supply with article 26.
  std::string BarRow(const std::string& item) {
    return One("select coalesce((select stocked::text || ' ' || coalesce(article, '-') from stock.bar_items"
               " where item_id = $1::uuid), 'none')",
               {item});
  }
  // One byte is body enough here, as the tests need only the id of an existing picture.
  std::string Picture() {
    return One("insert into stock.pictures (id, body, type) values (gen_random_uuid(), '\\x89', 'image/png') returning id::text");
  }
  // Gives the item both a movement and a balance; the first locks its unit, the second stops a
  // supply from being switched off. Each call makes its own random key.
  void Receive(const std::string& item, const std::string& quantity) {
    One("select stock.receive_line($1::uuid, $2::numeric, 10, gen_random_uuid())::text", {item, quantity});
  }
};

TEST_F(Sheet, EveryFaultOfASheetIsOneRefusal) {
  std::string kept = Add("Занятое имя", "goods", "шт");
  std::string moved = Add("Лук", "ingredient", "кг");
  // The receipt has to come before the cases, because the refusals about a moved item depend on
  // it.
  Receive(moved, "1");
  std::string prep = Add("Соус", "prep", "кг");
  std::string supply = Add("Салфетки", "supply", "кг");
  Receive(supply, "2.5");
  // The cases are filled by position, so the order of the members matters. An empty message is not
  // compared, and a detail ending in a colon and a space is compared only as a beginning.
  struct Case {
    std::string what, item, name, unit, kind;
    About about;
    std::string message, detail;
  };
  // An empty item means a new sheet. Message joins the faults with spaces, while detail gives each
  // its own line after the field's name. For a prep on cards A, B, C and D the text names the
  // first three and counts the rest as 1. In the draught case the 330 litres bring no volume
  // fault, since the item is still judged as an ingredient.
  const Case cases[] = {
      {"a new goods sheet with three faults", "", " ", "шт", "goods",
       {.Paint = "чёрный", .Picture = "00000000-0000-0000-0000-000000000001"},
       "У позиции должно быть название. Выберите цвет плитки из набора. Картинка не нашлась: выберите файл ещё раз.",
       "name: У позиции должно быть название.\npaint: Выберите цвет плитки из набора.\n"
       "picture: Картинка не нашлась: выберите файл ещё раз."},
      {"no kind: colour and picture are judged only for goods", "", "Без типа", "шт", "",
       {.Paint = "чёрный", .Picture = "00000000-0000-0000-0000-000000000001"}, "Выберите тип.", "kind: Выберите тип."},
      {"the same name in other letters", "", "  " + NameOf(kept) + " ", "шт", "goods", {},
       "Позиция «" + NameOf(kept) + "» на складе уже есть.", "name: Позиция «" + NameOf(kept) + "» на складе уже есть."},
      {"an ingredient that moved in kg cannot become goods", moved, NameOf(moved), "шт", "goods", {},
       "По позиции уже были движения, её считают в килограммах. Товар считают в штуках.",
       "kind: По позиции уже были движения, её считают в килограммах. Товар считают в штуках."},
      {"a moved item keeps its unit", moved, NameOf(moved), "л", "ingredient", {},
       "По позиции уже были движения: в чём её считают, менять поздно. Заведите отдельную позицию.",
       "unit: По позиции уже были движения: в чём её считают, менять поздно. Заведите отдельную позицию."},
      {"a prep held by four cards", prep, NameOf(prep), "л", "prep", {.Cards = {"A", "B", "C", "D"}},
       "Позиция стоит в техкартах «A», «B», «C» и ещё 1: уберите её оттуда или заведите отдельную позицию.",
       "unit: Позиция стоит в техкартах «A», «B», «C» и ещё 1: уберите её оттуда или заведите отдельную позицию."},
      {"a prep held by one variant", prep, NameOf(prep), "л", "prep", {.Variants = {"Латте на овсяном"}},
       "Позиция стоит заменой в варианте «Латте на овсяном»: уберите вариант или заведите отдельную позицию.",
       "unit: Позиция стоит заменой в варианте «Латте на овсяном»: уберите вариант или заведите отдельную позицию."},
      {"an ingredient cannot become draught; judged as an ingredient", moved, NameOf(moved), "шт", "draught",
       {.Volume = "330"},
       "Тип заведённой позиции не меняют: друг на друга меняются только товар и ингредиент. "
       "По позиции уже были движения: в чём её считают, менять поздно. Заведите отдельную позицию.",
       "kind: Тип заведённой позиции не меняют: друг на друга меняются только товар и ингредиент.\n"
       "unit: По позиции уже были движения: в чём её считают, менять поздно. Заведите отдельную позицию."},
      {"draught in pieces, a bad sort", "", "Кега", "шт", "draught", {.Sort = "не сорт", .Sorted = true},
       "Выберите сорт. Разливное считают в литрах или килограммах.",
       "sort: Выберите сорт.\nunit: Разливное считают в литрах или килограммах."},
      {"a bottle of 330 litres, a typo in the codes", "", "Бутылка", "шт", "packaged",
       {.Volume = "330", .Barcodes = "4600000000001 12", .Coded = true},
       "", "volume: Объём — сколько литров в одной штуке, например 0,33.\nbarcodes: "},
      {"a new supply with neither stock nor article", "", "Пакеты", "шт", "supply", {.Spent = true, .Supplied = true},
       "Выберите статью расхода: на неё накладная отнесёт сумму расходника.",
       "article: Выберите статью расхода: на неё накладная отнесёт сумму расходника."},
      {"an article not offered", "", "Пакеты", "шт", "supply",
       {.Spent = true, .Article = "26", .Supplied = true, .Articles = std::vector<std::string>{"44"}},
       "Выберите статью расхода из списка.", "article: Выберите статью расхода из списка."},
      {"a supply with 2,5 kg switched off", supply, NameOf(supply), "кг", "supply",
       {.Cards = {"Салат"}, .Spent = true, .Article = "44", .Supplied = true},
       "Сначала спишите остаток: на складе 2,5 кг.", "stocked: Сначала спишите остаток: на складе 2,5 кг."},
  };
  // The same call serves new and stored items; c.what is printed on failure to tell which case
  // broke.
  for (const auto& c : cases) {
    Refusal r = Of([&] { svc.CheckSheet(ctx, c.item, c.name, c.unit, c.kind, c.about); });
    EXPECT_EQ(r.state, "ZB001") << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(r.message, c.message) << c.what;
    }
    // Lets the barcode case pin the volume line and the start of the barcodes line without fixing
    // the wording that follows.
    if (c.detail.ends_with(": ")) {
      EXPECT_TRUE(r.detail.starts_with(c.detail)) << c.what << ": " << r.detail;
    } else {
      EXPECT_EQ(r.detail, c.detail) << c.what;
    }
  }
  // nothing of a refused sheet is written
  Refusal r = Of([&] { svc.SaveItem(ctx, "", moved, NameOf(moved), "л", "draught"); });
  EXPECT_EQ(r.state, "ZB001");
  // The kind stays ingredient and the unit кг although the refused save asked for draught in л.
  EXPECT_EQ(Row(moved), NameOf(moved) + "|ingredient|кг|kitchen|||-|-|-|-");
}

TEST_F(Sheet, AFieldTheKindLacksStaysAsItWas) {
  std::string picture = Picture();
  // The spaces, tab and line break around the texts are there to be trimmed: the row below holds
  // them without.
  About goods{.Producer = " Пивоварня Север ", .Description = "\tКвас живой\n", .Paint = "teal", .Picture = picture};
  std::string name = Fresh("Квас");
  // The unit is sent as л but stored as шт, and the keeper comes out as bar although the sheet
  // names none.
  std::string id = svc.AddItem(ctx, name, "л", "goods", &goods);
  EXPECT_EQ(Row(id), name + "|goods|шт|bar|Пивоварня Север|Квас живой|-|teal|" + picture + "|-");
  // Adding goods also puts the item into the assortment, once.
  EXPECT_EQ(One("select count(*)::text from stock.assortment where item_id = $1::uuid", {id}), "1");

  // Producer, paint and picture are empty on this sheet, yet the ingredient's save must leave the
  // stored ones alone, so that turning the item back into goods finds them.
  About plain{.Keeper = "kitchen"};
  svc.SaveItem(ctx, "", id, name, "шт", "ingredient", &plain);
  EXPECT_EQ(Row(id), name + "|ingredient|шт|kitchen|Пивоварня Север|Квас живой|-|teal|" + picture + "|-");
  About back = goods;
  back.Producer.clear();  // an empty producer erases
  svc.SaveItem(ctx, "", id, name, "шт", "goods", &back);
  // Now that the kind has a producer again, the empty value counts and erases it; the other goods
  // fields come from the sheet copied above.
  EXPECT_EQ(Row(id), name + "|goods|шт|bar||Квас живой|-|teal|" + picture + "|-");

  // a bottle: the volume as typed, 330 refused, empty clears
  std::string bottle = svc.AddItem(ctx, Fresh("Лагер 0,33"), "л", "packaged");
  About volume{.Volume = "0,33"};
  svc.SaveItem(ctx, "", bottle, NameOf(bottle), "шт", "packaged", &volume);
  // The decimal comma is read as typed: 0,33 is stored as 0.330. The unit, added as л, is now шт.
  EXPECT_EQ(One("select volume::text || ' ' || unit from stock.items where id = $1::uuid", {bottle}), "0.330 шт");
  volume.Volume = "330";
  EXPECT_EQ(Of([&] { svc.SaveItem(ctx, "", bottle, NameOf(bottle), "шт", "packaged", &volume); }).detail,
            "volume: Объём — сколько литров в одной штуке, например 0,33.");
  // Unlike a field the kind lacks, an empty volume on a packaged item is a value and clears the
  // stored one.
  volume.Volume = "";
  svc.SaveItem(ctx, "", bottle, NameOf(bottle), "шт", "packaged", &volume);
  EXPECT_EQ(One("select coalesce(volume::text, 'none') from stock.items where id = $1::uuid", {bottle}), "none");
}

TEST_F(Sheet, ASupplyKeepsItsBalanceOnlyWhenTheSheetSaysSo) {
  // Article 26 is accepted because it is among the offered 26 and 44. Spent reaches the function
  // as stocked false, hence the row 'false 26'.
  About spent{.Spent = true, .Article = "26", .Supplied = true, .Articles = std::vector<std::string>{"26", "44"}};
  std::string bags = svc.AddItem(ctx, Fresh("Пакеты"), "шт", "supply", &spent);
  EXPECT_EQ(BarRow(bags), "false 26");
  // Spent is left unset, so the supply is stocked, and with no article to remember no row is made
  // for it.
  About stocked{.Supplied = true};
  std::string cups = svc.AddItem(ctx, Fresh("Стаканы"), "шт", "supply", &stocked);
  EXPECT_EQ(BarRow(cups), "none");
  // switched on, the article stays for the next time it is switched off
  svc.SaveItem(ctx, "", bags, NameOf(bags), "шт", "supply", &stocked);
  // The sheet carried an empty article, but the row already there keeps its 26.
  EXPECT_EQ(BarRow(bags), "true 26");
  // the bar's own part alone, judged over the stored item
  About off{.Spent = true, .Supplied = true};
  // The sheet names no article, so the save leans on the stored 26. The fresh stamp is needed
  // because the previous save may have changed it.
  svc.SaveBarItem(ctx, svc.ItemStamp(ctx, bags), bags, off);
  EXPECT_EQ(BarRow(bags), "false 26");
  // With 3 pieces in stock, switching to spent must be refused even though the article is a valid
  // one.
  Receive(cups, "3");
  EXPECT_EQ(Of([&] { svc.SaveBarItem(ctx, "", cups, spent); }).detail, "stocked: Сначала спишите остаток: на складе 3 шт.");
}

TEST_F(Sheet, TwoWindowsOverOneCard) {
  std::string id = svc.AddItem(ctx, Fresh("Сироп"), "л", "ingredient");
  // This stamp is kept through the whole test and plays the window that was opened before the
  // first save.
  std::string opened = svc.ItemStamp(ctx, id);
  About first{.Keeper = "bar"};
  svc.SaveItem(ctx, opened, id, NameOf(id), "л", "ingredient", &first);
  // the same values pass over the newer stamp, other values are refused and nothing is written
  svc.SaveItem(ctx, opened, id, NameOf(id), "л", "ingredient", &first);
  About second{.Keeper = "kitchen"};
  Refusal r = Of([&] { svc.SaveItem(ctx, opened, id, NameOf(id), "л", "ingredient", &second); });
  EXPECT_EQ(r.message, "Карточку изменили — откройте заново.");
  // A stale stamp gives the bare word instead of a field and its text, so it can be told from a
  // fault on the sheet.
  EXPECT_EQ(r.detail, "stale");
  EXPECT_EQ(One("select keeper from stock.items where id = $1::uuid", {id}), "bar");
  // Unchanged compares the stamp alone and has no values to match, so the old stamp is refused
  // here even though saving the same values passed.
  EXPECT_EQ(Of([&] { svc.Unchanged(ctx, opened, id); }).detail, "stale");
  // the tile's colour and picture are in the stamp: another window's colour is not overwritten unseen
  std::string goods = svc.AddItem(ctx, Fresh("Орешки"), "шт", "goods");
  // Taken before either colour is saved: teal goes through on it, and red with the same stamp must
  // then be refused.
  std::string before = svc.ItemStamp(ctx, goods);
  About teal{.Paint = "teal"}, red{.Paint = "red"};
  svc.SaveItem(ctx, before, goods, NameOf(goods), "шт", "goods", &teal);
  EXPECT_EQ(Of([&] { svc.SaveItem(ctx, before, goods, NameOf(goods), "шт", "goods", &red); }).detail, "stale");
  EXPECT_EQ(One("select paint from stock.items where id = $1::uuid", {goods}), "teal");
  // An empty state means no refusal: an empty stamp skips the check, and a freshly read one
  // matches.
  EXPECT_EQ(Of([&] { svc.Unchanged(ctx, "", id); }).state, "");
  EXPECT_EQ(Of([&] { svc.Unchanged(ctx, svc.ItemStamp(ctx, id), id); }).state, "");
}

// A receipt note that makes an item for one line and then posts its other lines in its own order
// is not stopped by the lock order: nobody else sees the new row, so it is not taken as held.
TEST_F(Sheet, ANewItemDoesNotHoldTheLockOrder) {
  // The leading zeros make this id sort below a random one, so the receipt line comes after a
  // higher id. The random number stays under 1e12 and is padded to the twelve digits of the last
  // group, as decimal digits are valid hex.
  std::string low = One("select '00000000-0000-4000-8000-' || lpad(floor(random() * 1e12)::bigint::text, 12, '0')");
  // Inserted directly because the test has to choose the id itself. It is written outside the
  // transaction below, so it is an ordinary existing row by then.
  One("insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, 'кг', 'ingredient', 'kitchen')"
      " returning id::text", {low, Fresh("Сахар")});
  // Both steps must share one transaction, or locks from the first would be gone before the
  // second.
  db::Tx tx(pool, ctx);
  tx.One("add", "select stock.add_item($1, 'кг')::text", {Fresh("Соль")});
  // Receiving the lower id after the new higher one would break an ascending lock order if the new
  // row counted as held.
  EXPECT_NO_THROW(tx.One("receive", "select stock.receive_line($1::uuid, 1, 10, gen_random_uuid())::text", {low}));
}

TEST_F(Sheet, BeerOnSorts) {
  std::string sort = Key(), other = Key();
  // an old beer row still carrying texts, from before beer said nothing
  std::string old = Key(), oldName = Fresh("Стаут");
  {
    // The constraint is dropped and restored in one transaction, so other sessions do not see the
    // table without it.
    db::Tx tx(pool, ctx);
    tx.Exec("drop", "alter table stock.items drop constraint items_beer_says_nothing");
    tx.Exec("old", "insert into stock.items (id, name, unit, kind, keeper, producer, description)"
                   " values ($1::uuid, $2, 'л', 'draught', 'bar', 'Пивоварня', 'Тёмное')", {old, oldName});
    // With 'not valid' the row just inserted may stay as it is, while later inserts and updates
    // are still checked.
    tx.Exec("back", "alter table stock.items add constraint items_beer_says_nothing"
                    " check (kind not in ('draught', 'packaged') or (producer = '' and description = '')) not valid");
    tx.Commit();
  }
  std::string plain = svc.AddItem(ctx, Fresh("Светлое"), "л", "draught");
  std::string sorted = svc.AddItem(ctx, Fresh("Пшеничное"), "л", "draught", nullptr);
  // Puts this beer on another sort beforehand, to show that PutOnSorts does not move it.
  About onOther{.Sort = other, .Sorted = true};
  svc.SaveItem(ctx, "", sorted, NameOf(sorted), "л", "draught", &onOther);
  std::string networks = svc.AddItem(ctx, Fresh("Сетевое"), "л", "draught");
  // Registers the item as a network row, which PutOnSorts is expected to pass over.
  One("insert into platform.network_rows (relation, key) values ('stock.items'::regclass, array[$1]) returning 1::text",
      {networks});
  std::string goods = svc.AddItem(ctx, Fresh("Чипсы"), "шт", "goods");

  // Six pairs go in and the malformed key is dropped before the query. Of the five left only the
  // plain beer is placed: the others carry texts, have a sort already, belong to the network or
  // are goods. So the count is 1.
  EXPECT_EQ(svc.PutOnSorts(ctx, {{plain, sort}, {old, sort}, {sorted, sort}, {networks, sort}, {goods, sort},
                                 {"не ключ", sort}}),
            1);
  EXPECT_EQ(One("select sort_id::text from stock.items where id = $1::uuid", {plain}), sort);
  EXPECT_EQ(One("select sort_id::text from stock.items where id = $1::uuid", {sorted}), other);
  // No valid pair remains, so the answer is 0 without a query.
  EXPECT_EQ(svc.PutOnSorts(ctx, {{"не ключ", sort}}), 0);

  // the next save of the old row with a sort erases its texts
  About onSort{.Sort = sort, .Sorted = true};
  // The restored constraint checks any update of this row, so the texts have to be emptied in the
  // same write that sets the sort.
  svc.SaveItem(ctx, "", old, oldName, "л", "draught", &onSort);
  EXPECT_EQ(Row(old), oldName + "|draught|л|bar|||-|-|-|" + sort);
}

TEST_F(Sheet, ProducersOfGoods) {
  // Other rows may already have producers, so the test compares with this list instead of
  // expecting a fixed one.
  std::vector<std::string> before = svc.Producers(ctx);
  std::string name = Fresh("Ёлка");
  About goods{.Producer = name};
  svc.AddItem(ctx, Fresh("Сок"), "шт", "goods", &goods);
  // A second item with the same producer: the list must grow by one, not two.
  svc.AddItem(ctx, Fresh("Ещё сок"), "шт", "goods", &goods);
  std::vector<std::string> after = svc.Producers(ctx);
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), name), after.end());
}

}  // namespace
}  // namespace tarn::stock
