/*
 * Lays out the static files shipped with the program and serves them with gzip and cache
 * validation. Ship collects trees into one process-wide list; the first call of Current seals that
 * list and has Lay compute each file's mark, type and packed form once. After that Files looks a
 * request up by address and Give writes the answer. A mark is a hash of the content: it is the
 * ETag and also the "?v=" that Versioned adds to links, so a changed file gets a new address.
 * Shipping has to be over before Current is first called, or the process aborts.
 */
#include "platform/http/shelf.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/http/inside.h"

namespace tarn::http {
namespace {

// Logs and aborts without unwinding, for failures the program cannot run with.
[[noreturn]] void Fatal(const std::string& text) {
  Log(text);
  std::abort();
}

// Reusable gzip writers of one level.
class Packers {
 public:
  explicit Packers(int level) : level_(level) {}
  // Frees the streams that were given back; one still in use by Pack is not in the list.
  ~Packers() {
    for (auto* z : free_) {
      deflateEnd(z);
      delete z;
    }
  }

  std::string Pack(std::string_view in) {
    z_stream* z = Take();
    // deflateBound is an upper limit for this input, so a single deflate call with Z_FINISH has
    // room to end the stream.
    std::string out(deflateBound(z, static_cast<uLong>(in.size())), '\0');
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z->avail_in = static_cast<uInt>(in.size());
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(out.size());
    int rc = deflate(z, Z_FINISH);
    // Has to be read before Give, because resetting the stream sets total_out back to 0.
    out.resize(z->total_out);
    Give(z);
    // Thrown after Give, so a failed run does not lose the stream.
    if (rc != Z_STREAM_END) throw Error("gzip: deflate failed");
    return out;
  }

 private:
  z_stream* Take() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        z_stream* z = free_.back();
        free_.pop_back();
        return z;
      }
    }
    // Made outside the lock, so other threads need not wait for zlib to allocate. The list grows
    // to the highest number of packings that ran at once.
    auto* z = new z_stream{};
    // In zlib, 15 is the largest window and adding 16 asks for a gzip header and trailer in place
    // of the zlib ones.
    if (deflateInit2(z, level_, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete z;
      throw Error("gzip: no writer");
    }
    return z;
  }

  void Give(z_stream* z) {
    // Keeps the stream's memory and settings but clears its state, and comes before another thread
    // can take it.
    deflateReset(z);
    std::lock_guard lock(mu_);
    free_.push_back(z);
  }

  int level_;
  std::mutex mu_;
  std::vector<z_stream*> free_;
};

// `mu` guards the list and the seal. `whole` is written once under `built` and is read without a
// lock afterwards.
struct Shipped {
  std::mutex mu;
  std::vector<Shipment> list;
  bool sealed = false;
  std::once_flag built;
  std::optional<Shelf> whole;
};

Shipped& TheShipped() {
  // Built on first use, so Ship also works when called from the initialiser of another static
  // object.
  static Shipped s;
  return s;
}

}  // namespace

// Returns a copy, since Learn may replace the stored mark once the lock is released. An unknown
// path gives an empty string.
std::string Memo::MarkOf(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto it = marks_.find(path);
  return it == marks_.end() ? "" : it->second;
}

void Memo::Learn(const std::string& path, const std::string& mark) {
  std::unique_lock lock(mu_);
  auto it = marks_.find(path);
  if (it != marks_.end()) {
    it->second = mark;
    return;
  }
  // The table stops growing at 1024 paths. Later new ones are not remembered, while known ones are
  // still updated above.
  if (marks_.size() < 1024) marks_.emplace(path, mark);
}

// 16 hex digits, that is 64 bits of the hash. They contain no '-', which Matches relies on when it
// cuts a tag there.
std::string MarkOf(std::string_view body) { return Sha256Hex(body).substr(0, 16); }

std::string KindOf(std::string_view address) {
  struct Kind {
    std::string_view ext, type;
  };
  // Ours first, then the usual system types.
  static const Kind kinds[] = {
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".html", "text/html; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".webmanifest", "application/manifest+json"},
      {".json", "application/json"},
  };
  static const Kind system[] = {
      {".avif", "image/avif"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".xml", "text/xml; charset=utf-8"},
  };
  // The first table is compared with the extension as it stands, the second with its lower-case
  // form.
  std::string_view ext = ExtOf(address);
  for (const auto& k : kinds)
    if (k.ext == ext) return std::string(k.type);
  std::string lower = Lower(ext);
  for (const auto& k : system)
    if (k.ext == lower) return std::string(k.type);
  return "application/octet-stream";
}

