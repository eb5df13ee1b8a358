/*
 * Turns amounts held as text into what a page shows: grouped thousands, a true minus, a decimal
 * comma, and kopecks in a tag of their own. Number takes those marks off again, so raw and already
 * formatted amounts are both accepted. Text that is no number passes through, escaped where HTML
 * is returned. Places measures the longest fraction in a column, and Figure pads an amount to a
 * given width with zeros hidden from screen readers. MoneyFuncs offers all this to templates.
 */
#include "platform/pages/money.h"

#include <algorithm>

#include "platform/base/fail.h"

namespace tarn::pages {
namespace {

constexpr std::string_view kNbsp = "\xC2\xA0";
constexpr std::string_view kMinus = "\xE2\x88\x92";
constexpr size_t npos = std::string_view::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), IsDigit); }

struct Signed {
  std::string_view sign, rest;
};

// Both views point into n or at constants, so the string behind n must outlive the result.
Signed SignOf(std::string_view n) {
  if (!n.empty() && n[0] == '-') return {kMinus, n.substr(1)};
  if (!n.empty() && n[0] == '+') return {"+", n.substr(1)};
  return {"", n};
}

// The shown amount with its kopecks in a `tag` of class "kop".
std::string Quiet(std::string_view shown, std::string_view tag) {
  size_t comma = shown.find(',');
  std::string n = Number(shown);
  std::string digits;
  // The point is dropped before the digit check: 12,50 becomes 1250 and is split at the comma,
  // while a sentence with a comma fails the check and is merely escaped.
  for (char c : SignOf(n).rest)
    if (c != '.') digits += c;
  if (comma == npos || !AllDigits(digits)) return templates::EscapeHTML(shown);
  return templates::EscapeHTML(shown.substr(0, comma)) + "<" + std::string(tag) + " class=\"kop\">," +
         templates::EscapeHTML(shown.substr(comma + 1)) + "</" + std::string(tag) + ">";
}

// Walks lists at any depth, and records by one column name per step. Null cells and leaves that
// are not text add nothing.
void Widest(const templates::Value& v, std::span<const std::string> names, int64_t& best) {
  using templates::Kind;
  switch (v.kind()) {
    case Kind::Null: return;
    case Kind::List:
      for (size_t i = 0; i < v.Len(); ++i) Widest(v.At(i), names, best);
      return;
    case Kind::Record:
      if (names.empty()) return;
      // A missing column throws, as a misspelt path would otherwise quietly give 0 places.
      if (!v.Record()->FindField(names[0])) throw Error("places: у " + v.TypeName() + " нет столбца " + names[0]);
      Widest(*v.Get(names[0]), names.subspan(1), best);
      return;
    default:
      if (!names.empty() || !v.IsText()) return;
      // Measured as shown, since Money drops an all-zero fraction: 5.00 counts 0 places and 5.10
      // counts 2.
      std::string cleaned = Number(Money(v.AsText()));
      size_t point = cleaned.find('.');
      if (point != std::string::npos) best = std::max(best, static_cast<int64_t>(cleaned.size() - point - 1));
  }
}

}  // namespace

std::string Number(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  // For example, −1 234,50 becomes -1234.50. The no-break space and the minus take several bytes,
  // so the index moves by their full length; other bytes are copied one at a time.
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == ' ') {
      ++i;
    } else if (raw.substr(i, kNbsp.size()) == kNbsp) {
      i += kNbsp.size();
    } else if (raw.substr(i, kMinus.size()) == kMinus) {
      out += '-';
      i += kMinus.size();
    } else if (raw[i] == ',') {
      out += '.';
      ++i;
    } else {
      out += raw[i++];
    }
  }
  return out;
}

std::string Money(std::string_view amount) {
  std::string n = Number(amount);
  auto [sign, rest] = SignOf(n);
  size_t point = rest.find('.');
  std::string_view whole = rest.substr(0, point);
  std::string_view fraction = point == npos ? std::string_view() : rest.substr(point + 1);
  // A sign or a point alone is no number either.
  if (!AllDigits(whole) || !AllDigits(fraction) || (whole.empty() && fraction.empty())) return std::string(amount);
  std::string out(sign);
  for (size_t i = 0; i < whole.size(); ++i) {
    // A gap goes where the number of digits left is a multiple of three: in 1234567, before the 2
    // and before the 5.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += kNbsp;
    out += whole[i];
  }
  // 1234.00 loses its fraction, but 12.50 keeps both digits.
  if (fraction.find_first_not_of('0') != npos) {
    out += ',';
    out += fraction;
  }
  return out;
}

