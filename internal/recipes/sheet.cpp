// Reading a typed sheet from its form, turning it into SQL arrays, and placing the refusals of
// its save on the lines and fields they concern.
#include <charconv>

#include "platform/base/fail.h"
#include "platform/db/mark.h"
#include "platform/pages/money.h"
#include "platform/pages/papers.h"
#include "recipes/inside.h"

namespace tarn::recipes {

// The order is a contract: the parser takes the first three as the typed weights, and the SQL
// arrays follow the item keys in this same sequence. Moving a name shifts every argument after it.
const std::vector<std::string>& figures() {
  static const std::vector<std::string> f = {"gross", "net", "output", "gross_was", "net_was", "output_was", "unit_was"};
  return f;
}

namespace {
std::string Clean(std::string_view typed) { return pages::Number(paper::detail::Trim(typed)); }

}  // namespace

// Lines come from the shared paper parser first; the raw columns are then read again to recover
// trailing rows it dropped. Numbers are cleaned only after that, so recovered rows get the same
// treatment.
Hand Typed(http::Request& press) {
  Hand hand;
  hand.Lines = paper::Typed(press, figures());
  const http::Values& form = press.Form();

  // Rows dropped from the end as blank still count when a weight was typed in them: a number in a
  // line without an item must reach the checks, not vanish.
  std::vector<std::vector<std::string>> columns;
  for (const auto& f : figures()) columns.push_back(form.All(f));
  auto ids = form.All("line_id");
  int removed = paper::Removed(press);
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
    // The removed row is skipped so that a weight typed in it cannot bring it back, and so that
    // indexes past the end of the parsed lines point at the rows that follow them.
    if (i == removed) continue;
    std::vector<std::string> numbers;
    for (const auto& c : columns) numbers.push_back(paper::At(c, i));
    rows.push_back(std::move(numbers));
  }
  // The end moves to the last row with a gross, net or output. The unit is not looked at, since a
  // blank row carries one too. With one parsed line and a weight in the third row, the end becomes
  // 3 and the blank second row is kept, which preserves line numbers.
  std::size_t last = hand.Lines.size();
  for (std::size_t i = hand.Lines.size(); i < rows.size(); ++i)
    for (int w = 0; w < 3; ++w)
      if (!paper::detail::Trim(rows[i][w]).empty()) last = i + 1;
  for (std::size_t i = hand.Lines.size(); i < last; ++i) hand.Lines.push_back(paper::Line{"", "", "", rows[i]});

  for (auto& line : hand.Lines)
    for (auto& n : line.Numbers) n = Clean(n);
  hand.Stamp = form.Get("stamp");
  hand.Against = form.Get("against");
  hand.Restore = form.Get("restore");
  hand.When = form.Get("when");
  hand.Day = paper::detail::Trim(form.Get("day"));
  hand.Tomorrow = form.Get("tomorrow");
  if (form.Has("batch")) hand.Batch = Clean(form.Get("batch"));
  hand.Held = true;
  return hand;
}

// Gives eight arrays of equal length, the item keys and then one per figure, so that one index
// means one line in all of them. An empty sheet gives "{}" and not null.
db::Args columns(const std::vector<paper::Line>& lines) {
  std::string items = "{";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) items += ',';
    // a key that is not one reaches the database as nothing chosen, never as a cast failure
    items += pages::Key(lines[i].Key) ? lines[i].Key : "NULL";
  }
  db::Args args = {items + "}"};
  for (std::size_t f = 0; f < figures().size(); ++f) {
    std::vector<std::string> column;
    for (const auto& l : lines) column.push_back(l.Number(f));
    args.push_back(db::ArrayLiteral(column));
  }
  return args;
}

// Both branches yield nine arguments, the line and eight arrays, so the same SQL fits either way.
// Nulls mean that no sheet was typed, which is different from a typed sheet with no lines. The 8
// must stay one more than the number of figures.
db::Args SheetArgs(const std::string& line, const Hand& hand) {
  db::Args args = {line};
  if (!hand.Held) {
    args.insert(args.end(), 8, std::nullopt);
    return args;
  }
  for (auto& c : columns(hand.Lines)) args.push_back(c);
  return args;
}

