// The address of the list of rests, its tabs and headings, and the facets over beer faces.
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "stock/stocklist.h"

namespace tarn::stocklist {
namespace {

// One row of the table: a raw query and what narrowing it must give. The address and the pick are
// checked apart, since they may differ: kind=packaged&sort=style keeps sort=style in the address,
// while the pick asks the store for order by name and the rows are put in order later.
struct Normal {
  std::string query;
  // With false the sort choices go: kind=draught&producer=Victory loses its producer and the
  // address is not a beer one, though near and sort=until stay.
  bool sorts;
  std::string address;
  std::string kind, keeper, sort;
  // `desc` is the direction given to the store, so it stays false when the address has dir=desc
  // for a style order, which the store does not do.
  bool desc, beer;
};

// Parses a query as a request would and fills `pick` on the way. The values need a name of their
// own because narrowed() rewrites them in place.
Address At(const std::string& query, stock::Pick& pick, bool sorts = true) {
  http::Values q = http::ParseQuery(query);
  return narrowed(q, pick, sorts);
}

TEST(Address, Normalised) {
  const Normal cases[] = {
      {"", true, "/office/stock?sort=name", "", "", "name", false, false},
      {"kind=unsorted", true, "/office/stock?loose=1&sort=name", "unsorted", "", "name", false, true},
      {"kind=wine&keeper=bar", true, "/office/stock?keeper=bar&sort=name", "", "bar", "name", false, false},
      {"kind=draught&keeper=kitchen", true, "/office/stock?kind=draught&sort=name", "draught", "", "name", false, true},
      {"kind=prep&keeper=cellar", true, "/office/stock?kind=prep&sort=name", "prep", "", "name", false, false},
      {"kind=prep&keeper=kitchen", true, "/office/stock?keeper=kitchen&kind=prep&sort=name", "prep", "kitchen", "name",
       false, false},
      {"kind=goods&producer=Victory", true, "/office/stock?kind=goods&sort=name", "goods", "", "name", false, false},
      {"kind=draught&producer=Victory&near=yes", false, "/office/stock?kind=draught&near=1&sort=name", "draught", "",
       "name", false, false},
      {"kind=draught&loose=on&near=1", true, "/office/stock?kind=draught&loose=1&sort=name", "unsorted", "", "name",
       false, true},
      {"kind=prep&loose=1", true, "/office/stock?kind=prep&sort=name", "prep", "", "name", false, false},
      {"kind=draught&style=IPA+-+New&family=IPA", true, "/office/stock?kind=draught&sort=name&style=IPA+-+New",
       "draught", "", "name", false, true},
      {"sort=until", true, "/office/stock?sort=name", "", "", "name", false, false},
      {"kind=goods&sort=producer", true, "/office/stock?kind=goods&sort=name", "goods", "", "name", false, false},
      {"sort=worth&dir=desc", true, "/office/stock?dir=desc&sort=worth", "", "", "worth", true, false},
      {"kind=packaged&sort=style&dir=desc", true, "/office/stock?dir=desc&kind=packaged&sort=style", "packaged", "",
       "name", false, true},
      {"kind=packaged&sort=until", false, "/office/stock?kind=packaged&sort=until", "packaged", "", "name", false, false},
      {"q=ipa&q=stout&open=style&find=new&put=x&all=yes&low=on", true, "/office/stock?all=1&low=1&q=ipa&sort=name", "",
       "", "name", false, false},
  };
  for (const Normal& c : cases) {
    // A new pick for each case, so that nothing set by one query can pass for the result of the
    // next.
    stock::Pick pick;
    Address a = At(c.query, pick, c.sorts);
    EXPECT_EQ(a.Href(), c.address) << c.query;
    EXPECT_EQ(pick.Kind, c.kind) << c.query;
    EXPECT_EQ(pick.Keeper, c.keeper) << c.query;
    EXPECT_EQ(pick.Sort, c.sort) << c.query;
    EXPECT_EQ(pick.Desc, c.desc) << c.query;
    EXPECT_EQ(a.beer, c.beer) << c.query;
    // Both hold for every query in the table, so no address can switch them off.
    EXPECT_TRUE(pick.Assortment && pick.Fit.Spent) << c.query;
  }
  stock::Pick pick;
  // Checks the rewriting of the values themselves: keeper goes on a beer tab, all=yes becomes
  // all=1 and the default sort is written in. Unlike Href(), which leaves find out, the values
  // keep it.
  http::Values raw = http::ParseQuery("kind=draught&keeper=bar&q=%D0%BF%D0%B8%D0%B2%D0%BE&all=yes&find=x");
  narrowed(raw, pick, true);
  EXPECT_EQ(http::Encode(raw), "all=1&find=x&kind=draught&q=%D0%BF%D0%B8%D0%B2%D0%BE&sort=name");
  EXPECT_EQ(pick.Query, "пиво");
  EXPECT_TRUE(pick.All);
}

TEST(Address, TabsAndHeadings) {
  stock::Pick pick;
  Address a = At("kind=draught&producer=Victory&near=1&keeper=bar&sort=balance", pick);
  std::vector<lists::Choice> t = tabs(a);
  ASSERT_EQ(t.size(), 7u);
  std::string names;
  // A star follows the lit tab, so one string checks names, order and the choice together.
  for (const auto& c : t) names += c.Name + (c.On ? "*" : "") + " ";
  EXPECT_EQ(names, "Всё Разливное* Фасованное Товар Заготовка Ингредиент Расходник ");
  // between the beer tabs the beer choices travel; to any other they go
  EXPECT_EQ(t[2].Href, "/office/stock?kind=packaged&near=1&producer=Victory&sort=balance");
  // Leaving the beer tabs drops producer and near along with the kind; only the order by balance
  // travels on.
  EXPECT_EQ(t[0].Href, "/office/stock?sort=balance");
  EXPECT_EQ(t[4].Href, "/office/stock?kind=prep&sort=balance");

  // With loose=1 and no kind the first tab is lit. The loose choice travels to a beer tab and is
  // dropped on the way to goods.
  Address loose = At("loose=1&sort=worth&dir=desc", pick);
  EXPECT_EQ(tabs(loose)[1].Href, "/office/stock?dir=desc&kind=draught&loose=1&sort=worth");
  EXPECT_EQ(tabs(loose)[3].Href, "/office/stock?dir=desc&kind=goods&sort=worth");
  EXPECT_TRUE(tabs(loose)[0].On);

  // The flags decide which columns come: these give eight, the set below only two. In the string ^
  // and v mark the lit column with its direction, and # marks a column of numbers.
  std::vector<lists::Column> h = headings(a, false, true, true, true);
  std::string cols;
  for (const auto& c : h) cols += c.Key + (c.On ? (c.Desc ? "v" : "^") : "") + (c.Num ? "#" : "") + " ";
  EXPECT_EQ(cols, "name producer sort style until balance^# average# worth# ");
  // Balance is lit ascending, so its own link turns the order to desc. Average is not lit and
  // still opens with dir=desc, as a number column does, while producer, a text column, opens
  // ascending with no dir at all.
  EXPECT_EQ(h[5].Href, "/office/stock?dir=desc&kind=draught&near=1&producer=Victory&sort=balance");
  EXPECT_EQ(h[6].Href, "/office/stock?dir=desc&kind=draught&near=1&producer=Victory&sort=average");
  EXPECT_EQ(h[1].Href, "/office/stock?kind=draught&near=1&producer=Victory&sort=producer");
  std::vector<lists::Column> plain = headings(At("", pick), true, false, false, false);
  ASSERT_EQ(plain.size(), 2u);
  // Name and link are joined so that one comparison also shows the link is empty: this column
  // cannot be sorted by.
  EXPECT_EQ(plain[1].Name + plain[1].Href, "Тип");
  for (const auto& c : headings(a, false, true, true, true)) EXPECT_EQ(c.Href.find("open="), std::string::npos);
}

TEST(Address, Words) {
  EXPECT_EQ(pill("разливное"), "Разливное");
  // Letters here take two bytes in UTF-8, and ё lies outside the а-я run, so neither byte-wise
  // upper-casing nor a plain range shift would do.
  EXPECT_EQ(pill("ёлка"), "Ёлка");
  EXPECT_EQ(pill(""), "");
  EXPECT_EQ(among({}), "");
  EXPECT_EQ(among({"A"}), "«A»");
  EXPECT_EQ(among({"A", "B"}), "«A» и «B»");
  EXPECT_EQ(among({"A", "B", "C"}), "«A», «B» и «C»");
  // Folding lowers the case in both alphabets, drops both kinds of quotes and leaves single spaces
  // between words. The row search folds the query and the row text alike, so a name in quotes is
  // found without them.
  EXPECT_EQ(folded("  «Пивоварня»   \"Victory\"\tIPA "), "пивоварня victory ipa");
  // Fields come out sorted by name, the first of a repeated name wins (draught, not goods) and the
  // part after # is left out.
  std::vector<Field> f = fields("/office/stock?sort=name&kind=draught&kind=goods&open=style#x");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], (Field{"kind", "draught"}));
  EXPECT_EQ(f[1], (Field{"open", "style"}));
  EXPECT_EQ(f[2], (Field{"sort", "name"}));
  // A broken percent escape gives no fields at all rather than a failure.
  EXPECT_TRUE(fields("/office/stock?a=%zz").empty());
  EXPECT_TRUE(fields("/office/stock").empty());
}

