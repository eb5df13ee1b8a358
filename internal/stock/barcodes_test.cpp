// Barcodes in their one form, the GTIN of 14 digits: typed, scanned, learned from deliveries,
// forgotten with a note, and shared between items.
#include "stock/stocktest.h"

namespace tarn::stock {
namespace {

using Barcodes = Stock;

const std::string checkDigit = " ошибка: последняя цифра не сходится с остальными — проверьте цифры.";
const std::string notOne = "» — не штрихкод: в штрихкоде 8, 12, 13 или 14 цифр.";

TEST_F(Barcodes, RealAndBrokenCodes) {
  struct Case {
    std::string typed;
    std::string gtin;   // "" for none
    std::string shown;  // how the label prints the GTIN
    std::string wrong;  // "" when it is a barcode
  };
  const std::string mark =
      "0104607004650017215Qb,<oВЦдZ\x1d"
      "91EE06\x1d"
      "92abcd";
  const std::string longText = "4607004650017 пиво светлое нефильтрованное 0,5";
  const Case cases[] = {
      {"4607004650017", "04607004650017", "4607004650017", ""},
      {"04607004650017", "04607004650017", "4607004650017", ""},
      {"\t 4607004650017 \r\n", "04607004650017", "4607004650017", ""},
      {"46070 04650017", "04607004650017", "4607004650017", ""},
      {"73513537", "00000073513537", "73513537", ""},
      {"036000291452", "00036000291452", "0036000291452", ""},
      {"14607004650014", "14607004650014", "14607004650014", ""},
      // a Chestny ZNAK mark carries the GTIN after 01; the serial is typed in Russian letters
      {mark, "04607004650017", "4607004650017", ""},
      {"(01)04607004650017215Qb,<oВЦдZ", "04607004650017", "4607004650017", ""},
      {"04607004650017215Qb,<oВЦдZ", "", "", "«04607004650017215Qb,<oВЦдZ" + notOne},
      {"4607004650016", "", "", "В штрихкоде 4607004650016" + checkDigit},
      {"14607004650015", "", "", "В штрихкоде 14607004650015" + checkDigit},
      {"0104607004650016215Qb", "", "", "В штрихкоде 0104607004650016215Qb" + checkDigit},
      {"12345", "", "", "«12345" + notOne},
      {"пиво", "", "", "«пиво" + notOne},
      // whitespace goes before the first 40 characters (not bytes) are quoted
      {longText, "", "", "«4607004650017пивосветлоенефильтрованное0" + notOne},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    db::Rows r = pool.Query(ctx, "codes",
                            "select coalesce(stock.gtin($1), ''), coalesce(stock.barcode_shown(stock.gtin($1)), ''),"
                            "       coalesce(stock.barcode_wrong($1), '')",
                            {c.typed});
    EXPECT_EQ(r.Text(0, 0), c.gtin);
    EXPECT_EQ(r.Text(0, 1), c.shown);
    EXPECT_EQ(r.Text(0, 2), c.wrong);
  }
  EXPECT_EQ(One("select coalesce(stock.gtin(null), 'null')"), "null");
  EXPECT_EQ(One("select stock.gtin_fits('4607004650017')::text"), "false");  // 13 digits are no GTIN-14 yet
}

TEST_F(Barcodes, TheFieldOfTheSheet) {
  struct Case {
    std::string field, wrong;
  };
  const Case cases[] = {
      {"", ""},
      {"73513537\n\n  4607004650017  \n", ""},
      {"4607004650017\n04607004650017", "Штрихкод 4607004650017 у позиции уже есть: сотрите повтор."},
      {"73513537 4607004650017 00000073513537 04607004650017", "Штрихкод 73513537 у позиции уже есть: сотрите повтор."},
      // the first piece that is no barcode, before any repeat
      {"4607004650017 4607004650017 4607004650016 пиво", "В штрихкоде 4607004650016" + checkDigit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(One("select coalesce(stock.barcodes_wrong($1), '')", {c.field}), c.wrong);
  }
  EXPECT_EQ(One("select string_agg(at || ':' || typed || ':' || coalesce(code, '-'), ' ' order by at)"
                "  from stock.typed_barcodes($1)",
                {" 73513537\r\n12345\u00a04607004650017 "}),
            "1:73513537:00000073513537 2:12345:- 3:4607004650017:04607004650017");
}

TEST_F(Barcodes, TypedLearnedForgottenAndShared) {
  std::string cola = Add("Кола", "goods", "шт");
  std::string other = Add("Кола другая", "goods", "шт");
  std::string prep = Add("Соус", "prep", "л");
  auto codes = [&](const std::string& item) {
    return One(
        "select coalesce(string_agg(code || case when removed_at is null then '' else ' removed' end"
        "                          || case when exists (select 1 from stock.bar_barcodes t where t.barcode_id = b.id)"
        "                                  then ' learned' else '' end, ', ' order by code), '')"
        "  from stock.barcodes b where item_id = $1::uuid",
        {item});
  };
  auto put = [&](const std::string& item, const std::string& field) {
    One("select stock.put_barcodes($1::uuid, $2)::text", {item, field});
  };
  auto learn = [&](const std::string& item, const std::string& typed, const std::string& note) {
    return One("select stock.learn_barcodes($1::uuid, $2::text[], $3::uuid)::text", {item, typed, note});
  };
  auto forget = [&](const std::string& note) { return One("select stock.forget_barcodes($1::uuid)::text", {note}); };
  auto carrying = [&](const std::string& typed) {
    return One(
        "select coalesce(string_agg(code || ':' || cardinality(items), ' '), '') from stock.carrying($1::text[])",
        {typed});
  };
  std::string n1 = Key(), n2 = Key();

  put(cola, "4607004650017\n73513537");
  EXPECT_EQ(codes(cola), "00000073513537, 04607004650017");
  // removed by hand: a delivery does not bring it back; a supplier's own code is no barcode
  put(cola, "73513537");
  EXPECT_EQ(learn(cola, "{0104607004650017215Qb,4670001234566,supplier-17}", n1), "1");
  EXPECT_EQ(codes(cola), "00000073513537, 04607004650017 removed, 04670001234566 learned");
  // a code standing on another item is not learned; a prep learns nothing
  EXPECT_EQ(learn(other, "{4670001234566,4601234567893}", n2), "1");
  EXPECT_EQ(codes(other), "04601234567893 learned");
  EXPECT_EQ(learn(prep, "{2900000000001}", n1), "0");
  put(prep, "2900000000001");
  EXPECT_EQ(codes(prep), "");

  // typed by hand, a code may stand on two items, and the sheet says so
  put(other, "4601234567893 4670001234566");
  EXPECT_EQ(codes(other), "04601234567893 learned, 04670001234566");
  auto shared = svc.SharedBarcodes(ctx, cola);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].Code, "4670001234566");
  EXPECT_EQ(shared[0].Items, std::vector<std::string>{NameOf(other)});
  EXPECT_TRUE(svc.SharedBarcodes(ctx, prep).empty());
  EXPECT_EQ(carrying("{73513537,4670001234566,4607004650017,пиво}"), "04670001234566:2 00000073513537:1");

