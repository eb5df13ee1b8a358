// The barcodes of an item that stand on other items too, as the item sheet prints them.
#include "platform/base/fail.h"
#include "stock/stock.h"

namespace tarn::stock {

std::vector<Shared> Service::SharedBarcodes(const db::Ctx& ctx, const std::string& item) {
  db::Rows r;
  try {
    // One row per code and other item, so that no array text needs reading.
    r = pool.Query(ctx, "list shared barcodes",
                   "select s.o::text, s.code, n.name"
                   "  from stock.shared_barcodes($1::uuid) with ordinality as s(code, items, o)"
                   " cross join lateral unnest(s.items) with ordinality as n(name, k)"
                   " order by s.o, n.k",
                   {item});
  } catch (...) {
    throw Error::Wrap("list shared barcodes");
  }
  std::vector<Shared> out;
  std::string at;
  for (std::size_t row = 0; row < r.size(); ++row) {
    if (out.empty() || r.At(row, 0) != at) {
      at = r.Text(row, 0);
      out.push_back({r.Text(row, 1), {}});
    }
    out.back().Items.push_back(r.Text(row, 2));
  }
  return out;
}

}  // namespace tarn::stock