db::Pool& Pool() { return dbtest::SharedPool({stock::Area(), Area()}); }

// A row with its name as the ID. With neither producer nor style it gets no face, which is how row
// f below stands for an item without a sort.
Line Beer(const std::string& name, const std::string& producer, const std::string& style) {
  Line l;
  l.Item.ID = name;
  l.Item.Name = name;
  if (!producer.empty() || !style.empty()) l.Stood = Face{"k-" + name, name, producer, style};
  return l;
}

// Six rows behind all the counts below: two IPA styles, one Stout, two Lagers and one row with no
// face. It is built anew for each check because faceted() removes the rows that do not fit from
// the vector it is given.
std::vector<Line> Shelf() {
  return {Beer("a", "Victory", "IPA - American"), Beer("b", "Victory", "IPA - Imperial / Double New England / Hazy"),
          Beer("c", "Зябликово", "Stout - Imperial"), Beer("d", "Зябликово", "Lager"), Beer("e", "Bakunin", "Lager"),
          Beer("f", "", "")};
}

// Writes a facet as its chosen value, its total and then each entry with its count, with a star on
// the lit ones.
std::string Entries(const Facet& f) {
  std::string out = f.Value + " " + std::to_string(f.Total) + ":";
  for (const auto& e : f.Items) out += " " + e.Lead + e.Name + "=" + std::to_string(e.Count) + (e.On ? "*" : "");
  return out;
}