  // a note returned to draft forgets only the standing codes it taught
  put(cola, "73513537 4607004650017");
  EXPECT_EQ(codes(cola), "00000073513537, 04607004650017, 04670001234566 removed learned");
  EXPECT_EQ(forget(n1), "{}");
  EXPECT_EQ(codes(cola), "00000073513537, 04607004650017, 04670001234566 removed learned");
  // typed again it stands, with no memory of the delivery
  put(cola, "73513537 4607004650017 4670001234566");
  EXPECT_EQ(codes(cola), "00000073513537, 04607004650017, 04670001234566");
  EXPECT_EQ(forget(n2), "{" + other + "}");
  EXPECT_EQ(codes(other), "04670001234566");
}

// In a bar of a network the codes of the network's directory are mended only in the network
// office, and "Не то" pairs are written only there.
TEST(BarcodesOfANetwork, StayWithTheBar) {
  auto pool = db::Pool::Open(dbtest::MigratedDatabase({Area()}));
  auto one = [&](const std::string& sql, const db::Args& args = {}) { return pool->One({}, "test", sql, args); };
  one("select platform.guard_network_table('stock.barcodes'::regclass, 'table', '')::text");
  one("select platform.guard_network_table('stock.not_twins'::regclass, 'office', '')::text");
  std::string a = one(
      "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), 'Квас', 'шт', 'goods', 'bar')"
      " returning id::text");
  std::string b = one(
      "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), 'Морс', 'шт', 'goods', 'bar')"
      " returning id::text");
  std::string note = one("select gen_random_uuid()::text");
  one("select stock.learn_barcodes($1::uuid, '{4607004650017,73513537}', $2::uuid)::text", {a, note});
  one("insert into platform.network_rows (relation, key) select 'stock.barcodes'::regclass, array[id::text]"
      "  from stock.barcodes where code = '04607004650017' returning 1");
  one("insert into platform.network (batch) values (1) returning 1");

  auto refused = [&](const std::string& sql, const db::Args& args) {
    try {
      one(sql, args);
    } catch (const std::exception& e) {
      auto d = db::DbErrorOf(e);
      return d ? d->Message : std::string(e.what());
    }
    return std::string();
  };
  const std::string network = "Это справочник сети: его правят в офисе сети.";
  EXPECT_EQ(refused("select stock.put_barcodes($1::uuid, '73513537')::text", {a}), network);
  EXPECT_EQ(refused("select stock.not_alike($1::uuid, $2::uuid)::text", {a, b}), network);
  // the bar's own new code goes, and the note forgets only what is the bar's
  EXPECT_EQ(refused("select stock.put_barcodes($1::uuid, '4607004650017 73513537 4670001234566')::text", {a}), "");
  EXPECT_EQ(one("select stock.forget_barcodes($1::uuid)::text", {note}), "{" + a + "}");
  EXPECT_EQ(one("select string_agg(code, ' ' order by code) from stock.barcodes where item_id = $1::uuid", {a}),
            "04607004650017 04670001234566");
}

}  // namespace
}  // namespace tarn::stock
