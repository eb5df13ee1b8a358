// The menu's writes of prices: own positions made, prices set, stock items priced into the menu
// measure by measure or a whole card at once, lines taken off. Each signed twin passes the
// person's signature through menu.writer, which refuses a blank one.
#include "menu/menu.h"
#include "platform/base/fail.h"
#include "platform/db/mark.h"

namespace tarn::menu {

namespace {

// Turns each price write into one SQL call on a menu function and rethrows a failure with a short
// description of the operation. The file-local helpers build the statement and its arguments; the
// paired public methods differ in whether an author is passed, which decides if the signature goes
// through menu.writer or is bound as a null text. Amounts, moments and ids travel as text and are
// cast or read in SQL, so the rules about them are answered by the database. Optional fields that
// are blank become null on the way, while other text is passed on untrimmed.
db::Arg blankNull(const std::string& s) {
  if (s.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return s;
}

// A typed price as the database reads it: blank is null, a text that is not a number or over
// the limit is refused.
const char* const price = "menu.typed_amount($%d)";

// Fills the placeholder number into a pattern: price with 2 gives menu.typed_amount($2). The
// pattern is itself the format string, so it must hold exactly one %d, and the result is cut at
// 255 characters.
std::string sql(const char* pattern, int n) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, n);
  return buf;
}

std::string one(db::Pool& pool, const db::Ctx& ctx, const std::string& what, const std::string& q,
                const db::Args& args) {
  try {
    return pool.One(ctx, "menu operation", q, args);
  } catch (...) {
    // Wrap gets only the text, so it is called inside the handler, while the caught exception is
    // still the current one.
    throw Error::Wrap(what);
  }
}

// The choice rests on an author being given, not on its content: a blank one still reaches
// menu.writer and is refused there. With 6 the signed form becomes menu.writer($6), the unsigned
// $6::text.
std::string by(bool signed_) { return signed_ ? "menu.writer($%d)" : "$%d::text"; }

std::string addProduct(db::Pool& pool, const db::Ctx& ctx, const std::string& name, const std::string& amount,
                       const std::string& group, const std::optional<Look>& look, const db::Arg& author) {
  db::Arg paint, picture;
  // Without a look both stay null but are still bound, which keeps the author at $6.
  if (look) paint = look->Paint, picture = look->Picture;
  return one(pool, ctx, "add product \"" + name + "\"",
             "select menu.add_product($1, " + sql(price, 2) + ", $3::uuid, $4, $5, " +
                 sql(by(author.has_value()).c_str(), 6) + ")::text",
             {name, blankNull(amount), blankNull(group), paint, picture, author});
}

// The stamp comes early in the parameters but is bound as $4, null when blank. startsAt is passed
// as typed, even empty, because pricing.moment_at reads it.
void setPrice(db::Pool& pool, const db::Ctx& ctx, const std::string& stamp, const std::string& line,
              const std::string& amount, const std::string& startsAt, const db::Arg& author) {
  one(pool, ctx, "menu operation",
      "select menu.set_price($1::uuid, " + sql(price, 2) + ", pricing.moment_at($3), $4, " +
          sql(by(author.has_value()).c_str(), 5) + ")::text",
      {line, blankNull(amount), startsAt, blankNull(stamp), author});
}

}  // namespace

std::string Service::AddProduct(const db::Ctx& ctx, const std::string& name, const std::string& amount,
                                const std::string& group, const std::optional<Look>& look) {
  return addProduct(pool, ctx, name, amount, group, look, std::nullopt);
}

std::string Service::AddProductBy(const db::Ctx& ctx, const std::string& name, const std::string& amount,
                                  const std::string& group, const std::string& author, const std::optional<Look>& look) {
  return addProduct(pool, ctx, name, amount, group, look, author);
}

void Service::SetPrice(const db::Ctx& ctx, const std::string& stamp, const std::string& line, const std::string& amount,
                       const std::string& startsAt) {
  setPrice(pool, ctx, stamp, line, amount, startsAt, std::nullopt);
}

void Service::SetPriceBy(const db::Ctx& ctx, const std::string& stamp, const std::string& line,
                         const std::string& amount, const std::string& startsAt, const std::string& author) {
  setPrice(pool, ctx, stamp, line, amount, startsAt, author);
}

// A blank amount becomes null, which takes the item off sale instead of pricing it. The coalesce
// gives the caller an empty string when the function returns no line.
std::string Service::PriceStockItem(const db::Ctx& ctx, const std::string& item, const std::string& measure,
                                    const std::string& amount, const std::string& group, const std::string& startsAt) {
  return one(pool, ctx, "menu operation",
             "select coalesce(menu.price_stock_item($1::uuid, $2::uuid, " + sql(price, 3) +
                 ", $4::uuid, pricing.moment_at($5))::text, '')",
             {item, blankNull(measure), blankNull(amount), blankNull(group), startsAt});
}

// The whole card goes in one statement, so a refused row leaves the others unwritten too.
// measures, prices and shown match by position; an absent shown is bound as null, which differs
// from an empty array.
Saved Service::PriceStockItemAllBy(const db::Ctx& ctx, const std::string& stamp, const std::string& item,
                                   const std::vector<std::string>& measures, const std::vector<std::string>& prices,
                                   const std::optional<std::vector<std::string>>& shown, const std::string& group,
                                   const std::string& startsAt, const std::string& author) {
  // An empty measure key is the piece of a bottle or goods; the array carries it as null.
  std::string keys = "{";
  // Keys a, blank, b give {a,NULL,b}; uuid text needs no quotes inside an array literal.
  for (std::size_t i = 0; i < measures.size(); ++i)
    keys += (i ? "," : "") + (blankNull(measures[i]) ? measures[i] : std::string("NULL"));
  keys += "}";
  db::Rows rows;
  try {
    rows = pool.Query(ctx, "menu operation",
                      "select s.put::text, s.taken_off::text, s.moved::text "
                      "  from menu.price_stock_item_all($1::uuid, $2::uuid[], $3::text[], $4::text[], $5::uuid, "
                      "                                 pricing.moment_at($6), $7, menu.writer($8)) s",
                      {item, keys, db::ArrayLiteral(prices), shown ? db::Arg(db::ArrayLiteral(*shown)) : db::Arg(),
                       blankNull(group), startsAt, blankNull(stamp), author});
  } catch (...) {
    throw Error::Wrap("menu operation");
  }
  return {std::stoi(rows.Text(0, 0)), std::stoi(rows.Text(0, 1)), rows.At(0, 2) == "true"};
}

// The nulls stand where PriceStockItem passes its amount and moment, so taking off runs through
// the same database function as pricing.
void Service::UnsellBy(const db::Ctx& ctx, const std::string& item, const std::string& measure,
                       const std::string& group, const std::string& author) {
  one(pool, ctx, "menu operation",
      "select menu.price_stock_item($1::uuid, $2::uuid, null, $3::uuid, null, menu.writer($4))::text",
      {item, blankNull(measure), blankNull(group), author});
}

void Service::ArchiveBy(const db::Ctx& ctx, const std::string& line, const std::string& item, bool takenOff,
                        const std::string& author) {
  one(pool, ctx, "menu operation",
      "select menu.archive($1::uuid, $2::uuid, $3::boolean, menu.writer($4), null, 'office')::text",
      {blankNull(line), blankNull(item), takenOff ? "true" : "false", author});
}

}  // namespace tarn::menu
