// The item sheet: the server side only shapes the sheet's fields into the arguments of the sheet
// functions (sql/10-sheet.sql), which hold every rule.
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "platform/pages/money.h"
#include "platform/pages/papers.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

// Turns an item sheet into positional text-or-null arguments and runs the stock functions with
// them. About::Sent lays the sheet out as eleven values in a fixed order, and SentOf gives eleven
// nulls when there is no sheet. The saving and checking calls then pick values by index, so the
// order in Sent and the indexes in those calls must change together. Null marks a part that was
// not given. Failures are rethrown through Error::Wrap with the name of the action.
db::Arg Given(bool given, const std::string& value) {
  if (!given) return std::nullopt;
  return value;
}

// Null means no sheet at all, while a sheet with an empty list still sends an array, so the two
// cases reach the function apart. The member pointer picks Cards or Variants.
db::Arg Names(const stock::About* about, const std::vector<std::string> About::*list) {
  if (!about) return std::nullopt;
  return db::ArrayLiteral(about->*list);
}

// The eight sheet values and the three of the supply part; all null without a sheet.
db::Args SentOf(const stock::About* about) {
  // Callers index up to s[10] without looking at the size, so this count has to match what Sent
  // returns.
  if (!about) return db::Args(11);
  return about->Sent();
}

// CheckSheet uses it for the item id too: an empty text would fail the cast to uuid, null does
// not.
db::Arg Stamp(const std::string& stamp) {
  if (stamp.empty()) return std::nullopt;
  return stamp;
}

}  // namespace

db::Args About::Sent() const {
  // Indexes 0 to 7. Sort and Barcodes go as null unless Sorted or Coded is set; with the flag set,
  // an empty text goes as it is.
  db::Args a = {Producer, Description, pages::Number(Volume), Keeper, Given(Sorted, Sort), Paint, Picture,
                Given(Coded, Barcodes)};
  if (Supplied) {
    // The flag turns over here: Spent set becomes p_stocked false.
    a.push_back(Spent ? "false" : "true");
    a.push_back(Article);
    // An unset Articles goes as null, an empty one as an empty array.
    a.push_back(Articles ? db::Arg(db::ArrayLiteral(*Articles)) : std::nullopt);
  } else {
    // Three nulls keep s[8] to s[10] valid for a sheet without a supply part.
    a.insert(a.end(), 3, std::nullopt);
  }
  return a;
}

std::string Service::AddItem(const db::Ctx& ctx, const std::string& name, const std::string& unit,
                             const std::string& kind, const stock::About* about) {
  db::Args s = SentOf(about);
  try {
    return pool.One(ctx, "add stock item",
                    "select stock.add_item(p_name => $1, p_unit => $2, p_kind => $3, p_producer => $4,"
                    " p_description => $5, p_volume => $6, p_keeper => $7, p_sort => $8, p_paint => $9,"
                    " p_picture => $10, p_barcodes => $11, p_stocked => $12::boolean, p_article => $13,"
                    " p_articles => $14::text[])::text",
                    {name, unit, kind, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10]});
  } catch (...) {
    throw Error::Wrap("add stock item " + Quote(name));
  }
}

void Service::SaveItem(const db::Ctx& ctx, const std::string& stamp, const std::string& item, const std::string& name,
                       const std::string& unit, const std::string& kind, const stock::About* about) {
  db::Args s = SentOf(about);
  try {
    // Barcodes, s[7], sit between the cards and the variants because the placeholders are numbered
    // in that order; the supply values follow as $16 to $18.
    pool.Exec(ctx, "save stock item",
              "select stock.save_item(p_item_id => $1::uuid, p_name => $2, p_unit => $3, p_kind => $4,"
              " p_producer => $5, p_description => $6, p_volume => $7, p_keeper => $8, p_sort => $9,"
              " p_paint => $10, p_picture => $11, p_stamp => $12, p_cards => $13::text[], p_barcodes => $14,"
              " p_variants => $15::text[], p_stocked => $16::boolean, p_article => $17, p_articles => $18::text[])",
              {item, name, unit, kind, s[0], s[1], s[2], s[3], s[4], s[5], s[6], Stamp(stamp), Names(about, &About::Cards),
               s[7], Names(about, &About::Variants), s[8], s[9], s[10]});
  } catch (...) {
    throw Error::Wrap("save stock item");
  }
}