bool Packable(std::string_view kind) {
  std::string_view media = TrimBlanks(kind.substr(0, kind.find(';')));
  for (std::string_view t : {"text/css", "text/html", "text/plain", "image/svg+xml", "text/javascript", "application/json",
                             "application/javascript", "application/manifest+json"})
    if (media == t) return true;
  return false;
}

// The first entry named gzip decides, and a list without one means no. "br, gzip; q=0" gives
// false, "gzip;q=0.5" gives true; "*" does not count as gzip.
bool Accepts(const Request& r) {
  std::string all = r.Header.Get("Accept-Encoding");
  std::string_view rest = all;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    auto semi = entry.find(';');
    if (TrimBlanks(entry.substr(0, semi)) != "gzip") continue;
    std::string params;
    if (semi != std::string_view::npos)
      for (char c : entry.substr(semi + 1))
        if (c != ' ' && c != '\t') params += c;
    return params != "q=0" && params != "q=0.0" && params != "q=0.00" && params != "q=0.000";
  }
  return false;
}

std::string Squeeze(std::string_view bytes, int level) {
  // One pool for level 9 and one for zlib's default; a level other than 9 uses the second.
  static Packers best(9), usual(Z_DEFAULT_COMPRESSION);
  return (level == 9 ? best : usual).Pack(bytes);
}

// Compares the mark with each tag of the list. W/"abc-gz" loses its prefix, its quotes and the
// part from '-', so the tags of the packed and the plain form both match "abc".
bool Matches(std::string_view ifNoneMatch, std::string_view mark) {
  while (!ifNoneMatch.empty()) {
    auto comma = ifNoneMatch.find(',');
    std::string_view tag = TrimBlanks(ifNoneMatch.substr(0, comma));
    ifNoneMatch = comma == std::string_view::npos ? std::string_view{} : ifNoneMatch.substr(comma + 1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    while (!tag.empty() && tag.front() == '"') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == '"') tag.remove_suffix(1);
    tag = tag.substr(0, tag.find('-'));
    if (tag == "*" || (!tag.empty() && tag == mark)) return true;
  }
  return false;
}

std::string Shelf::MarkAt(std::string_view address, const Memo* learned) const {
  std::string_view ext = ExtOf(address);
  // Pages and the manifest get no mark, so links to them stay as written.
  if (ext.empty() || ext == ".html" || ext == ".webmanifest") return "";
  auto it = files.find(address);
  // A shipped file wins over a learned mark for the same address.
  if (it != files.end()) return it->second.mark;
  return learned ? learned->MarkOf(address) : "";
}

// Adds a mark to local links after href=, src= and url(, so that href="/a.css" becomes
// href="/a.css?v=<mark>". Positions are collected first and the text is copied once at the end.
std::string Shelf::Versioned(std::string_view text, const Memo* learned) const {
  auto stops = [](char c, bool slash) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '"' || c == '#' || c == '\'' ||
           c == '(' || c == ')' || c == '>' || c == '?' || (slash && c == '/');
  };
  // `from` keeps the word from being matched inside the link that was just passed.
  auto before = [&](std::size_t at, std::string_view word, std::size_t from) {
    return at >= word.size() && at - word.size() >= from && text.substr(at - word.size(), word.size()) == word;
  };
  std::vector<std::pair<std::size_t, std::string>> marks;  // where "?v=<mark>" goes
  std::size_t from = 0;                                    // the end of the previous link
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool opens = (c == '=' && (before(i, "href", from) || before(i, "src", from))) || (c == '(' && before(i, "url", from));
    if (!opens) continue;
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) ++j;
    // The path has to start with a single slash. "//host/a.js" points to another host, and "/"
    // alone names no file.
    if (j + 1 >= text.size() || text[j] != '/' || stops(text[j + 1], true)) continue;
    std::size_t end = j + 1;
    while (end < text.size() && !stops(text[end], false)) ++end;
    from = end;
    // The loop's ++i then lands on the character that ended the link, which may itself open the
    // next one.
    i = end - 1;
    // A link that already has a query is left alone.
    if (end < text.size() && text[end] == '?') continue;
    std::string mark = MarkAt(text.substr(j, end - j), learned);
    if (!mark.empty()) marks.emplace_back(end, std::move(mark));
  }
  if (marks.empty()) return std::string(text);
  std::string out;
  // "?v=" and a 16-digit mark take 19 characters.
  out.reserve(text.size() + 20 * marks.size());
  std::size_t copied = 0;
  for (const auto& [at, mark] : marks) {
    out.append(text.substr(copied, at - copied));
    out += "?v=";
    out += mark;
    copied = at;
  }
  out.append(text.substr(copied));
  return out;
}

