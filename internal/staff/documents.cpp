// Person documents with a term and their scans, and the day and word helpers of the card's tabs.
#include <utf8proc.h>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {
namespace {

// PostgreSQL's hex text of a bytea ("\x0a1b…") back to bytes.
std::string Unhex(std::string_view text) {
  // The prefix is optional, because DocumentScan passes the output of encode(), which has none.
  if (text.starts_with("\\x")) text.remove_prefix(2);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw Error("scan: not a hex digit in the stored bytes");
  };
  std::string out;
  out.reserve(text.size() / 2);
  // Two digits make a byte, the first being the high half: "1b" gives 1 * 16 + 11 = 27. The bound
  // i + 1 keeps the second digit inside the text.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1]));
  return out;
}

}  // namespace

// Turns "2026-02-28" into "28.02.2026". Text of another shape, "" included, comes back unchanged,
// so a missing day stays empty. Only the shape is checked, not whether the calendar has such a
// day.
std::string dayWords(std::string_view day) {
  // The length is tested first, which keeps the reads at 4 and 7 inside the text.
  bool shaped = day.size() == 10 && day[4] == '-' && day[7] == '-';
  for (size_t i = 0; shaped && i < day.size(); ++i)
    if (i != 4 && i != 7 && (day[i] < '0' || day[i] > '9')) shaped = false;
  if (!shaped) return std::string(day);
  return std::string(day.substr(8, 2)) + "." + std::string(day.substr(5, 2)) + "." + std::string(day.substr(0, 4));
}

// Works on the first code point and not the first byte, since a Cyrillic letter takes two bytes in
// UTF-8: for "паспорт" n is 2, and the rest is appended from there.
std::string upperFirst(std::string_view text) {
  text = in::Trim(text);
  if (text.empty()) return "";
  utf8proc_int32_t c = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                        static_cast<utf8proc_ssize_t>(text.size()), &c);
  // utf8proc answers a negative number for bytes that are not valid UTF-8; such text is kept as it
  // is.
  if (n <= 0) return std::string(text);
  // Four bytes are the longest UTF-8 form of a code point. The encoded length is used below
  // because the capital may take a different number of bytes than the small letter.
  utf8proc_uint8_t buf[4];
  std::string out(reinterpret_cast<const char*>(buf), static_cast<size_t>(utf8proc_encode_char(utf8proc_toupper(c), buf)));
  return out + std::string(text.substr(static_cast<size_t>(n)));
}

std::string Document::Name() const { return Medbook ? "Медкнижка" : upperFirst(Title); }

// The state comes from the database, and `Left` matters only for "warn": 0 is the last valid day,
// 5 gives "осталось 5 дн.". Any other state says nothing.
std::string Document::TermSaid() const {
  if (State == "bad") return "срок вышел";
  if (State == "warn") return Left == 0 ? "сегодня последний день" : "осталось " + std::to_string(Left) + " дн.";
  return "";
}

// Speaks in the same two states as TermSaid, but as a whole phrase with the document's name and
// the database's own wording of the day.
std::string Document::Gap() const {
  if (State == "bad") return Name() + " — срок вышел " + Said;
  if (State == "warn") return Name() + " кончается " + Said;
  return "";
}

// The fixed word cannot clash with an ID, which is the text of a uuid.
std::string Document::Which() const { return Medbook ? "medbook" : ID; }
std::string Document::UntilDay() const { return dayWords(Until); }
std::string Document::CheckedDay() const { return dayWords(CheckedOn); }

// Lower-cases the title and joins its words with single spaces: "  Справка   О доходах " becomes
// "справка о доходах". Splitting by bytes is sound, as ASCII blanks never occur inside a longer
// UTF-8 character.
std::string docWords(const Document& d) {
  if (d.Medbook) return "медкнижка";
  std::string out, word;
  // The added space ends the last word, which would otherwise never reach `out`.
  for (char c : in::Lower(d.Title) + " ") {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      word += c;
    } else if (!word.empty()) {
      out += (out.empty() ? "" : " ") + word;
      word.clear();
    }
  }
  return out;
}

std::vector<Document> Service::Documents(const db::Ctx& ctx, const std::string& personID) {
  // The fields below are read by position, so the order of these columns and the indexes must
  // change together.
  db::Rows r = pool.Query(ctx, "documents of a person",
                          "select id::text, medbook, title, number, coalesce(checked_on::text, ''), valid_until::text,"
                          " said, scanned, state, days_left from staff.documents_of($1::uuid)",
                          {personID});
  std::vector<Document> out;
  for (size_t i = 0; i < r.size(); ++i) {
    Document d;
    d.ID = r.Text(i, 0);
    d.Medbook = in::Truth(r.At(i, 1));
    d.Title = r.Text(i, 2);
    d.Number = r.Text(i, 3);
    d.CheckedOn = r.Text(i, 4);
    d.Until = r.Text(i, 5);
    d.Said = r.Text(i, 6);
    d.Scanned = in::Truth(r.At(i, 7));
    d.State = r.Text(i, 8);
    // std::stoi throws on text without a number, so the query has to give days_left for every row.
    d.Left = std::stoi(r.Text(i, 9));
    out.push_back(std::move(d));
  }
  return out;
}

std::string Service::KeepDocument(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                                  const Document& typed, const Scan& scan) {
  // Without a new scan db::Arg() is sent and not a bare "\x", which PostgreSQL would read as bytes
  // of zero length. Taking a scan off is asked for separately, by ScanOff.
  return pool.One(ctx, "keep a document",
                  "select staff.keep_document($1::uuid, $2::uuid, $3::boolean, $4, $5, $6::date, $7::date,"
                  " $8::bytea, $9, $10::boolean, $11)::text",
                  {personID, in::Null(typed.ID), typed.Medbook ? "true" : "false", typed.Title, typed.Number,
                   in::Null(typed.CheckedOn), in::Null(typed.Until),
                   scan.Body.empty() ? db::Arg() : db::Arg("\\x" + Hex(scan.Body)), in::Null(scan.Type),
                   scan.ScanOff ? "true" : "false", in::Null(stamp)});
}

std::string Service::DropDocument(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                                  const std::string& documentID) {
  return pool.One(ctx, "drop a document", "select staff.drop_document($1::uuid, $2::uuid, nullif($3, ''))",
                  {personID, documentID, stamp});
}

// The person is part of the key together with the document; no row gives nullopt.
std::optional<Scan> Service::DocumentScan(const db::Ctx& ctx, const std::string& personID,
                                          const std::string& documentID) {
  db::Rows r = pool.Query(ctx, "document scan",
                          "select type, encode(body, 'hex') from staff.document_scan($1::uuid, $2::uuid)",
                          {personID, documentID});
  if (r.empty()) return std::nullopt;
  // Scan starts with the bytes while the query starts with the type, hence column 1 before column
  // 0.
  return Scan{Unhex(r.At(0, 1)), r.Text(0, 0), false};
}

}  // namespace tarn::staff
