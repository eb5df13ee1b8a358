/*
 * Request-chain links for timing, proxy addresses, body limits, cross-origin refusal and the
 * browser icon, with the address parsing they share. Each factory does its parsing once and
 * captures the result; the returned handler then either answers itself or calls the next one.
 * Addresses are compared as parsed bytes, with IPv4-in-IPv6 forms reduced to IPv4 first.
 * FromBrowser rewrites r.RemoteAddr, so handlers that need the browser's address must run after
 * it.
 */
#include "platform/http/links.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/base/text.h"
#include "platform/http/inside.h"

namespace tarn::http {
namespace {

// An IP address; an IPv4 one keeps its four bytes in front.
struct Ip {
  bool v6 = false;
  // For IPv4 the twelve bytes after the address must stay zero, because the defaulted comparison
  // covers all sixteen.
  std::array<unsigned char, 16> b{};

  bool operator==(const Ip&) const = default;

  // An IPv4-in-IPv6 address as plain IPv4.
  Ip Unmapped() const {
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!v6 || std::memcmp(b.data(), prefix, 12) != 0) return *this;
    Ip out;
    std::memcpy(out.b.data(), b.data() + 12, 4);
    return out;
  }

  std::string Text() const {
    char out[INET6_ADDRSTRLEN];
    inet_ntop(v6 ? AF_INET6 : AF_INET, b.data(), out, sizeof out);
    return out;
  }
};

// An address as text, IPv6 possibly with a zone (dropped).
std::optional<Ip> ParseIp(std::string_view s) {
  Ip ip;
  // A colon decides the family, so a zone is accepted for IPv6 only. "fe80::1%eth0" parses as
  // fe80::1, while an empty zone, as in "fe80::1%", is refused.
  if (s.find(':') != std::string_view::npos) {
    auto zone = s.find('%');
    if (zone != std::string_view::npos) {
      if (zone + 1 == s.size()) return std::nullopt;
      s = s.substr(0, zone);
    }
    ip.v6 = true;
    if (inet_pton(AF_INET6, std::string(s).c_str(), ip.b.data()) != 1) return std::nullopt;
    return ip;
  }
  if (inet_pton(AF_INET, std::string(s).c_str(), ip.b.data()) != 1) return std::nullopt;
  return ip;
}

// The host of "host:port" or "[host]:port".
std::string_view HostOf(std::string_view addr) {
  if (!addr.empty() && addr[0] == '[') {
    auto close = addr.find(']');
    return close == std::string_view::npos ? std::string_view{} : addr.substr(1, close - 1);
  }
  auto colon = addr.rfind(':');
  return colon == std::string_view::npos ? addr : addr.substr(0, colon);
}

// strchr also finds the terminating zero of its list, so a NUL byte needs its own test; without it
// NUL would count as a blank.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && std::strchr(" \t\n\r\v\f", s.front()) && s.front() != 0) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\n\r\v\f", s.back()) && s.back() != 0) s.remove_suffix(1);
  return s;
}

// The host (with port) of an Origin value such as "https://bar.example:8443".
std::string OriginHost(std::string_view origin) {
  auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view rest = origin.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  auto at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

// The host and port of "scheme://host:port/…" in lower case, the scheme's default port left out,
// so that an address and an Origin that name one place compare equal.
std::string Authority(std::string_view address) {
  auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string out(OriginHost(address));
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view sch = address.substr(0, scheme);
  std::string_view dflt = SameFold(sch, "https") ? ":443" : SameFold(sch, "http") ? ":80" : "";
  if (!dflt.empty() && out.ends_with(dflt)) out.resize(out.size() - dflt.size());
  return out;
}

}  // namespace

Link Timed(Say say, std::vector<std::string> waits) {
  return [say = std::move(say), waits = std::move(waits)](Handler next) -> Handler {
    return [say, waits, next = std::move(next)](Response& w, Request& r) {
      for (const auto& p : waits)
        if (r.Path.starts_with(p)) return next(w, r);
      auto start = std::chrono::steady_clock::now();
      // The counter must be in place before the handler runs, as the log line below reads the
      // count from the same r.Db. If the handler throws, no line is written.
      r.Db = db::Counting(r.Db);
      next(w, r);
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (took < std::chrono::milliseconds(500)) return;
      // What follows "/guest/" is kept out of the log.
      std::string path = r.Path.starts_with("/guest/") ? "/guest/…" : r.Path;
      char secs[32];
      std::snprintf(secs, sizeof secs, "%.2f", took.count());
      say("медленная страница: " + r.Method + " " + path + " — " + secs + " с, запросов к базе " +
          std::to_string(db::Asked(r.Db)));
    };
  };
}