// The plus goes before the original text, whose own formatting is kept. Zero, signed amounts and
// non-numbers are returned as they are, so 0.00 gets no sign.
std::string Plus(std::string_view amount) {
  std::string n = Number(amount);
  if (n.empty() || n[0] == '-' || n[0] == '+' || n.find_first_not_of("0.") == npos ||
      n.find_first_not_of("0123456789.") != npos)
    return std::string(amount);
  return "+" + std::string(amount);
}

templates::HTML Num(std::string_view amount) { return {Quiet(Money(amount), "span")}; }

templates::HTML Drawn(std::string_view amount) { return {Quiet(Money(amount), "tspan")}; }

templates::HTML Said(std::string_view sentence) {
  // Escaping comes first, so that the spans added below stay markup.
  std::string e = templates::EscapeHTML(sentence);
  std::string out;
  out.reserve(e.size());
  for (size_t i = 0; i < e.size();) {
    // Looks for digit, comma, digit: in 250,50 the 0 before the comma is copied, ",50" goes into
    // the span, and the scan resumes after it.
    if (IsDigit(e[i]) && i + 2 < e.size() && e[i + 1] == ',' && IsDigit(e[i + 2])) {
      size_t j = i + 2;
      while (j < e.size() && IsDigit(e[j])) ++j;
      out += e[i];
      out += "<span class=\"kop\">";
      out.append(e, i + 1, j - i - 1);
      out += "</span>";
      i = j;
      continue;
    }
    out += e[i++];
  }
  return {out};
}

templates::HTML Tail(std::string_view shown, int64_t places) {
  std::string n = Number(shown);
  std::string_view rest = SignOf(n).rest;
  size_t point = rest.find('.');
  std::string_view whole = rest.substr(0, point);
  std::string_view fraction = point == npos ? std::string_view() : rest.substr(point + 1);
  int64_t missing = places - static_cast<int64_t>(fraction.size());
  std::string tail = missing > 0 ? std::string(static_cast<size_t>(missing), '0') : "";
  // For 2 places, 12,5 gets one zero, 12 gets a comma and two zeros, and 12,50 gets nothing.
  if (point == npos && !tail.empty()) tail = "," + tail;
  if (whole.empty() || !AllDigits(whole) || !AllDigits(fraction) || tail.empty()) return {};
  return {"<span class=\"tail\" aria-hidden=\"true\">" + tail + "</span>"};
}

templates::HTML Figure(std::string_view amount, int64_t places) {
  std::string shown = Money(amount);
  // Tail reads the amount after Money, so the zeros dropped from 12.00 return as the tail ",00".
  return {Quiet(shown, "span") + Tail(shown, places).text};
}

int64_t Places(const templates::Value& rows, std::string_view path, std::span<const int64_t> most) {
  std::vector<std::string> names;
  for (size_t from = 0;;) {
    size_t dot = path.find('.', from);
    names.emplace_back(path.substr(from, dot == npos ? npos : dot - from));
    if (dot == npos) break;
    from = dot + 1;
  }
  int64_t best = 0;
  Widest(rows, names, best);
  // A cap can only lower the width: a longest fraction of 3 with a cap of 2 gives 2.
  for (int64_t m : most) best = std::min(best, m);
  return best;
}

templates::FuncMap MoneyFuncs() {
  using templates::Fn;
  using templates::Value;
  return {
      {"money", Fn([](std::string_view a) { return Money(a); })},
      {"figure", Fn([](std::string_view a, int64_t places) { return Figure(a, places); })},
      {"tail", Fn([](std::string_view a, int64_t places) { return Tail(a, places); })},
      {"places",
       [](std::span<const Value> args) {
         // This entry reads its raw arguments because any number of caps may follow the rows and
         // the path.
         if (args.size() < 2) throw Error("places: want rows and a path, got " + std::to_string(args.size()) + " arguments");
         std::vector<int64_t> most;
         for (const auto& m : args.subspan(2)) most.push_back(m.AsInt());
         return Value(Places(args[0], args[1].AsText(), most));
       }},
      {"num", Fn([](std::string_view a) { return Num(a); })},
      {"drawn", Fn([](std::string_view a) { return Drawn(a); })},
      {"plus", Fn([](std::string_view a) { return Plus(a); })},
      {"said", Fn([](std::string_view a) { return Said(a); })},
  };
}

}  // namespace tarn::pages