// Producer, description and keeper are not sent, so they play no part in this check. An empty item
// stands for one not yet added.
void Service::CheckSheet(const db::Ctx& ctx, const std::string& item, const std::string& name, const std::string& unit,
                         const std::string& kind, const stock::About& about) {
  db::Args s = about.Sent();
  try {
    pool.Exec(ctx, "check stock sheet",
              "select stock.check_sheet(p_item_id => $1::uuid, p_name => $2, p_unit => $3, p_kind => $4,"
              " p_volume => $5, p_sort => $6, p_paint => $7, p_picture => $8, p_cards => $9::text[],"
              " p_barcodes => $10, p_variants => $11::text[], p_stocked => $12::boolean, p_article => $13,"
              " p_articles => $14::text[])",
              {Stamp(item), name, unit, kind, s[2], s[4], s[5], s[6], Names(&about, &About::Cards), s[7],
               Names(&about, &About::Variants), s[8], s[9], s[10]});
  } catch (...) {
    throw Error::Wrap("check stock sheet");
  }
}

void Service::Unchanged(const db::Ctx& ctx, const std::string& stamp, const std::string& item) {
  // Without a stamp there is nothing to compare, so the call passes without a query.
  if (stamp.empty()) return;
  try {
    pool.Exec(ctx, "check stock sheet stamp", "select platform.check_stamp($1, stock.item_stamp($2::uuid), null)",
              {stamp, item});
  } catch (...) {
    throw Error::Wrap("check stock sheet stamp");
  }
}

std::string Service::ItemStamp(const db::Ctx& ctx, const std::string& item) {
  try {
    return pool.One(ctx, "stock item stamp", "select stock.item_stamp($1::uuid)", {item});
  } catch (...) {
    throw Error::Wrap("stock item stamp");
  }
}

// Only the two lists and the supply values s[8] to s[10] are sent; anything else filled in on the
// sheet is dropped here.
void Service::SaveBarItem(const db::Ctx& ctx, const std::string& stamp, const std::string& item,
                          const stock::About& about) {
  db::Args s = about.Sent();
  try {
    pool.Exec(ctx, "save the bar's part of stock item",
              "select stock.save_bar_item(p_item_id => $1::uuid, p_stamp => $2, p_cards => $3::text[],"
              " p_variants => $4::text[], p_stocked => $5::boolean, p_article => $6, p_articles => $7::text[])",
              {item, Stamp(stamp), Names(&about, &About::Cards), Names(&about, &About::Variants), s[8], s[9], s[10]});
  } catch (...) {
    throw Error::Wrap("save the bar's part of stock item");
  }
}

std::int64_t Service::PutOnSorts(const db::Ctx& ctx, const std::map<std::string, std::string>& sorts) {
  std::vector<std::string> items, keys;
  for (const auto& [item, sort] : sorts) {
    // A pair with a malformed key is dropped whole, which keeps both arrays the same length:
    // items[i] belongs to keys[i].
    if (!pages::Key(item) || !pages::Key(sort)) continue;
    items.push_back(item);
    keys.push_back(sort);
  }
  if (items.empty()) return 0;
  try {
    // The stoll stays inside the try, so an unreadable count is wrapped like a failed query.
    return std::stoll(pool.One(ctx, "put stock items on sorts", "select stock.put_on_sorts($1::uuid[], $2::uuid[])::text",
                               {db::ArrayLiteral(items), db::ArrayLiteral(keys)}));
  } catch (...) {
    throw Error::Wrap("put stock items on sorts");
  }
}

std::vector<std::string> Service::Producers(const db::Ctx& ctx) {
  try {
    // The Russian collation sorts Ё next to Е; by code point it would come before А.
    db::Rows r = pool.Query(ctx, "list producers",
                            "select distinct producer collate \"ru-RU-x-icu\" from stock.items"
                            " where kind = 'goods' and producer <> '' order by 1");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back(r.Text(i, 0));
    return out;
  } catch (...) {
    throw Error::Wrap("list producers");
  }
}

}  // namespace tarn::stock