bool Spots::At(int row, const std::string& field) const {
  for (const auto& s : List)
    if (s.At(row, field)) return true;
  return false;
}

bool Spots::Line(int row) const {
  if (row < 0) return false;
  for (const auto& s : List)
    if (s.Row == row) return true;
  return false;
}

// True just for the first spot in the list, whereas At accepts any of them.
bool Spots::Told(int row, const std::string& field) const { return !List.empty() && List.front().At(row, field); }

// Picks words of the form line_4_net out of the error's detail, in their order and with repeats
// kept. Other words are skipped without failing, and an error that is not from the database gives
// an empty list.
std::vector<Spot> RefusedLines(const std::exception& e) {
  std::vector<Spot> out;
  const db::Error* d = db::DbErrorOf(e);
  if (!d) return out;
  std::string_view detail = d->Detail;
  while (!detail.empty()) {
    std::size_t start = detail.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    detail.remove_prefix(start);
    std::size_t end = detail.find_first_of(" \t\r\n");
    std::string_view word = detail.substr(0, end);
    detail.remove_prefix(end == std::string_view::npos ? detail.size() : end);
    if (!word.starts_with("line_")) continue;
    word.remove_prefix(5);
    int n = 0;
    auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
    // The number must be positive, fit an int and be followed by an underscore, so line_0_gross,
    // line_x_net and a bare line_4 are passed over. The end is tested before the character is
    // read, which keeps the read inside the word.
    if (ec != std::errc() || p == word.data() || n <= 0 || p == word.data() + word.size() || *p != '_') continue;
    std::string_view field = word.substr(static_cast<std::size_t>(p - word.data()) + 1);
    if (field.empty()) continue;
    out.push_back({n, std::string(field)});
  }
  return out;
}

// The words day, batch and began count only when they are the whole detail; otherwise the first
// line word gives the place. Row 0 means the refusal belongs to no row, and a detail such as stale
// leaves the result empty.
Refusal Refused(const std::exception& e) {
  const db::Error* d = db::DbErrorOf(e);
  if (!d) return {};
  if (d->Detail == "day" || d->Detail == "batch") return {0, d->Detail, false};
  if (d->Detail == "began") return {0, "", true};
  auto lines = RefusedLines(e);
  if (lines.empty()) return {};
  return {lines.front().Row, lines.front().Field, false};
}

std::string below(int others) {
  if (others <= 0) return "";
  if (others == 1) return " Ещё одна строка с ошибкой ниже.";
  // The last two digits are needed because 11 to 14 break the rule of the last digit: 21 takes
  // "строка" and 22 "строки", but 11, 12 and 111 take "строк".
  int tens = others % 100, ones = others % 10;
  const char* word = "строк";
  if (ones == 1 && tens != 11) word = "строка";
  else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) word = "строки";
  return " Ещё " + std::to_string(others) + " " + word + " с ошибкой ниже.";
}

std::string Service::Stamp(const db::Ctx& ctx, const std::string& line) {
  return WithContext("tech card stamp",
                     [&] { return pool.One(ctx, "tech card stamp", "select recipes.stamp($1::uuid)", {line}); });
}

std::vector<fault> Service::faults(const db::Ctx& ctx, const std::string& line, const std::vector<int>& kept,
                                   const Hand& hand) {
  return WithContext("wrong lines of a tech card", [&] {
    // Works on a copy marked as held; without the mark the arrays would be bound as nulls and the
    // typed lines would not be checked.
    Hand typed = hand;
    typed.Held = true;
    auto rows = pool.Query(ctx, "wrong lines of a tech card",
                           std::string("select f.place, f.field, f.message from recipes.faults(") + kSheet + ") f",
                           SheetArgs(line, typed));
    std::vector<fault> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      int p = std::stoi(rows.Text(i, 0));
      // Places count from 1 within the sent lines, and kept turns them into drawn rows: place 2
      // with kept {3, 7} is row 7. A place outside kept has no row to show its fault on and is
      // left out.
      if (p < 1 || p > static_cast<int>(kept.size())) continue;
      out.push_back({{kept[p - 1], rows.Text(i, 1)}, rows.Text(i, 2)});
    }
    return out;
  });
}

}  // namespace tarn::recipes
