// The sort slips of draught glasses: what a glass's slip says and how it lies on the tape.
#include "platform/base/fail.h"
#include "tickets/tickets.h"

namespace tarn::tickets {

// Turns a waiting sort slip into a printable sheet. SortSlip reads the glass's words from the
// database and hands them with the bill's head to LayGlass, which sets the table and hall above
// the name, volume and details. The split of the head's table comes from tableWords in slips.cpp,
// so service and sort slips name a table alike.
std::pair<std::string, std::string> tableWords(const std::string& table);

printer::Sheet LayGlass(const printer::Device& d, const Head& head, const GlassWords& words) {
  constexpr printer::Look Large = printer::Bold | printer::Tall | printer::Wide, Tall = printer::Bold | printer::Tall;
  printer::Sheet s(d);
  auto [table, hall] = tableWords(head.Table);
  // A head without a table still needs a title, so the bill's number stands in: 17 gives "Счёт №
  // 17".
  s.Center(Large, table.empty() ? "Счёт № " + std::to_string(head.Number) : table);
  if (!hall.empty()) s.Center(printer::Bold, hall);
  s.Rule();
  s.Pair(Tall, words.Name, words.Volume);
  for (const std::string* w : {&words.Producer, &words.Style, &words.Strength})
    if (!w->empty()) s.Left(printer::Plain, 0, *w);
  s.Rule();
  return s;
}

std::optional<printer::Sheet> Service::SortSlip(const db::Ctx& ctx, const std::string& slip, const Head& head,
                                                const printer::Device& d) {
  db::Rows r;
  try {
    r = pool.Query(ctx, "glass paper", "select name, volume, producer, style, strength from tickets.glass_paper($1::uuid)",
                   {slip});
  } catch (...) {
    throw Error::Wrap("read the sort slip");
  }
  // No row is an answer and not a failure: PrintSlips drops such a slip and goes on with the run.
  if (r.empty()) return std::nullopt;
  return LayGlass(d, head, {r.Text(0, 0), r.Text(0, 1), r.Text(0, 2), r.Text(0, 3), r.Text(0, 4)});
}

}  // namespace tarn::tickets
