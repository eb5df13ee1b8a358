// Item hints: the hint list under an item field and its script.
#include <nlohmann/json.hpp>

#include "platform/base/fail.h"
#include "platform/paper/paper.h"
#include "platform/pages/say.h"

namespace tarn::paper {
namespace {

// True for a non-empty run of ASCII digits; the empty string is refused, so callers that allow a
// missing number test for it themselves.
bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// JSON with the characters that matter to HTML escaped, so an answer is safe anywhere.
std::string Json(const std::vector<Hint>& hints) {
  // The ordered kind keeps the fields in the order they are set. The flags and optional texts
  // below are written only when filled.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& h : hints) {
    nlohmann::ordered_json o;
    o["key"] = h.Key;
    o["name"] = h.Name;
    o["kind"] = h.Kind;
    o["left"] = h.Left;
    if (h.New) o["new"] = true;
    if (h.Note) o["note"] = true;
    if (!h.Spend.empty()) o["spend"] = h.Spend;
    if (!h.Group.empty()) o["group"] = h.Group;
    if (h.Whole) o["whole"] = true;
    if (!h.Badge.empty()) o["badge"] = h.Badge;
    list.push_back(std::move(o));
  }
  // The replace handler puts a substitute character in place of broken UTF-8; the default one
  // would throw on it and lose the whole answer.
  std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (text.compare(i, 3, "\u2028") == 0) out += "\\u2028", i += 2;
    else if (text.compare(i, 3, "\u2029") == 0) out += "\\u2029", i += 2;
    else out += c;
  }
  out += '\n';
  return out;
}

// Builds the list in a fixed order: up to seven items, then a barcode note or the offer of a new
// item, then the spending articles, then the line for the whole stock. A throw from the first
// search goes on to the caller.
std::vector<Hint> HintList(const Find& find, const db::Ctx& ctx, const std::string& q, const http::Values& words) {
  std::vector<Hint> found = find(ctx, q, words);
  // Splits at the first hint with a Spend, so the finder must put its items before its articles;
  // an item after that point would count as an article and escape the limit of seven.
  auto cut = std::find_if(found.begin(), found.end(), [](const Hint& h) { return !h.Spend.empty(); });
  std::vector<Hint> items(found.begin(), cut), spends(cut, found.end());
  if (items.size() > 7) items.resize(7);

  std::vector<Hint> out = items;
  auto code = Scanned(q);
  if (code) {
    // The note appears only when the field's own search found no item. The second search goes
    // without the field's words, to learn whether some other item carries the code.
    if (items.empty()) {
      std::string where;
      try {
        auto anywhere = find(ctx, q, http::Values{});
        auto first = std::find_if(anywhere.begin(), anywhere.end(), [](const Hint& h) { return h.Spend.empty(); });
        if (first != anywhere.end()) where = first->Name;
      } catch (...) {
        // The note then says that no item carries the code: the field takes none either way.
        pages::Journal("hints: look a barcode up everywhere", std::current_exception());
      }
      Hint note;
      note.Note = true;
      note.Name = where.empty() ? "Штрихкод " + *code + " не стоит ни у одной позиции"
                                : "Штрихкод " + *code + " стоит у «" + where + "» — сюда её не берут";
      out.push_back(std::move(note));
    }
  } else if (words.Get("new_item") == "1") {
    Hint fresh;
    fresh.New = true;
    fresh.Name = "Новая позиция «" + q + "»";
    out.push_back(std::move(fresh));
  }
  out.insert(out.end(), spends.begin(), spends.end());
  if (words.Get("whole") == "1") {
    Hint whole;
    whole.Whole = true;
    whole.Name = "Весь склад — с отбором и галочками";
    out.push_back(std::move(whole));
  }
  return out;
}