TEST(Facets, CountEachOtherAndBuildTheStyleTree) {
  stock::Pick pick;
  db::Ctx ctx;
  std::vector<Line> rows = Shelf();
  std::vector<Facet> f = faceted(ctx, Pool(), At("kind=draught", pick), rows);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(rows.size(), 6u);
  // Cyrillic before Latin; the faceless row counts in both totals but adds no entry
  EXPECT_EQ(Entries(f[0]), "Все 6: Зябликово=2 Bakunin=1 Victory=2");
  // IPA has two styles, so a family entry counting 1+1=2 leads them. Lager and Stout have one
  // style each and stand without a family entry.
  EXPECT_EQ(Entries(f[1]), "Все 6: все IPA=2 IPA - American=1 IPA - Imperial / Double New England / Hazy=1 Lager=2 "
                           "Stout - Imperial=1");
  EXPECT_EQ(f[1].Items[0].Class(), "family");
  EXPECT_EQ(f[1].Items[1].Class(), "kin");
  EXPECT_EQ(f[1].Items[3].Class(), "");
  EXPECT_EQ(f[1].Items[3].Href, "/office/stock?kind=draught&sort=name&style=Lager");
  EXPECT_EQ(f[1].Items[0].Href, "/office/stock?family=IPA&kind=draught&sort=name");
  EXPECT_EQ(f[0].Off, "/office/stock?kind=draught&sort=name");

  // a producer changes the style counts, not the producer counts
  rows = Shelf();
  // Each facet is counted under the other's choice but not its own: producers still add up to
  // 2+1+2 and the faceless row, 6, while styles see only Victory's two rows.
  f = faceted(ctx, Pool(), At("kind=draught&producer=Victory", pick), rows);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(Entries(f[0]), "Victory 6: Зябликово=2 Bakunin=1 Victory=2*");
  EXPECT_EQ(Entries(f[1]), "Все 2: все IPA=2 IPA - American=1 IPA - Imperial / Double New England / Hazy=1");
  EXPECT_TRUE(f[0].Picked);

  // a family with one style shows that style whole, lit by the family
  rows = Shelf();
  // Only row c is left. The style facet ignores its own choice and still totals 6, and the star
  // falls on the single Stout style because no family entry exists to carry it.
  f = faceted(ctx, Pool(), At("kind=draught&family=Stout", pick), rows);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(Entries(f[0]), "Все 1: Зябликово=1");
  EXPECT_EQ(Entries(f[1]), "все Stout 6: все IPA=2 IPA - American=1 IPA - Imperial / Double New England / Hazy=1 "
                           "Lager=2 Stout - Imperial=1*");
  EXPECT_EQ(f[1].Off, "/office/stock?kind=draught&sort=name");

  // a chosen producer without rows stays lit with 0; so does a chosen family with no styles
  rows = Shelf();
  // Rows must meet both choices, so none stay. Styles are counted under Bakunin alone, which
  // leaves its one Lager; producers are counted under Porter, which has no rows.
  f = faceted(ctx, Pool(), At("kind=draught&family=Porter&producer=Bakunin", pick), rows);
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(Entries(f[0]), "Bakunin 0: Bakunin=0*");
  EXPECT_EQ(Entries(f[1]), "все Porter 1: Lager=1 все Porter=0*");
}

