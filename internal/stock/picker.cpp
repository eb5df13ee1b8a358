// Items by their keys, and the one-item fields of a paper with the window of the field whose
// magnifier was pressed.
#include "platform/base/fail.h"
#include "platform/db/mark.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"
#include "platform/paper/paper.h"
#include "stock/picked.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

std::string Trimmed(std::string_view s) {
  const char* blank = " \t\r\n";
  std::size_t from = s.find_first_not_of(blank);
  if (from == std::string_view::npos) return "";
  return std::string(s.substr(from, s.find_last_not_of(blank) - from + 1));
}

}  // namespace

std::map<std::string, Item> Service::ByKeys(const db::Ctx& ctx, const std::vector<std::string>& keys) {
  std::map<std::string, stock::Item> out;
  if (keys.empty()) return out;
  try {
    db::Rows r = pool.Query(ctx, "stock by keys",
                            "select i.id::text, i.name, i.unit, i.kind, platform.number(coalesce(b.quantity, 0)::numeric(20,6)),"
                            "       i.keeper, coalesce(not bi.stocked, false)"
                            "  from stock.items i"
                            "  left join stock.balances b on b.item_id = i.id"
                            "  left join stock.bar_items bi on bi.item_id = i.id"
                            " where i.id = any ($1::uuid[])",
                            {db::ArrayLiteral(keys)});
    for (std::size_t row = 0; row < r.size(); ++row) {
      stock::Item i = inside::Head(r, row);
      i.About.Keeper = r.Text(row, 5);
      i.About.Spent = r.At(row, 6) == "t";
      out.emplace(i.ID, std::move(i));
    }
  } catch (...) {
    throw Error::Wrap("stock by keys");
  }
  return out;
}

Picker Service::PickerOn(http::Request& press, int n, const LineFit& fit) {
  Picker p;
  paper::Asked asked = paper::Ask(press);
  auto within = [n](int line) { return line >= 0 && line < n; };
  std::vector<std::string> ids = paper::Named(press, "item_id"), names = paper::Named(press, "item_name");
  for (int i = 0; i < n; ++i) {
    stock::Item line;
    line.ID = paper::At(ids, i);
    line.Name = Trimmed(paper::At(names, i));
    p.Fields.push_back(std::move(line));
  }
  p.Fits.resize(n);
  if (int closed = paper::Closed(press); within(closed)) p.Back = closed;

  // a take: the dotted item goes into the asked line whatever its name field says
  std::string dot = press.FormValue("take");
  int taken = -1;
  bool took = paper::Took(press);
  if ((took || paper::EnterOnDot(press)) && !dot.empty() && within(asked.Row)) {
    p.Focus = asked.Row;
    p.Fields[asked.Row] = stock::Item();
    p.Fields[asked.Row].ID = dot;
    taken = asked.Row;
  } else if (took && asked.Row >= 0) {
    pages::Says(press, "Отметьте позицию кружком — тогда «Выбрать» её возьмёт.");
  } else if (within(asked.Focus)) {
    p.Focus = asked.Focus;
  }

  std::vector<std::string> keys;
  for (const auto& f : p.Fields)
    if (pages::Key(f.ID)) keys.push_back(f.ID);
  std::map<std::string, stock::Item> found = ByKeys(press, keys);
  // a name retyped over a hidden key is a new search, never the old item: a misspelt name must
  // not carry a whole delivery to a wrong item
  for (int i = 0; i < n; ++i) {
    stock::Item& line = p.Fields[i];
    auto hit = found.find(line.ID);
    if (hit != found.end() && (i == taken || Trimmed(hit->second.Name) == line.Name)) {
      line = hit->second;
    } else {
      line.ID.clear();
    }
  }
  for (int i = 0; i < n; ++i) {
    p.Fits[i] = fit(i, p.Fields);
    if (!p.Fields[i].ID.empty() && !p.Fits[i].takes(p.Fields[i])) p.Fields[i].ID.clear();
  }

  if (within(asked.Row) && taken < 0) {
    const stock::Item& line = p.Fields[asked.Row];
    if (paper::Opening(press)) {
      if (!line.ID.empty()) press.Form().Set("take", line.ID);
      else paper::Seed(press);
    }
    p.Shelf = ShelfFor(press, "", "Выбрать", p.Fits[asked.Row]);
    // a lone result is taken by "Выбрать" without a click
    if (p.Shelf.Items.size() == 1 && !p.Shelf.Ticked(p.Shelf.Items.front().ID)) p.Shelf.ticked = {p.Shelf.Items.front().ID};
    p.Shelf.One = true;
    if (press.Form().Has("kind_to")) p.Shelf.Pill = true;
    else p.Shelf.Seek = true;
    p.At = asked.Row;
  }
  return p;
}

}  // namespace tarn::stock