// The script as a file: the whole of it, or one byte range of it.
void Script(http::Response& w, http::Request& r, std::string_view body) {
  w.Header().Set("Content-Type", "text/javascript; charset=utf-8");
  w.Header().Set("Accept-Ranges", "bytes");
  std::string range = r.Header.Get("Range");
  std::size_t size = body.size();
  // Several ranges at once, or another unit, get the whole file. The check for an empty body keeps
  // size - 1 from wrapping round.
  if (range.rfind("bytes=", 0) == 0 && range.find(',') == std::string::npos && size > 0) {
    std::string asked = range.substr(6);
    auto dash = asked.find('-');
    std::string a = dash == std::string::npos ? asked : asked.substr(0, dash);
    std::string b = dash == std::string::npos ? "" : asked.substr(dash + 1);
    std::size_t from = 0, to = size - 1;
    // Needs a dash and a number on at least one side. At most 18 digits are let through, so
    // std::stoull below cannot overflow.
    bool ok = dash != std::string::npos && (Digits(a) || Digits(b)) && (a.empty() || Digits(a)) &&
              (b.empty() || Digits(b)) && a.size() < 19 && b.size() < 19;
    if (ok) {
      // "-5" asks for the last five bytes: with 100 bytes, from is 95 and to stays 99. A count
      // beyond the size gives the whole file, and zero is refused.
      if (a.empty()) {
        std::size_t n = std::stoull(b);
        ok = n > 0;
        from = n >= size ? 0 : size - n;
      } else {
        from = std::stoull(a);
        // An end past the file is cut to its last byte; without an end the range runs to the end
        // of the file.
        if (!b.empty()) to = std::min<std::size_t>(std::stoull(b), size - 1);
        ok = from < size && from <= to;
      }
    }
    if (!ok) {
      w.Header().Set("Content-Range", "bytes */" + std::to_string(size));
      http::Plain(w, 416, "invalid range: failed to overlap");
      return;
    }
    w.Header().Set("Content-Range",
                   "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(size));
    w.Header().Set("Content-Length", std::to_string(to - from + 1));
    w.WriteHeader(206);
    // A HEAD request gets the same headers, length included, but no body.
    if (r.Method != "HEAD") w.Write(body.substr(from, to - from + 1));
    return;
  }
  w.Header().Set("Content-Length", std::to_string(size));
  w.WriteHeader(200);
  if (r.Method != "HEAD") w.Write(body);
}

}  // namespace

// Reads a barcode in two shapes: bare digits, 8 or 12 to 14 of them, returned as they are; or
// "01", with or without brackets, then 14 digits and something after them.
// "(01)04600000000017(21)abc" gives "04600000000017".
std::optional<std::string> Scanned(std::string_view q) {
  if (Digits(q) && (q.size() == 8 || (q.size() >= 12 && q.size() <= 14))) return std::string(q);
  std::string_view s = q;
  if (!s.empty() && s.front() == '(') s.remove_prefix(1);
  if (!s.starts_with("01")) return std::nullopt;
  s.remove_prefix(2);
  if (!s.empty() && s.front() == ')') s.remove_prefix(1);
  // At least one character must follow the 14 digits, so a bare "0104600000000017" is no barcode.
  if (s.size() < 15 || !Digits(s.substr(0, 14))) return std::nullopt;
  std::string_view rest = s.substr(14);
  if (std::any_of(rest.begin(), rest.end(), Blank)) return std::nullopt;
  return std::string(s.substr(0, 14));
}

pages::Block CellBlock() { return {&Files(), "web/cell.html"}; }
pages::Block ShelfBlock() { return {&Files(), "web/shelf.html"}; }
pages::Block WaitedBlock() { return {&Files(), "web/waited.html"}; }

// Registers the script and the hint search. A missing script throws here, when the routes are set
// up, and not at the first request.
void Routes(http::Mux& mux, Find find) {
  const embed::File* script = Files().Find("web/hints.js");
  if (!script) throw Error("paper routes: the hint script web/hints.js is missing");
  std::string_view body = script->body;
  // The handler keeps a view, not a copy, so the file's bytes must outlive the mux.
  mux.Handle("GET /office/paper/hints.js", [body](http::Response& w, http::Request& r) { Script(w, r, body); });
  mux.Handle("GET /office/paper/hints", [find = std::move(find)](http::Response& w, http::Request& r) {
    http::Values words = r.Query();
    std::string q = detail::Trim(words.Get("q"));
    std::vector<Hint> hints;
    // Blank text is answered with an empty list without asking the finder.
    if (!q.empty()) {
      try {
        hints = HintList(find, r, q, words);
      } catch (...) {
        pages::Journal("hints", std::current_exception());
        // Nothing has been written before this point, so the status can still be set; the body
        // stays empty and the reason goes to the journal.
        w.WriteHeader(500);
        return;
      }
    }
    w.Header().Set("Content-Type", "application/json; charset=utf-8");
    w.Write(Json(hints));
  });
}

}  // namespace tarn::paper
