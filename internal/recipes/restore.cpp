// The drawn lines of a sheet, and returning an earlier composition into it: a composition saved by
// mistake is not erased, an earlier one is laid again as a new one of its own day.
#include "platform/base/fail.h"
#include "platform/pages/money.h"
#include "recipes/inside.h"

namespace tarn::recipes {

// Draws the rows a sheet shows for a hand. recipes.sheet merges the typed arrays with what is
// saved for the line, the loop turns each record into a Row, and Total is worked out separately
// from the same hand.
std::pair<std::vector<Row>, recipes::Total> Service::Sheet(const db::Ctx& ctx, const std::string& line, const Hand& hand) {
  return WithContext("tech card sheet", [&] {
    db::Args args = SheetArgs(line, hand);
    // This has to land on $10, after the nine arguments of the line and its arrays; a null start
    // falls back to now().
    args.push_back(hand.Starts());
    // The loop reads these columns by position, so a new one belongs at the end or every later
    // index shifts. NaN marks a figure that could not be read. Shares are rounded row by row:
    // wholes of 30 and 10 give 75 and 25, but three equal ones give 33 each and add up to 99.
    auto r = pool.Query(
        ctx, "tech card sheet",
        std::string("select s.place, coalesce(s.stock_item_id::text, ''), coalesce(s.name, ''), coalesce(s.unit, ''),"
                    "       coalesce(platform.number(s.gross), ''), coalesce(platform.number(s.net), ''),"
                    "       coalesce(platform.number(s.output), ''), coalesce(s.gross = 'NaN', false),"
                    "       coalesce(s.net = 'NaN', false), coalesce(s.output = 'NaN', false), coalesce(s.cost::text, ''),"
                    "       coalesce(round(stock.average_cost(s.stock_item_id), 2)::text, ''),"
                    "       case when sum(s.whole) over () > 0 then round(coalesce(s.whole, 0) * 100 / sum(s.whole) over ())::text"
                    "            else '' end,"
                    "       s.saved, coalesce(platform.number(s.saved_gross), ''), coalesce(platform.number(s.saved_net), ''),"
                    "       coalesce(platform.number(s.saved_output), ''), coalesce(l.kind = 'prep', false)"
                    "  from recipes.sheet(") + kSheet + ", coalesce(recipes.start_of($10), now())) s"
                    "  left join stock.list_items() l on l.id = s.stock_item_id"
                    " order by s.place",
        args);
    std::vector<Row> rows;
    for (std::size_t i = 0; i < r.size(); ++i) {
      Row row;
      row.place = std::stoi(r.Text(i, 0));
      row.ItemID = r.Text(i, 1);
      row.Name = r.Text(i, 2);
      row.Unit = r.Text(i, 3);
      row.Small = Small(row.Unit);
      // Output is weighed in grams even for a piece item; only litres give millilitres.
      row.OutUnit = row.ItemID.empty() ? "" : row.Unit == "л" ? "мл" : "г";
      row.Gross = r.Text(i, 4);
      row.Net = r.Text(i, 5);
      row.Output = r.Text(i, 6);
      row.Cost = r.Text(i, 10);
      row.Price = row.ItemID.empty() ? "" : r.Text(i, 11);
      row.Share = r.Text(i, 12);
      row.Prep = r.At(i, 17) == "t";
      // Places count from 1 while Lines counts from 0; the bounds keep a place outside the typed
      // lines from indexing past them.
      if (hand.Held && row.place >= 1 && row.place <= static_cast<int>(hand.Lines.size())) {
        // what could not be read is shown as typed, so the person sees what to mend
        const paper::Line& typed = hand.Lines[static_cast<std::size_t>(row.place - 1)];
        if (r.At(i, 7) == "t") row.Gross = typed.Number(0);
        if (r.At(i, 8) == "t") row.Net = typed.Number(1);
        if (r.At(i, 9) == "t") row.Output = typed.Number(2);
        if (row.ItemID.empty()) row.Name = typed.Name;
      }
      // Runs after the typed text is put back, because it compares with what the row finally
      // shows. An empty Was means the figure equals the saved one or nothing was saved there:
      // saved 50 against shown 20 gives "50".
      if (r.At(i, 13) == "t") {
        auto differs = [](const std::string& saved, const std::string& shown) { return saved != shown ? saved : std::string(); };
        row.WasGross = differs(r.Text(i, 14), row.Gross);
        row.WasNet = differs(r.Text(i, 15), row.Net);
        row.WasOutput = differs(r.Text(i, 16), row.Output);
      }
      rows.push_back(std::move(row));
    }
    return std::make_pair(std::move(rows), Total(ctx, line, hand));
  });
}

// Looks the id up only in the history of the door's own line, so a composition of another line is
// not found. The id is compared as text, so a malformed one such as "x" matches nothing instead of
// failing a uuid cast.
std::optional<Past> Service::restorable(const db::Ctx& ctx, const std::string& id, const Door& door) {
  if (id.empty()) return std::nullopt;
  return WithContext("composition to restore", [&]() -> std::optional<Past> {
    auto r = pool.Query(ctx, "composition to restore",
                        "select h.id::text, coalesce(h.day, ''), coalesce(h.at, ''), coalesce(h.last, ''),"
                        "       coalesce(h.until, ''), h.ahead, h.current, h.first, coalesce(platform.number(h.batch), ''),"
                        "       h.print"
                        "  from recipes.history($1::uuid) h where h.id::text = $2",
                        {door.Line, id});
    // Columns 5 and 6 are ahead and current: only a composition already replaced can be returned.
    if (r.empty() || r.At(0, 5) == "t" || r.At(0, 6) == "t") return std::nullopt;
    Past p;
    p.ID = r.Text(0, 0);
    p.From = r.Text(0, 1);
    p.FromAt = r.Text(0, 2);
    p.Last = r.Text(0, 3);
    p.LastAt = r.Text(0, 4);
    p.First = r.At(0, 7) == "t";
    p.Print = r.Text(0, 9);
    if (door.Prep) p.Output = r.Text(0, 8);
    return p;
  });
}

// Reads a composition as lines in place order, with gross, net, output and unit as numbers 0 to 3;
// restored and retouched both rely on that order.
std::vector<paper::Line> Service::held(const db::Ctx& ctx, const std::string& id) {
  return WithContext("composition to restore", [&] {
    auto r = pool.Query(ctx, "composition to restore",
                        "select l.stock_item_id::text, coalesce(platform.number(l.gross), ''),"
                        "       coalesce(platform.number(l.net), ''), coalesce(platform.number(l.output), ''), l.unit"
                        "  from recipes.lines_of($1::uuid) l order by l.place",
                        {id});
    std::vector<paper::Line> lines;
    for (std::size_t i = 0; i < r.size(); ++i)
      lines.push_back(paper::Line{"", r.Text(i, 0), "", {r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4)}});
    return lines;
  });
}

