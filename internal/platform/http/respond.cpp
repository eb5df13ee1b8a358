/*
 * Wraps handlers, writes plain-text answers, redirects and cookies, guesses a content type from
 * the first bytes, and records a response in memory. Plain and Redirect set headers first, then
 * the status, then the body, because the status commits the headers. Text bound for a Location or
 * Set-Cookie line is filtered byte by byte first. Recorder::Write falls back on Sniff when neither
 * a content type nor an encoding was set.
 */
#include <cstring>

#include "platform/http/inside.h"
#include "platform/http/http.h"

namespace tarn::http {

// Wraps from the back, so links {a, b, c} around h give a(b(c(h))) and a runs first. An empty list
// gives back the last handler itself.
Handler Chain(const std::vector<Link>& links, Handler last) {
  Handler h = std::move(last);
  for (auto it = links.rbegin(); it != links.rend(); ++it) h = (*it)(std::move(h));
  return h;
}

Handler StripPrefix(std::string prefix, Handler h) {
  return [prefix = std::move(prefix), h = std::move(h)](Response& w, Request& r) {
    std::string_view raw = r.RawPath.empty() ? std::string_view(r.Path) : std::string_view(r.RawPath);
    // Both forms have to start with the prefix, since both are cut by its length. "/st%61tic/x"
    // decodes to a matching Path but its raw form differs, so it gets 404.
    if (!r.Path.starts_with(prefix) || !raw.starts_with(prefix)) return NotFound(w, r);
    std::string path = std::move(r.Path), rawPath = std::move(r.RawPath);
    r.Path = path.substr(prefix.size());
    r.RawPath = std::string(std::string_view(rawPath.empty() ? path : rawPath).substr(prefix.size()));
    // Links outside see the whole path again once the handler is done.
    struct Restore {
      Request& r;
      std::string& path;
      std::string& raw;
      // A destructor does this so that the path also comes back when the handler throws.
      ~Restore() {
        r.Path = std::move(path);
        r.RawPath = std::move(raw);
      }
    } restore{r, path, rawPath};
    h(w, r);
  };
}

void Plain(Response& w, int status, std::string_view text) {
  // A length set earlier for another body would not fit this one.
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(text);
  body += '\n';
  w.Write(body);
}

void NotFound(Response& w, Request&) { Plain(w, 404, "404 page not found"); }

namespace {

const char* RedirectText(int status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    default: return "Redirect";
  }
}

// The bytes that `escaped` picks as %xx.
std::string HexBytes(std::string_view s, bool (*escaped)(unsigned char)) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would give negative indexes
  // into the digits.
  for (unsigned char c : s) {
    if (escaped(c)) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A letter has to come first, then letters, digits, '+', '-' or '.' up to the colon. "edit?x=a:b"
// has no scheme because '?' comes before its colon.
bool HasScheme(std::string_view u) {
  auto colon = u.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = u[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

bool TokenByte(unsigned char c) {
  // strchr also finds the string's closing zero, but the range check has already turned a zero
  // byte away.
  return c > 0x20 && c < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

bool CookieValueByte(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\'; }

}  // namespace

void Redirect(Response& w, Request& r, std::string_view to, int status) {
  // A control byte would end the Location header or hide in it.
  std::string url = HexBytes(to, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  // A path without a scheme or host is made absolute against the request's and cleaned, so that
  // "//host" can never come out of it.
  if (!HasScheme(url) && !url.starts_with("//")) {
    if (url.empty() || url[0] != '/') {
      std::string old = r.Path.empty() ? "/" : r.Path;
      // Keeps the request path up to its last slash: "/office/staff/1" with "edit" gives
      // "/office/staff/edit".
      url = old.substr(0, old.rfind('/') + 1) + url;
    }
    std::string query;
    // The query is set aside so that cleaning doesn't touch dots or slashes inside it.
    if (auto q = url.find('?'); q != std::string::npos) {
      query = url.substr(q);
      url.resize(q);
    }
    url = CleanPath(url) + query;
  } else if (url.starts_with("//")) {
    url = CleanPath(url);
  }
  // Read before the type is set below. A caller that chose its own type gets no link page and can
  // write its own body.
  bool hadType = w.Header().Has("Content-Type");
  w.Header().Set("Location", HexBytes(url, [](unsigned char c) { return c >= 0x80; }));
  if (!hadType && (r.Method == "GET" || r.Method == "HEAD")) w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(status);
  if (!hadType && r.Method == "GET")
    w.Write("<a href=\"" + HtmlEscape(url) + "\">" + RedirectText(status) + "</a>.\n\n");
}

// An empty name or one with a byte outside the token set adds no header, without an error. In the
// value and path, unfit bytes are dropped one by one.
void SetCookie(Response& w, const Cookie& c) {
  if (c.Name.empty()) return;
  for (unsigned char ch : c.Name)
    if (!TokenByte(ch)) return;
  std::string value;
  for (unsigned char ch : c.Value)
    if (CookieValueByte(ch)) value += static_cast<char>(ch);
  if (value.find_first_of(" ,") != std::string::npos) value = "\"" + value + "\"";
  std::string line = c.Name + "=" + value;
  if (!c.Path.empty()) {
    line += "; Path=";
    for (unsigned char ch : c.Path)
      if (ch >= 0x20 && ch < 0x7f && ch != ';') line += static_cast<char>(ch);
  }
  if (c.MaxAge > 0) line += "; Max-Age=" + std::to_string(c.MaxAge);
  // Max-Age=0 tells the browser to delete the cookie, while a MaxAge of 0 writes no attribute and
  // leaves a session cookie.
  if (c.MaxAge < 0) line += "; Max-Age=0";
  if (c.HttpOnly) line += "; HttpOnly";
  if (c.Secure) line += "; Secure";
  switch (c.SameSite) {
    case SameSite::unset: break;
    case SameSite::lax: line += "; SameSite=Lax"; break;
    case SameSite::strict: line += "; SameSite=Strict"; break;
    case SameSite::none: line += "; SameSite=None"; break;
  }
  // Add rather than Set, so that each cookie keeps a header line of its own.
  w.Header().Add("Set-Cookie", std::move(line));
}

std::string Sniff(std::string_view data) {
  data = data.substr(0, 512);
  std::size_t ws = 0;
  while (ws < data.size() && std::strchr("\t\n\x0c\r ", data[ws]) && data[ws] != 0) ++ws;
  // Leading blanks are skipped for HTML and XML, while the signatures further down have to sit at
  // the very start.
  std::string_view text = data.substr(ws);
  static const char* html[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
                               "<A",             "<STYLE", "<TITLE", "<B",      "<BODY",   "<BR", "<P",   "<!--"};
  for (std::string_view sig : html) {
    if (text.size() <= sig.size() || !SameFold(text.substr(0, sig.size()), sig)) continue;
    // The byte after the tag tells "<B>" from "<BODY>": for the latter "<B" is followed by 'O' and
    // the search goes on.
    char next = text[sig.size()];
    if (next == ' ' || next == '>') return "text/html; charset=utf-8";
  }
  if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";
  struct Magic {
    std::string_view head;
    const char* type;
  };
  // The icon entry states its length because it begins with a zero byte, where a plain literal
  // would end.
  static const Magic magic[] = {
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"\xFE\xFF", "text/plain; charset=utf-16be"},
      {"\xFF\xFE", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      {"BM", "image/bmp"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
  };
  for (const auto& m : magic)
    if (data.starts_with(m.head)) return m.type;
  // The size check comes first because substr(8, 6) throws on data shorter than 8 bytes.
  if (data.size() >= 14 && data.starts_with("RIFF") && data.substr(8, 6) == "WEBPVP") return "image/webp";
  // Tab, line feed, form feed, carriage return and escape pass as text, and other control bytes
  // below 0x20 mean binary.
  for (unsigned char c : data)
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F))
      return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

void Recorder::WriteHeader(int status) {
  // The first status stands, and later calls change nothing.
  if (Wrote) return;
  Wrote = true;
  Code = status;
}

void Recorder::Write(std::string_view bytes) {
  if (!Wrote) {
    // Encoded bytes would be taken for the wrong type, so a Content-Encoding turns the guess off.
    if (!Head.Has("Content-Type") && !Head.Has("Content-Encoding") && !bytes.empty()) Head.Set("Content-Type", Sniff(bytes));
    WriteHeader(200);
  }
  Body.append(bytes);
}

void Recorder::Flush() {
  // Commits status 200, so a later Write no longer guesses a type.
  if (!Wrote) WriteHeader(200);
  Flushed = true;
}

}  // namespace tarn::http
