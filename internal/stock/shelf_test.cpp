// The shelf as a document's stock window reads it.
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "platform/templates/templates.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

class Window : public ::testing::Test {
 protected:
  db::Pool& pool = dbtest::SharedPool({Area()});
  Service svc{pool};
  std::vector<std::string> mine;  // the items of this test: every fit is narrowed to them

  std::string Add(const std::string& name, const std::string& kind, const std::string& unit) {
    std::string id = pool.One({}, "add", "select gen_random_uuid()::text");
    // Names of one test stay apart from the other tests' by the key's head.
    pool.One({}, "add", "insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, $3, $4, 'bar') returning id::text",
             {id, name + " " + id.substr(0, 8), unit, kind});
    mine.push_back(id);
    return id;
  }
  Fit Mine(Fit f = {}) {
    f.Items = mine;
    return f;
  }
  static http::Request Press(const std::string& body) {
    http::Request r = http::Request::Make("POST", "/office/stock/writeoffs/new", body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    return r;
  }
  static std::vector<std::string> Names(const Shown& s) {
    std::vector<std::string> out;
    for (const auto& i : s.Items) out.push_back(i.Name.substr(0, i.Name.rfind(' ')));
    return out;
  }
  static std::vector<std::string> Pills(const Shown& s) {
    std::vector<std::string> out;
    for (const auto& k : s.Kinds) out.push_back(k.ID);
    return out;
  }
};

TEST_F(Window, SearchPillsAndTheWholeCount) {
  std::string pale = Add("Pale IPA", "draught", "л");
  Add("IPA Double", "packaged", "шт");
  Add("Лимон", "ingredient", "кг");

  http::Request all = Press("pick=0");
  Shown s = svc.ShelfFor(all, "Позиции", "Добавить отмеченные", Mine());
  // by name as a Russian reader orders it: Cyrillic before Latin
  EXPECT_EQ(Names(s), (std::vector<std::string>{"Лимон", "IPA Double", "Pale IPA"}));
  EXPECT_EQ(Pills(s), (std::vector<std::string>{"draught", "packaged", "ingredient"}));  // the table's order
  EXPECT_EQ(s.Whole, 3);
  EXPECT_EQ(s.Items[0].Balance, "0");
  EXPECT_EQ(s.Items[0].KindName(), "ингредиент");
  EXPECT_EQ(s.Items[1].Came, "");
  EXPECT_EQ(s.Items[1].CameCost, "");
  EXPECT_EQ(s.Title, "Позиции");
  EXPECT_EQ(s.Doing, "Добавить отмеченные");

  // balances and the last receipt, its day in Moscow time
  pool.Exec({}, "balance",
            "insert into stock.balances (item_id, quantity, worth, last_cost, last_receipt_at, last_receipt_cost)"
            " values ($1::uuid, 2.5, 250, 100, '2026-03-01 22:30+00', 100)",
            {pale});
  s = svc.ShelfFor(all, "", "", Mine({.Kinds = {"draught"}}));
  ASSERT_EQ(s.Items.size(), 1u);
  EXPECT_EQ(s.Items[0].Balance, "2,5");
  EXPECT_EQ(s.Items[0].Average, "100.00");
  EXPECT_EQ(s.Items[0].Worth, "250.00");
  EXPECT_EQ(s.Items[0].Came, "02.03.2026");
  EXPECT_EQ(s.Items[0].CameCost, "100.00");

  // names starting with the search first; the count stays the whole
  http::Request ipa = Press("q=ipa&do=find");
  s = svc.ShelfFor(ipa, "", "", Mine());
  EXPECT_EQ(Names(s), (std::vector<std::string>{"IPA Double", "Pale IPA"}));
  EXPECT_EQ(s.Whole, 3);
  EXPECT_EQ(s.Query, "ipa");

  // a fit taking only draught offers one pill; a posted pill it does not take is dropped
  http::Request foreign = Press("kind_to=ingredient");
  s = svc.ShelfFor(foreign, "", "", Mine({.Kinds = {"draught"}}));
  EXPECT_EQ(Pills(s), std::vector<std::string>{"draught"});
  EXPECT_EQ(s.Kind, "");
  EXPECT_EQ(Names(s), std::vector<std::string>{"Pale IPA"});

  // a pill and a search that find nothing: Nowhere only when no other kind has the search
  http::Request elsewhere = Press("kind=ingredient&q=ipa");
  s = svc.ShelfFor(elsewhere, "", "", Mine());
  EXPECT_FALSE(s.Found());
  EXPECT_FALSE(s.Nowhere);
  http::Request nowhere = Press("kind=ingredient&q=квас");
  s = svc.ShelfFor(nowhere, "", "", Mine());
  EXPECT_TRUE(s.Nowhere);

  // a tick hidden by the search travels as Away, and is ticked again when the search is cleared
  http::Request ticked = Press("q=ipa&take=" + mine[2] + "&take=" + pale);
  s = svc.ShelfFor(ticked, "", "", Mine());
  EXPECT_EQ(s.Away(), std::vector<std::string>{mine[2]});
  EXPECT_TRUE(s.Ticked(pale));
  http::Request cleared = Press("q=ipa&q_to=&take=" + mine[2]);
  s = svc.ShelfFor(cleared, "", "", Mine());
  EXPECT_EQ(s.Items.size(), 3u);
  EXPECT_TRUE(s.Away().empty());
}

TEST_F(Window, JoinedItemsAreFoundByTheirOldName) {
  std::string kept = Add("Сидр яблочный", "packaged", "шт");
  std::string old = Add("Сидр старый", "packaged", "шт");
  pool.Exec({}, "join", "insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid)", {old, kept});
  http::Request r = Press("q=старый");
  Shown s = svc.ShelfFor(r, "", "", Mine());
  EXPECT_EQ(Names(s), std::vector<std::string>{"Сидр яблочный"});
  EXPECT_EQ(s.Whole, 1);  // the joined one is not counted
  EXPECT_EQ(svc.Shelf({}, {.Query = "сидр", .Fit = Mine(), .Joined = true}).size(), 2u);
  // an empty item list takes nothing
  EXPECT_TRUE(svc.Shelf({}, {.Fit = {.Items = std::vector<std::string>{}}}).empty());
}

TEST_F(Window, ScannedCodesAndSuppliesNotKept) {
  std::string cider = Add("Сидр", "packaged", "шт");
  Add("Сидр грушевый", "packaged", "шт");
  pool.One({}, "codes", "select stock.put_barcodes($1::uuid, '4006381333931')::text", {cider});
  auto found = [&](const std::string& query) {
    std::vector<std::string> out;
    for (const auto& i : svc.Shelf({}, {.Query = query, .Fit = Mine()})) out.push_back(i.Name.substr(0, i.Name.rfind(' ')));
    return out;
  };
  const std::vector<std::string> one{"Сидр"};
  EXPECT_EQ(found("4006381333931"), one);
  EXPECT_EQ(found(" 04006381333931 "), one);
  EXPECT_EQ(found("0104006381333931215Ab3cD"), one);  // a can's mark
  EXPECT_TRUE(found("4006381333932").empty());         // a wrong check digit is no code
  pool.One({}, "codes", "select stock.put_barcodes($1::uuid, '')::text", {cider});
  EXPECT_TRUE(found("4006381333931").empty());  // a code removed by hand finds nothing

  // a supply the bar keeps no balance of is listed only when the field takes such supplies
  std::string soap = Add("Мыло", "supply", "шт"), bags = Add("Пакеты", "supply", "шт");
  pool.Exec({}, "not kept", "insert into stock.bar_items (item_id, stocked, article) values ($1::uuid, false, 'Хозтовары')",
            {soap});
  pool.Exec({}, "kept", "insert into stock.bar_items (item_id, stocked) values ($1::uuid, true)", {bags});
  auto supplies = [&](bool spent) {
    std::vector<std::string> out;
    for (const auto& i : svc.Shelf({}, {.Fit = Mine({.Kinds = {"supply"}, .Spent = spent})}))
      out.push_back(i.Name.substr(0, i.Name.rfind(' ')));
    return out;
  };
  EXPECT_EQ(supplies(false), std::vector<std::string>{"Пакеты"});
  EXPECT_EQ(supplies(true), (std::vector<std::string>{"Мыло", "Пакеты"}));
}

TEST(Fit, OfTheWordsOfAHintsRequest) {
  Fit f = FitOf(http::ParseQuery("kinds=draught&kinds=wine&kinds=&kinds=packaged&unit=%D0%BB&keeper=cellar&not=x&not=y&spent=1"));
  EXPECT_EQ(f.Kinds, (std::vector<std::string>{"draught", "packaged"}));
  EXPECT_EQ(f.Unit, "л");
  EXPECT_EQ(f.Keeper, "");
  EXPECT_EQ(f.Except, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(f.Spent);
  EXPECT_FALSE(f.Items);
  Fit none = FitOf(http::ParseQuery("unit=kg&keeper=kitchen&spent=true"));
  EXPECT_EQ(none.Unit, "");
  EXPECT_EQ(none.Keeper, "kitchen");
  EXPECT_FALSE(none.Spent);
}

}  // namespace
}  // namespace tarn::stock