std::string ProxySetting(std::string_view value) {
  std::string_view v = TrimSpace(value);
  if (v.empty()) return "";
  // The parse only validates; the trimmed text itself is returned, and FromBrowser parses it
  // again.
  if (!ParseIp(v))
    throw Error("TARN_PROXY=" + Quote(v) + " — не адрес: назовите адрес распределителя перед программой, например 127.0.0.1");
  return std::string(v);
}

Link FromBrowser(std::string proxy) {
  auto from = ParseIp(proxy);
  return [from](Handler next) -> Handler {
    // Without a valid proxy address the next handler is returned as it is, so requests pay nothing
    // for this link.
    if (!from) return next;
    Ip trusted = from->Unmapped();
    return [trusted, next = std::move(next)](Response& w, Request& r) {
      auto peer = ParseIp(HostOf(r.RemoteAddr));
      if (peer && peer->Unmapped() == trusted) {
        // Repeated headers are joined in order and the last entry is taken: a proxy appends the
        // address it saw, while earlier entries may come from the client itself. If that entry is
        // not an address, RemoteAddr stays the proxy's.
        std::string all = Join(r.Header.Values("X-Forwarded-For"), ",");
        auto comma = all.rfind(',');
        auto browser = ParseIp(TrimSpace(comma == std::string::npos ? std::string_view(all) : std::string_view(all).substr(comma + 1)));
        if (browser) {
          Ip ip = browser->Unmapped();
          // Every address of one IPv6 network counts as one browser.
          if (ip.v6) std::fill(ip.b.begin() + 8, ip.b.end(), 0);
          // The brackets keep the "ip:port" form that HostOf and ClientHost split.
          r.RemoteAddr = ip.v6 ? "[" + ip.Text() + "]:0" : ip.Text() + ":0";
        }
      }
      next(w, r);
    };
  };
}

Link Limited() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Response& w, Request& r) {
      r.LimitBody(bodyLimit);
      next(w, r);
    };
  };
}

Link CrossOrigin(std::string address) {
  std::string accepted = address.empty() ? "" : Authority(address);
  return [accepted](Handler next) -> Handler {
    return [accepted, next = std::move(next)](Response& w, Request& r) {
      // These methods pass unchecked, so handlers must not change state on them.
      if (r.Method == "GET" || r.Method == "HEAD" || r.Method == "OPTIONS") return next(w, r);
      std::string site = r.Header.Get("Sec-Fetch-Site");
      std::string origin = r.Header.Get("Origin");
      if (!site.empty()) {
        // "none" marks a request the user started, such as a typed address or a bookmark.
        // "same-site" is refused, since another port or subdomain is another origin.
        if (site != "same-origin" && site != "none")
          return Plain(w, 403, "cross-origin request detected from Sec-Fetch-Site header");
        // A page of a name that resolves to us is same-origin to the browser: only our own
        // address may be the origin then.
        if (accepted.empty() || origin.empty() || Authority(origin) == accepted) return next(w, r);
        return Plain(w, 403, "cross-origin request detected: Origin does not match the program's address");
      }
      if (origin.empty() || (accepted.empty() ? OriginHost(origin) == r.Host : Authority(origin) == accepted))
        return next(w, r);
      Plain(w, 403,
            "cross-origin request detected, and/or browser is out of date: Sec-Fetch-Site is missing, and Origin does "
            "not match Host");
    };
  };
}

std::string ClientHost(std::string_view address) {
  if (address.starts_with("[")) {
    auto close = address.find(']');
    return std::string(close == std::string_view::npos ? address : address.substr(1, close - 1));
  }
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos || address.find(':') != colon) return std::string(address);
  return std::string(address.substr(0, colon));
}

bool IsIp(std::string_view text) { return ParseIp(text).has_value(); }

bool Loopback(std::string_view ip) {
  auto parsed = ParseIp(ip);
  if (!parsed) return false;
  Ip a = parsed->Unmapped();
  if (!a.v6) return a.b[0] == 127;
  static const std::array<unsigned char, 16> one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a.b == one;
}

bool LoopbackHost(std::string_view host) {
  std::string_view name = host;
  if (name.starts_with("[")) {
    auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = name.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) return false;
    name = name.substr(1, close - 1);
    return name.find(':') != std::string_view::npos && Loopback(name);
  }
  // An unbracketed name ends at its first colon, so a bare "::1" leaves an empty name and is
  // refused.
  if (auto colon = name.find(':'); colon != std::string_view::npos) name = name.substr(0, colon);
  return SameFold(name, "localhost") || (name.find(':') == std::string_view::npos && Loopback(name));
}

Link BrowserIcon() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Response& w, Request& r) {
      if (r.Path == "/favicon.ico" && (r.Method == "GET" || r.Method == "HEAD")) return w.WriteHeader(204);
      next(w, r);
    };
  };
}

}  // namespace tarn::http