TEST(Facets, SearchInsideALongOne) {
  stock::Pick pick;
  Address a = At("kind=draught&producer=x", pick);
  Facet f{"style", "Стиль"};
  // Four families with two entries each, and the one added after the loop, make nine: one more
  // than the eight that get no search box.
  for (std::string fam : {"IPA", "Lager", "Porter", "Stout"}) {
    f.Items.push_back({fam, "все ", "#", 1, false, "family", fam});
    f.Items.push_back({"One", fam + " - ", "#", 1, false, "kin", fam});
  }
  f.Items.push_back({"Imperial / Double New England / Hazy", "IPA - ", "#", 1, false, "kin", "IPA"});
  // The quotes are folded away and "new" matches only the Hazy style. Its family entry comes along
  // as its heading, while "IPA - One" does not.
  searched(f, a, "style", "«new»");
  EXPECT_TRUE(f.Search && f.Open);
  // The box shows the text as it was typed, not as it was folded.
  EXPECT_EQ(f.Find, "«new»");
  ASSERT_EQ(f.Items.size(), 2u);
  EXPECT_EQ(f.Items[0].Name + "|" + f.Items[1].Name, "IPA|Imperial / Double New England / Hazy");
  // What the search must carry along to keep the page as it is: the address's own choices and the
  // name of the open facet, without the old search text.
  EXPECT_EQ(f.Kept, (std::vector<Field>{{"kind", "draught"}, {"open", "style"}, {"producer", "x"}, {"sort", "name"}}));

  // eight entries have no search box, whatever the address asks
  Facet small{"producer", "Производитель"};
  // P1 would match one entry, yet all eight must stay.
  for (int i = 0; i < 8; ++i) small.Items.push_back({"P" + std::to_string(i), "", "#", 1});
  searched(small, a, "producer", "P1");
  EXPECT_FALSE(small.Search || small.Open);
  EXPECT_EQ(small.Items.size(), 8u);
}

TEST(Sql, OrderedAndWords) {
  auto one = [](const std::string& sql) { return Pool().One({}, "test", sql); };
  // The IDs differ in the last digit only, so an order can be read as a string of five digits.
  const std::string ids = "array['00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-000000000002',"
                          " '00000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-000000000004',"
                          " '00000000-0000-4000-8000-000000000005']::uuid[]";
  // rows without the first key last both ways; the second key always ascends; ties keep their place
  const std::string first = "array['Stout', '', 'IPA', 'Stout', 'Пиво']", second = "array['b', 'z', '', 'a', 'x']";
  auto order = [&](bool desc) {
    return one("select string_agg(right(x::text, 1), '' order by o) from unnest(stocklist.ordered(" + ids + ", " + first +
               ", " + second + ", " + (desc ? "true" : "false") + ")) with ordinality as t(x, o)");
  };
  // Пиво (5) comes before IPA (3) as Cyrillic goes first, then the two Stouts by second key, a (4)
  // before b (1), then the empty first key (2). Descending, the Stouts lead but are still 4 before
  // 1, and 2 is still last.
  EXPECT_EQ(order(false), "53412");
  EXPECT_EQ(order(true), "41352");
  // Empty input must give an empty array: cardinality of a null would be null, not 0.
  EXPECT_EQ(one("select cardinality(stocklist.ordered('{}', '{}', '{}'))::text"), "0");
  // Blank words and repeats go, and Cyrillic sorts before Latin.
  EXPECT_EQ(one("select array_to_string(stocklist.words(array['Lager', ' ', 'Лагер', 'Lager', '', 'Ale']), '|')"),
            "Лагер|Ale|Lager");
  EXPECT_EQ(one("select cardinality(stocklist.words(array[' ']))::text"), "0");
}

}  // namespace
}  // namespace tarn::stocklist
