// Tile looks, stored pictures and the bar's assortment as the shelf reads narrow to it.
#include <algorithm>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/pages/papers.h"
#include "stock/picked.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

// Turns pairs of hex digits into bytes: "4a" gives 4 << 4 | 10 = 74. Setting bit 0x20 lowers a
// letter, so both cases read alike. Digits are not checked and an odd last one is ignored, so the
// input must be whole hex pairs, as encode(body, 'hex') gives.
std::string Unhex(std::string_view hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = char(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  return out;
}

}  // namespace

// The body travels as hex text and is decoded in the statement, so zero bytes in it survive.
// Returns the key that Picture() reads it back by.
std::string Service::PutPicture(const db::Ctx& ctx, const std::string& body, const std::string& type) {
  try {
    return pool.One(ctx, "put a picture", "select stock.put_picture(decode($1, 'hex'), $2)::text", {Hex(body), type});
  } catch (...) {
    throw Error::Wrap("put a picture");
  }
}

Stored Service::Picture(const db::Ctx& ctx, const std::string& key) {
  // Text that is no key would fail the uuid cast, so it gets the same empty answer as a key with
  // no picture.
  if (!pages::Key(key)) return {};
  db::Rows r = pool.Query(ctx, "picture",
                          "select encode(body, 'hex'), type, (extract(epoch from put_at) * 1000000)::bigint::text"
                          "  from stock.picture($1::uuid)",
                          {key});
  if (r.empty()) return {};
  // Whole microseconds are the precision Postgres stores, so the time comes back exactly.
  return {Unhex(r.At(0, 0)), r.Text(0, 1),
          std::chrono::system_clock::time_point(std::chrono::microseconds(std::stoll(r.Text(0, 2))))};
}

// Nulls become empty strings. An item without a row in the result is absent from the map, so look
// it up with find or count.
std::map<std::string, Look> Service::Looks(const db::Ctx& ctx) {
  try {
    db::Rows r = pool.Query(ctx, "list looks",
                            "select item_id::text, coalesce(paint, ''), coalesce(picture_id::text, ''),"
                            "       coalesce(sort_id::text, '') from stock.looks()");
    std::map<std::string, Look> out;
    for (std::size_t row = 0; row < r.size(); ++row) out[r.Text(row, 0)] = {r.Text(row, 1), r.Text(row, 2), r.Text(row, 3)};
    return out;
  } catch (...) {
    throw Error::Wrap("list looks");
  }
}

// Only stores the function; it is called when Holding() or a read narrowed to the assortment needs
// the list.
void Service::Hold(std::function<std::vector<std::string>(const db::Ctx&)> dishes) { held = std::move(dishes); }

Service& Service::Common() {
  common = true;
  return *this;
}

// A copy that has already asked for the dishes and answers from that list, so several reads for
// one page ask once and agree with each other. The list is never refreshed, so the copy should not
// outlive the page.
Service Service::Holding(const db::Ctx& ctx) const {
  if (!held || common) return *this;
  std::vector<std::string> list;
  try {
    list = held(ctx);
  } catch (...) {
    throw Error::Wrap("positions the dishes hold");
  }
  Service once = *this;
  once.held = [list = std::move(list)](const db::Ctx&) { return list; };
  return once;
}

void Service::Forget(const db::Ctx& ctx, const std::vector<std::string>& items) {
  try {
    // One bad key would fail the cast of the whole array, hence Keys first.
    pool.Query(ctx, "forget positions", "select stock.forget($1::uuid[])", {inside::ArrayOf(inside::Keys(items))});
  } catch (...) {
    throw Error::Wrap("forget positions");
  }
}

std::vector<std::string> Service::Taken(const db::Ctx& ctx, std::chrono::system_clock::time_point since) {
  // Sent as a whole number of microseconds and added to the epoch in SQL, which keeps time zones
  // and date formats out of it.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since.time_since_epoch()).count();
  try {
    db::Rows r = pool.Query(ctx, "positions taken",
                            "select id::text from stock.taken(timestamptz 'epoch' + $1::bigint * interval '1 microsecond') id",
                            {std::to_string(micros)});
    std::vector<std::string> out;
    for (std::size_t row = 0; row < r.size(); ++row) out.push_back(r.Text(row, 0));
    return out;
  } catch (...) {
    throw Error::Wrap("positions taken");
  }
}

Scope Service::scope(const db::Ctx& ctx, const Pick& pick) const {
  // An empty scope neither narrows nor marks, and the dishes are not asked.
  if (!pick.Assortment || common) return {};
  std::vector<std::string> list;
  if (held) {
    try {
      list = held(ctx);
    } catch (...) {
      throw Error::Wrap("positions the dishes hold");
    }
  }
  // a typed word or code, all items, or named items search past the assortment, marking what lies outside
  bool widened = pick.Query.find_first_not_of(" \t\r\n") != std::string::npos || pick.All || pick.Items || pick.Fit.Items;
  // No list to narrow by, but the dishes still go along to mark what lies outside. An engaged but
  // empty Items widens too; a query of blanks does not.
  if (widened) return {std::nullopt, list};
  // Even an empty list narrows here: it means no dish holds anything, unlike nullopt.
  return {list, list};
}

}  // namespace tarn::stock