namespace tarn::stock {
namespace {

// The stock window drawn by the paper package's "shelf" template with the frame's functions.
std::string Draw(const Shown& s) {
  templates::Set set("shelf");
  set.Funcs(pages::Funcs());
  set.Parse(*paper::ShelfBlock().FS, {paper::ShelfBlock().Name});
  return set.Execute("shelf", templates::Value(s));
}

void Has(const std::string& html, const std::vector<std::string>& parts, const std::vector<std::string>& not_ = {}) {
  for (const auto& p : parts) EXPECT_NE(html.find(p), std::string::npos) << p << "\n" << html;
  for (const auto& p : not_) EXPECT_EQ(html.find(p), std::string::npos) << p << "\n" << html;
}

TEST(ShelfTemplate, RowsTicksAndPills) {
  Shown s;
  s.Items = {{.ID = "a", .Name = "Сидр", .Unit = "шт", .Kind = "packaged", .Balance = "12", .Came = "02.03.2026", .CameCost = "100.00"},
             {.ID = "b", .Name = "Сироп", .Unit = "л", .Kind = "ingredient", .Balance = "0,5", .Came = "", .CameCost = "", .Out = true}};
  s.Kinds = {{"packaged", "фасованное"}, {"ingredient", "ингредиент"}};
  s.Kind = "packaged";
  s.Query = "си";
  s.Whole = 40;
  s.Title = "Что списать";
  s.Doing = "Добавить отмеченные";
  s.Pill = true;
  s.ticked = {"b", "far"};
  Has(Draw(s),
      {R"(<input type="search" name="q" value="си" placeholder="Название или первые буквы" aria-label="Найти позицию на складе")",
       R"(name="q_to" value="" formnovalidate aria-label="Очистить поиск")", "2 из 40",
       R"(name="do" value="find" formnovalidate data-shelf-find>Найти</button>)",
       R"(name="do" value="take" formnovalidate>Добавить отмеченные</button>)",
       R"(<input type="hidden" name="kind" value="packaged">)",
       R"(<div class="btn-group" role="group" aria-label="Какие позиции показывать">)",
       R"(name="kind_to" value="" formnovalidate aria-pressed="false">Всё</button>)",
       R"(name="kind_to" value="packaged" formnovalidate aria-pressed="true" autofocus>фасованное</button>)",
       "<caption>Что списать</caption>", "<th class=\"c-left num\" scope=\"col\">Осталось</th>",
       R"(<input type="checkbox" class="check" name="take" value="b" aria-label="Взять «Сироп»" checked>)",
       R"(<input type="checkbox" class="check" name="take" value="a" aria-label="Взять «Сидр»">)",
       R"(name="take_one" value="a" formnovalidate data-shelf-name>Сидр</button>)",
       R"(<div class="note">ингредиент · не в ассортименте</div>)", // balances of one window share their decimal places
       R"(12<span class="tail" aria-hidden="true">,0</span> шт)", R"(0<span class="kop">,5</span> л)",
       "02.03.2026 <span class=\"note\">по 100 ₽ за шт</span>",
       "не привозили", R"(<input type="hidden" name="take" value="far">)"},
      {"q_was", "type=\"radio\""});

  // a one-item window: a dot per row, the search it was drawn with, no hidden ticks, no pills
  s.One = true;
  s.Blind = true;
  s.Kinds.resize(1);
  s.Title.clear();
  Has(Draw(s),
      {R"(<input type="radio" class="radio" name="take" value="b" id="take-b" checked>)",
       R"(<label for="take-b" data-shelf-name>Сироп</label>)", R"(<input type="hidden" name="q_was" value="си">)",
       "<caption>Позиции склада</caption>"},
      {"take_one", "btn-group", "Осталось", "value=\"far\"", "фасованное</div>"});
}

TEST(ShelfTemplate, WhatAnEmptyWindowSays) {
  struct Case {
    Shown s;
    std::string says;
    bool create;
  };
  std::vector<Case> cases = {
      {{.Kind = "goods", .Query = "квас"}, "Среди отобранного ничего нет.", false},
      {{.Kind = "goods", .Query = "квас", .Nowhere = true}, "По «квас» ничего не нашлось.", true},
      {{.Query = "квас", .One = true}, "По «квас» ничего не нашлось.", false},
      {{.Query = "квас", .Stays = true}, "По «квас» ничего не нашлось.", false},
      {{.Narrowed = true}, "В ассортименте бара пока ничего нет: найдите позицию по названию.", false},
      {{.One = true, .Narrowed = true}, "В ассортименте бара подходящих позиций нет: найдите позицию по названию.", false},
      {{.One = true}, "Подходящих позиций на складе нет.", false},
      {{}, "Склад пуст.", false},
  };
  for (const auto& c : cases) {
    std::string html = Draw(c.s);
    EXPECT_NE(html.find(c.says), std::string::npos) << c.says << "\n" << html;
    EXPECT_EQ(html.find("Завести позицию") != std::string::npos, c.create) << c.says;
    EXPECT_EQ(html.find("Искать по всему складу") != std::string::npos, c.says == "Среди отобранного ничего нет.");
  }
}

}  // namespace
}  // namespace tarn::stock