// Fills a hand as if the form had posted the old composition: each figure goes in twice, as typed
// and as its "was" value, with the unit last.
Hand Service::restored(const db::Ctx& ctx, const Past& past, const Door& door) {
  Hand hand;
  hand.Held = true;
  hand.Restore = past.ID;
  if (door.Prep) hand.Batch = pages::Number(past.Output);
  for (const auto& l : held(ctx, past.ID)) {
    std::string gross = pages::Number(l.Number(0)), net = pages::Number(l.Number(1)), output = pages::Number(l.Number(2));
    hand.Lines.push_back(paper::Line{"", l.Key, "", {gross, net, output, gross, net, output, l.Number(3)}});
  }
  return hand;
}

// Compares the drawn rows with the stored composition line by line, as text and in order, so
// swapping two different rows counts as a change too.
bool Service::retouched(const db::Ctx& ctx, const Past& past, const std::vector<Row>& rows, const std::string& batch,
                        const Door& door) {
  auto lines = held(ctx, past.ID);
  if (door.Prep && batch != past.Output) return true;
  std::size_t at = 0;
  for (const auto& row : rows) {
    // A wholly blank row is skipped without using up a stored line, so the form's empty last row
    // is no change. A row with figures but no item is still compared and differs.
    if (row.ItemID.empty() && row.Gross.empty() && row.Net.empty() && row.Output.empty()) continue;
    if (at >= lines.size()) return true;
    const auto& l = lines[at++];
    if (row.ItemID != l.Key || row.Gross != l.Number(0) || row.Net != l.Number(1) || row.Output != l.Number(2)) return true;
  }
  // Stored lines left over mean rows were removed: no rows against one line gives 0 < 1, so true.
  return at < lines.size();
}

std::pair<std::optional<Past>, bool> Service::returning(const db::Ctx& ctx, const std::string& id,
                                                        const std::vector<Row>& rows, const Door& door,
                                                        const std::string& batch) {
  auto past = restorable(ctx, id, door);
  if (!past) return {std::nullopt, false};
  return {past, retouched(ctx, *past, rows, batch, door)};
}

// Checks the returned composition a hand claims and words it for the answer. It goes before the
// save, which reads hand.Restore, and fills the caller's total.
void Service::named(const db::Ctx& ctx, Hand& hand, recipes::Total& total, const Door& door) {
  std::string id = std::move(hand.Restore);
  // Cleared at once, so an id that fails the check below is not saved as the source; a moved-from
  // string is not guaranteed to be empty.
  hand.Restore.clear();
  if (id.empty()) return;
  auto [rows, drawn] = Sheet(ctx, door.Line, hand);
  auto [past, changed] = returning(ctx, id, rows, door, drawn.Batch);
  if (!past) return;
  hand.Restore = past->ID;
  total.Restored = past->Span() + (changed ? " с правками" : "");
}

}  // namespace tarn::recipes
