/*
 * Text helpers for HTTP: they normalise a request path, take header values apart and format the
 * current date. Media types and parameter names are trimmed and folded to lower case before they
 * are returned or compared. A returned string_view points into the caller's text, which must
 * outlive it. HttpDate alone keeps state, one cached string per thread.
 */
#include "platform/http/inside.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace tarn::http {

// Segments are kept on a stack: ".." drops the last one and is ignored at the root, so
// "/a/../../b/" becomes "/b/".
std::string CleanPath(std::string_view p) {
  if (p.empty()) return "/";
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto seg : parts) {
    out += '/';
    out += seg;
  }
  if (out.empty()) return "/";
  if (p.back() == '/') out += '/';
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string MediaType(std::string_view contentType) {
  return Lower(TrimBlanks(contentType.substr(0, contentType.find(';'))));
}

// `name` must be lower case, since only the key is folded. Text before the first ";" is skipped,
// and the first matching parameter wins.
std::string ParamOf(std::string_view value, std::string_view name) {
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return "";
    std::string key = Lower(TrimBlanks(value.substr(i, eq - i)));
    std::string v;
    std::size_t k = eq + 1;
    while (k < value.size() && (value[k] == ' ' || value[k] == '\t')) ++k;
    if (k < value.size() && value[k] == '"') {
      for (++k; k < value.size() && value[k] != '"'; ++k) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (value[k] == '\\' && k + 1 < value.size()) ++k;
        v += value[k];
      }
      // The search resumes at the closing quote, so a ";" inside the quotes does not split the
      // parameter.
      i = value.find(';', k);
    } else {
      std::size_t semi = value.find(';', k);
      v = std::string(TrimBlanks(value.substr(k, semi == std::string_view::npos ? std::string_view::npos : semi - k)));
      i = semi;
    }
    if (key == name) return v;
  }
  return "";
}

std::string_view ExtOf(std::string_view path) {
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the last
  // segment.
  std::string_view last = path.substr(path.rfind('/') + 1);
  auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : last.substr(dot);
}

std::string HttpDate() {
  // Formatted once a second per thread: every answer carries it.
  thread_local std::time_t made = -1;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now == made) return text;
  std::tm tm{};
  gmtime_r(&now, &tm);
  // Fixed English names: strftime would take them from the locale.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  made = now;
  text = out;
  return text;
}

}  // namespace tarn::http