Shelf Lay(const std::vector<Shipment>& shipments) {
  std::map<std::string, std::string_view> bodies;
  for (const auto& s : shipments)
    for (const auto& f : s.files.files) {
      std::string address = s.at + std::string(f.path);
      // Two shipments may not claim one address; the exception stops the layout before a file is
      // made.
      if (!bodies.emplace(address, f.body).second) throw Error("looks: " + address + " is shipped twice");
    }
  Shelf shelf;
  auto make = [&](const std::string& address, std::string body) {
    ShelfFile f;
    f.body = std::move(body);
    // The mark is taken from the body after its links were rewritten, so a changed font also
    // changes the mark of the style sheet naming it.
    f.mark = MarkOf(f.body);
    f.kind = KindOf(address);
    // Give tests for the same 512 bytes when it sets Vary, so the two have to change together. The
    // packed form is kept when it is really smaller.
    if (Packable(f.kind) && f.body.size() >= 512) {
      std::string packed = Squeeze(f.body, 9);
      if (packed.size() < f.body.size()) f.packed = std::move(packed);
    }
    shelf.files.emplace(address, std::move(f));
  };
  // Style sheets last, so that their links find the marks of the fonts and pictures they name.
  for (const auto& [address, body] : bodies)
    if (ExtOf(address) != ".css") make(address, std::string(body));
  for (const auto& [address, body] : bodies)
    if (ExtOf(address) == ".css") make(address, shelf.Versioned(body, nullptr));
  return shelf;
}

void Ship(std::string at, const embed::Tree& files) {
  auto& s = TheShipped();
  std::lock_guard lock(s.mu);
  if (s.sealed) Fatal("looks: " + at + " is shipped after the files were laid out");
  s.list.push_back({std::move(at), files});
}

const Shelf& Current() {
  auto& s = TheShipped();
  std::call_once(s.built, [&] {
    std::vector<Shipment> list;
    {
      // Sealing and copying under one lock means that a shipment is either in this layout or
      // stopped by Ship.
      std::lock_guard lock(s.mu);
      s.sealed = true;
      list = s.list;
    }
    try {
      s.whole = Lay(list);
    } catch (const std::exception& e) {
      // An exception leaving call_once would let the next caller try again; aborting ends it here.
      Fatal(e.what());
    }
  });
  return *s.whole;
}

Handler Files(std::string mount, ShelfOf shelf) {
  return [mount = std::move(mount), shelf = std::move(shelf)](Response& w, Request& r) {
    std::string_view path = r.Path;
    if (path.starts_with('/')) path.remove_prefix(1);
    const Shelf& s = shelf();
    // With mount "/assets/", the path "/app.css" looks up "/assets/app.css". It is an exact key in
    // a map, so no path reaches the file system.
    auto it = s.files.find(mount + std::string(path));
    if (it == s.files.end()) return NotFound(w, r);
    Give(it->second, w, r);
  };
}

void Give(const ShelfFile& f, Response& w, Request& r) {
  Headers& h = w.Header();
  // Clears what earlier code may have set for a different body.
  h.Del("Content-Length");
  h.Del("Last-Modified");
  h.Del("Accept-Ranges");
  bool packed = f.packed && Accepts(r);
  // Sent with the plain form as well, so that a cache keeps the two encodings apart.
  if (Packable(f.kind) && f.body.size() >= 512) h.Add("Vary", "Accept-Encoding");
  // The packed bytes differ from the plain ones and need a tag of their own.
  h.Set("ETag", "\"" + f.mark + (packed ? "-gz" : "") + "\"");
  // A year of caching is granted when the link carries the current mark. With an old mark or none
  // the client has to ask again each time.
  h.Set("Cache-Control", r.Query().Get("v") == f.mark ? "public, max-age=31536000, immutable" : "no-cache");
  if (Matches(r.Header.Get("If-None-Match"), f.mark)) {
    h.Del("Content-Type");
    w.WriteHeader(304);
    return;
  }
  const std::string& body = packed ? *f.packed : f.body;
  h.Set("Content-Type", f.kind);
  if (packed) h.Set("Content-Encoding", "gzip");
  // Also set for HEAD, which gets the length but not the body.
  h.Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(200);
  if (r.Method != "HEAD") w.Write(body);
}

}  // namespace tarn::http
