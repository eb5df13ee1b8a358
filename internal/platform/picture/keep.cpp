// The form's side of pictures: the intake of a sheet's file field and the answer that serves a
// stored picture.
#include <time.h>

#include <cstdio>
#include <fstream>

#include "platform/base/fail.h"
#include "platform/picture/picture.h"

namespace tarn::picture {
namespace {

// Both tables are indexed straight from struct tm, where Sunday and January are 0.
constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the locale.
std::string HttpDate(std::int64_t seconds) {
  time_t t = time_t(seconds);
  struct tm g;
  gmtime_r(&t, &g);
  // The date takes 29 characters and a terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[g.tm_wday], g.tm_mday, months[g.tm_mon],
                g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
  return buf;
}

// The seconds of an IMF-fixdate, the form browsers send back; nullopt for anything else.
std::optional<std::int64_t> ParseHttpDate(const std::string& s) {
  // Three letters and a terminator each, matching the %3s widths below.
  char day[4], month[4], zone[4];
  struct tm g {};
  int n = 0;
  if (std::sscanf(s.c_str(), "%3s, %d %3s %d %d:%d:%d %3s%n", day, &g.tm_mday, month, &g.tm_year, &g.tm_hour, &g.tm_min,
                  &g.tm_sec, zone, &n) != 8 ||
      std::string(zone) != "GMT")
    return std::nullopt;
  g.tm_mon = -1;
  for (int m = 0; m < 12; ++m)
    if (std::string(month) == months[m]) g.tm_mon = m;
  if (g.tm_mon < 0) return std::nullopt;
  g.tm_year -= 1900;
  // timegm reads the fields as UTC; mktime would shift them by the server's time zone.
  return std::int64_t(timegm(&g));
}

// Whether an If-None-Match value names the tag (weak comparison, as for GET).
bool Matches(std::string_view header, std::string_view tag) {
  // Takes one comma-separated piece per turn. For "x", W/"5" the second piece loses its space and
  // its W/ and is then compared with the quotes still on, as the tag carries them too.
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view one = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
    while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
    if (one.starts_with("W/")) one.remove_prefix(2);
    if (one == "*" || one == tag) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ReadAtMost(const http::FilePart& part, std::size_t limit) {
  if (part.Spooled.empty()) {
    if (part.Memory.size() > limit) return std::nullopt;
    return part.Memory;
  }
  std::ifstream in(part.Spooled, std::ios::binary);
  if (!in) throw Error("read uploaded file " + part.Spooled.string());
  std::string out;
  char buf[1 << 16];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually falls short and ends the loop, but gcount still tells how many bytes
    // it brought, so they are appended first.
    out.append(buf, std::size_t(in.gcount()));
    if (out.size() > limit) return std::nullopt;
  }
  // Reaching the end of the file also stops the loop; bad() is what tells a read error from that.
  if (in.bad()) throw Error("read uploaded file " + part.Spooled.string());
  return out;
}

std::string Keep(http::Response&, http::Request& r, const Store& store) {
  r.LongerWrite(std::chrono::seconds(330));
  const http::FilePart* file = r.File("picture_file");
  if (!file) {
    if (!r.Form().Get("picture_off").empty()) r.SetFormValue("picture", "");
    return "";
  }
  std::optional<std::string> bytes = ReadAtMost(*file, maxFile);
  if (!bytes) return std::string(tooHeavy);
  Prepared p = Prepare(*bytes);
  // Frees the upload, up to 20 MB, before storing; the prepared picture has its own bytes.
  bytes.reset();
  if (!p.Refusal.empty()) return p.Refusal;
  // The form changes after the store has answered, so a refusal or an exception leaves the posted
  // key in place.
  r.SetFormValue("picture", store(r, p.Body, p.Type));
  return "";
}

void Serve(http::Response& w, http::Request& r, const std::string& body, const std::string& type,
           std::chrono::system_clock::time_point put) {
  if (body.empty()) return http::NotFound(w, r);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(put.time_since_epoch()).count();
  // Rounds down for times before 1970 as well: -1 microsecond gives second -1, where plain
  // division would give 0.
  std::int64_t seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
  // Microseconds tell apart two puts within one second, which Last-Modified cannot.
  std::string tag = "\"" + std::to_string(micros) + "\"";
  http::Headers& h = w.Header();
  h.Set("Cache-Control", "private, max-age=31536000, immutable");
  h.Set("ETag", tag);
  h.Set("Last-Modified", HttpDate(seconds));
  bool fresh = false;
  if (r.Method == "GET" || r.Method == "HEAD") {
    // When a tag is sent it decides alone, and the date is not looked at even if the tag differs.
    if (r.Header.Has("If-None-Match"))
      fresh = Matches(r.Header.Get("If-None-Match"), tag);
    else if (auto since = ParseHttpDate(r.Header.Get("If-Modified-Since")))
      fresh = seconds <= *since;
  }
  if (fresh) {
    h.Del("Last-Modified");
    w.WriteHeader(304);
    return;
  }
  h.Set("Content-Type", type);
  // Set for HEAD too, which is told the length but gets no body.
  h.Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(200);
  if (r.Method != "HEAD") w.Write(body);
}

}  // namespace tarn::picture
