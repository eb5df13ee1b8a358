// The list of rests drawn through its routes over a database of its own: tabs, the keeper facet,
// the to-dos, search, titles, empty texts and the press without beer sorts.
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "stock/stocklist.h"

namespace tarn::stocklist {
namespace {

// Has is a plain substring search, so expected markup must match to the space, with & written as
// &amp; inside links.
struct Page {
  int code = 0;
  std::string body, location;
  bool Has(const std::string& part) const { return body.find(part) != std::string::npos; }
};

// The members depend on their order: the store and the list use the pool, and the mux holds
// handlers pointing at the list. They are built downwards and destroyed upwards, so none outlives
// what it uses.
class List : public ::testing::Test {
 protected:
  // stock comes first because the list's area names it as a dependency.
  std::unique_ptr<db::Pool> own = db::Pool::Open(dbtest::MigratedDatabase({stock::Area(), Area()}));
  stock::Service store{*own};
  Service list{*own, store};
  http::Mux mux;

  // No beer sorts, dates or minimums are given, so these tests see no beer facets, no "until"
  // column and no job for what runs short.
  List() { list.OfficeRoutes(mux, std::nullopt, nullptr, nullptr); }

  // Adds an item and returns its id. With a quantity in received it is also taken into stock;
  // without one it stays an item that was never received.
  std::string Add(const std::string& name, const std::string& kind, const std::string& unit, const std::string& keeper,
                  const std::string& received = "") {
    std::string id = own->One({}, "add",
                              "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3, $4) "
                              "returning id::text",
                              {name, unit, kind, keeper});
    if (!received.empty())
      own->One({}, "receive", "select stock.receive_line($1::uuid, $2::numeric, 100, gen_random_uuid())::text", {id, received});
    return id;
  }
  // Sends the request straight into the mux, with no server between, so the normalising of the
  // address is tested as well.
  Page Get(const std::string& target) {
    http::Request r = http::Request::Make("GET", target);
    http::Recorder w;
    mux(w, r);
    return {w.Code, w.Body, w.Head.Get("Location")};
  }
};

// Three items belong to the bar and one to the kitchen, which gives the counts 3 and 1 in the
// keeper facet.
TEST_F(List, TabsKeeperFacetAndTotals) {
  Add("Светлое", "draught", "л", "bar", "50");
  Add("Сидр", "packaged", "шт", "bar", "12");
  Add("Соус", "prep", "кг", "kitchen", "2");
  Add("Салфетки", "supply", "шт", "bar", "100");

  Page p = Get("/office/stock");
  ASSERT_EQ(p.code, 200) << p.body;
  EXPECT_TRUE(p.Has("<title>Остатки — офис</title>"));
  // The tab link has sort=name although the request had no sort, since the normalised address
  // fills it in.
  EXPECT_TRUE(p.Has("<nav class=\"tabs\" aria-label=\"Тип\"><a class=\"tab tab--on\" href=\"/office/stock?sort=name\" "
                    "aria-current=\"page\">Всё</a>"));
  // The closing nav right after the link pins this kind as the last tab, so a change in the order
  // of the kinds shows up here.
  EXPECT_TRUE(p.Has(">Расходник</a></nav>"));
  EXPECT_TRUE(p.Has("<th class=\"c-kind\" scope=\"col\">Тип</th>"));
  EXPECT_TRUE(p.Has("<span class=\"facet-label\">Склад</span> <span class=\"facet-value\">Все</span>"));
  EXPECT_TRUE(p.Has("<span>Бар</span><span class=\"count\">3</span>"));
  EXPECT_TRUE(p.Has("<span>Кухня</span><span class=\"count\">1</span>"));
  EXPECT_TRUE(p.Has(">Итого</th>"));
  // the bar's supply is marked as the bar's; sold kinds are always the bar's and are not
  EXPECT_TRUE(p.Has("Салфетки</a></td>\n<td class=\"c-kind\"><span class=\"badge\">расходник</span> <span class=\"note\">бар</span>"));
  EXPECT_TRUE(p.Has("Сидр</a></td>\n<td class=\"c-kind\"><span class=\"badge\">фасованное</span></td>"));
  // items without a beer sort wait on "Без сорта"
  EXPECT_TRUE(p.Has(">Без сорта<span class=\"count-badge\">2</span>"));
  // The badge of 2 is the draught and the packaged item.
  EXPECT_TRUE(p.Has("href=\"/office/stock?loose=1&amp;sort=name\""));

  Page kegs = Get("/office/stock?kind=draught");
  // On a beer tab the to-do counts that kind alone, so the packaged item drops out and 2 becomes
  // 1.
  EXPECT_TRUE(kegs.Has(">Без сорта<span class=\"count-badge\">1</span>"));
  // A beer tab clears the keeper and shows no keeper facet. The kind column goes too, as it is
  // drawn only with no tab chosen.
  EXPECT_FALSE(kegs.Has("facet-label\">Склад"));
  EXPECT_FALSE(kegs.Has("c-kind"));
  EXPECT_TRUE(kegs.Has("<title>Остатки · Разливное — офис</title>"));
  EXPECT_TRUE(kegs.Has("50 <span class=\"rests-unit\">л</span>"));  // the totals of one unit
  // The loose to-do is asked for on the beer tabs and with no tab; goods is neither.
  EXPECT_FALSE(Get("/office/stock?kind=goods").Has("Без сорта"));

  // the kitchen chosen: counted over the whole shelf, lit
  Page kitchen = Get("/office/stock?keeper=kitchen&kind=prep");
  // The tab's word comes before the facet's.
  EXPECT_TRUE(kitchen.Has("<title>Остатки · Заготовка · Кухня — офис</title>"));
  EXPECT_TRUE(kitchen.Has("facet facet--on"));
  EXPECT_TRUE(kitchen.Has("aria-label=\"Снять отбор «Склад»\""));
  // The names come out as keeper, then kind, although the page sets kind first.
  EXPECT_TRUE(kitchen.Has("href=\"/office/stock/new?keeper=kitchen&amp;kind=prep\""));

  // the loose view
  Page loose = Get("/office/stock?loose=1");
  EXPECT_TRUE(loose.Has("<title>Остатки · Без сорта — офис</title>"));
  EXPECT_TRUE(loose.Has("rests-job rests-job--on"));
  EXPECT_TRUE(loose.Has("<span class=\"hide\"> — снять отбор</span>"));
  // The sauce is neither draught nor packaged, so it has no place among items waiting for a sort.
  EXPECT_TRUE(loose.Has("Светлое") && loose.Has("Сидр") && !loose.Has("Соус"));
}

// Covers both edges of keepers with a single bar item: one keeper and nothing chosen hides the
// facet, while a chosen keeper without items keeps it.
TEST_F(List, KeeperFacetWithOneKeeperAndAChosenEmptyOne) {
  Add("Лимон", "ingredient", "кг", "bar", "1");
  EXPECT_FALSE(Get("/office/stock").Has("facet-label\">Склад"));
  Page kitchen = Get("/office/stock?keeper=kitchen");
  // The rows of this page are empty, so the bar's 1 can come only from the second count, made
  // without the keeper.
  EXPECT_TRUE(kitchen.Has("<span>Бар</span><span class=\"count\">1</span>"));
  EXPECT_TRUE(kitchen.Has("aria-current=\"true\"><span>Кухня</span><span class=\"count\">0</span>"));
  // With a filter but no search word, the empty text names the filter alone.
  EXPECT_TRUE(kitchen.Has("Ничего не нашлось среди отобранного «Кухня»."));
}

// Goes through the empty texts in turn: nothing in the store, nothing in the assortment, nothing
// under a filter and a word, nothing under a word alone. The items are added between requests, so
// the order of the steps matters.
TEST_F(List, SearchAndEmptyTexts) {
  // the whole store empty, as all items show it; the assortment has its own words below
  Page none = Get("/office/stock?all=1");
  EXPECT_TRUE(none.Has("Складских позиций пока нет. <a href=\"/office/stock/new\">Заведите первую</a> — и примите её накладной."));
  Add("Квас хлебный", "goods", "шт", "bar");  // never received: outside the assortment
  // The item exists but was not received, so without all=1 the page offers the link to all
  // positions instead of the text for an empty store.
  Page idle = Get("/office/stock");
  EXPECT_TRUE(idle.Has("В ассортименте бара пока ничего нет"));
  EXPECT_TRUE(idle.Has("<a href=\"/office/stock?all=1&amp;sort=name\">Все позиции</a>"));
  Page all = Get("/office/stock?all=1");
  EXPECT_TRUE(all.Has("Квас хлебный</a></td>\n<td class=\"c-kind\"><span class=\"badge\">товар</span></td>") ||
              all.Has("не в ассортименте"));
  EXPECT_TRUE(all.Has("не в ассортименте"));

  Add("Сидр", "packaged", "шт", "bar", "6");
  Page found = Get("/office/stock?q=%D0%BA%D0%B2%D0%B0%D1%81");  // "квас": a search widens past the assortment
  EXPECT_TRUE(found.Has("Квас хлебный") && !found.Has(">Сидр</a>"));
  EXPECT_TRUE(found.Has("value=\"квас\" placeholder=\"Найти позицию\""));
  EXPECT_TRUE(found.Has("aria-label=\"Сбросить поиск\""));

  Page nothing = Get("/office/stock?kind=prep&q=%D0%BA%D0%B2%D0%B0%D1%81");
  EXPECT_TRUE(nothing.Has("Ничего не нашлось среди отобранного «Заготовка» по слову «квас».")) << nothing.body;
  // The first link lifts the tab and keeps the word; the second drops both. The word is
  // percent-encoded in the address, while the text above shows it as typed.
  EXPECT_TRUE(nothing.Has("<a href=\"/office/stock?q=%D0%BA%D0%B2%D0%B0%D1%81&amp;sort=name\">Искать по всему складу</a> · "
                          "<a href=\"/office/stock?sort=name\">Показать весь склад</a>"));
  Page word = Get("/office/stock?q=zzz");
  // With no filter chosen there is nothing to widen, so the link to the whole store stands alone.
  EXPECT_TRUE(word.Has("Ничего не нашлось по слову «zzz».</b><p><a href=\"/office/stock?sort=name\">Показать весь склад</a>"));
}

// The first tick is well formed: %3D decodes to "=", which splits it into the item's id and
// "zymra:12". The second has no "=" and is skipped. The press is still refused, because without
// beer sorts the beer flag is off.
TEST_F(List, PressWithoutBeerSortsIsRefused) {
  std::string keg = Add("Светлое", "draught", "л", "bar", "10");
  http::Request r = http::Request::Make("POST", "/office/stock?kind=draught&keeper=bar",
                                        "put=" + keg + "%3Dzymra%3A12&put=broken");
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  http::Recorder w;
  mux(w, r);
  EXPECT_EQ(w.Code, 303);
  // The redirect carries the message along with the address, and Taken parts the two.
  auto [to, said] = pages::Taken(w.Head.Get("Location"));
  // The keeper sent with the press is gone and the sort filled in, so the reader returns to the
  // normalised address, not the one posted to.
  EXPECT_EQ(to, "/office/stock?kind=draught&sort=name");
  EXPECT_EQ(said.Wrong, "Отметьте галочкой, какие позиции поставить на сорт.");
}

}  // namespace
}  // namespace tarn::stocklist
