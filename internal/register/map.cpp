// What other parts read of the register: the map of the bar's devices, the addresses at which
// devices open the device page, the place mark of pages and the ids of this database.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/http/links.h"
#include "register/register.h"

namespace tarn::reg {

namespace {

// A database moment given as microseconds since the epoch; "" is none.
Moment momentOf(std::string_view micros) {
  // stoll throws on an empty string, so this check has to come first.
  if (micros.empty()) return {};
  return Moment{std::chrono::microseconds(std::stoll(std::string(micros)))};
}

// The names of a till's terminals joined by the unit separator, which no name may hold.
std::vector<std::string> namesOf(std::string_view joined) {
  std::vector<std::string> out;
  // Without this check an empty string would pass through the loop once and give one empty name
  // where there should be none.
  if (joined.empty()) return out;
  for (size_t at = 0;;) {
    size_t next = joined.find('\x1f', at);
    // For "A\x1fB" the first round cuts "A" and sets at to 2; the second finds no separator, and
    // npos - at is still longer than what is left, so substr runs to the end and gives "B".
    out.emplace_back(joined.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// "host:port" or "[host]:port"; false when the address does not split so.
bool splitHostPort(std::string_view address, std::string& host, std::string& port) {
  if (address.starts_with("[")) {
    auto close = address.find(']');
    // The bracket must close and be followed by a colon. "[::1]:8085" has it at 4, so the host is
    // "::1" and the port starts at 6; a bare "[::1]" is refused.
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':') return false;
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
    return true;
  }
  auto colon = address.find(':');
  // A second colon without brackets is refused, because it would be unclear which one splits off
  // the port. ":8085" passes with an empty host.
  if (colon == std::string_view::npos || address.find(':', colon + 1) != std::string_view::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  return true;
}

bool privateV4(const std::string& ip) {
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
  uint32_t v = ntohl(a.s_addr);
  // Each shift leaves just the network bits. The middle one keeps twelve: 172 * 16 + 1 = 2753,
  // which holds for 172.16 up to 172.31. The last keeps sixteen: 192 * 256 + 168 = 49320.
  return (v >> 24) == 10 || (v >> 20) == (172u << 4 | 1) || (v >> 16) == (192u << 8 | 168);
}

// Builds the SQL text whose result momentOf reads back. The column name is pasted into the query
// as it is, so it has to be a literal of the code, as in the calls below.
std::string micros(const char* column) {
  return std::string("(extract(epoch from ") + column + ") * 1000000)::bigint::text";
}

}  // namespace

std::vector<std::string> addressesFor(const std::string& listen, const std::vector<std::string>& interfaces) {
  std::string host, port;
  if (!splitHostPort(listen.empty() ? ":8085" : listen, host, port)) return {};
  if (http::IsIp(host)) {
    // A loopback address is reached only from the computer itself, so no other device could open
    // such a link.
    if (http::Loopback(host)) return {};
    bool v6 = host.find(':') != std::string::npos;
    unsigned char b[16];
    // IPv6 can write "no particular address" in several ways, "::" and "0:0:0:0:0:0:0:0" among
    // them, so it is parsed and its sixteen bytes are compared with zero.
    bool unspecified = v6 ? inet_pton(AF_INET6, host.c_str(), b) == 1 &&
                                std::all_of(b, b + 16, [](unsigned char c) { return c == 0; })
                          : host == "0.0.0.0";
    // splitHostPort took the brackets off an IPv6 host, and a link needs them back before the
    // port.
    if (!unspecified) return {"http://" + (v6 ? "[" + host + "]" : host) + ":" + port + "/device"};
  }
  std::vector<std::string> out;
  for (const std::string& ip : interfaces)
    if (privateV4(ip)) out.push_back("http://" + ip + ":" + port + "/device");
  // unique drops only equal neighbours, so the sort has to come first; it also keeps the links in
  // a steady order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> Service::NetworkAddresses() const {
  if (Hosted) return {Address + "/device"};
  std::vector<std::string> found;
  ifaddrs* all = nullptr;
  // A failed call gives no addresses and no error; there is no list to free then.
  if (getifaddrs(&all) != 0) return {};
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    // An interface may have no address at all, so the null check stands before the family is read.
    // Only IPv4 goes on to addressesFor.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found.emplace_back(text);
  }
  // The list belongs to this function; the addresses were copied out as text, so nothing points
  // into it any more.
  freeifaddrs(all);
  return addressesFor(ListenAddress, found);
}

// The doubled backslash lets the database see e'\x1f', the same separator by which namesOf cuts
// the terminals apart. The columns are read by position.
std::vector<TillDevice> Service::TillDevices(const db::Ctx& ctx, const std::string& bar) {
  db::Rows rows = pool.Query(ctx, "tills for the map",
                             "select id::text, name, main, device, " + micros("tied_at") + ", " + micros("seen_at") +
                                 ", array_to_string(terminals, e'\\x1f') from register.till_devices($1::uuid)",
                             {bar});
  std::vector<TillDevice> out;
  for (size_t i = 0; i < rows.size(); ++i)
    out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.At(i, 2) == "t", rows.Text(i, 3), momentOf(rows.At(i, 4)),
                   momentOf(rows.At(i, 5)), namesOf(rows.At(i, 6))});
  return out;
}

std::vector<ScreenDevice> Service::ScreenDevices(const db::Ctx& ctx, const std::string& bar) {
  db::Rows rows = pool.Query(ctx, "screens for the map",
                             "select id::text, place, device, " + micros("tied_at") + ", " + micros("seen_at") +
                                 " from register.screen_devices($1::uuid)",
                             {bar});
  std::vector<ScreenDevice> out;
  for (size_t i = 0; i < rows.size(); ++i)
    out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), momentOf(rows.At(i, 3)), momentOf(rows.At(i, 4))});
  return out;
}

reg::Installation Service::Installation(const db::Ctx& ctx) {
  db::Rows rows =
      pool.Query(ctx, "numbers of this bar", "select venue_id::text, main_id::text from register.installation()");
  // An empty result is an error, so a caller never gets ids that were not read.
  if (rows.empty()) throw Error("numbers of this bar: the database has no row of them");
  return {rows.Text(0, 0), rows.Text(0, 1)};
}

// The returned function runs later, once a request comes: it copies the bar's id and named but
// keeps a bare pointer to the Service, which has to outlive it.
pages::PlaceFn Service::Place(const std::string& bar, Named named, bool test) {
  return [this, bar, named = std::move(named), test](http::Request& r) -> pages::Place {
    if (test) return {"test", "тестовый бар"};
    std::vector<std::string> parts;
    // Each name is read in its own try: when one fails it is logged, and the place is still made
    // from the other.
    try {
      std::string name = named ? named(r) : "";
      // For a name of nothing but spaces the first erase clears the string, and in the second npos
      // + 1 wraps to 0, so it ends empty and is not added.
      name.erase(0, name.find_first_not_of(" \t\r\n"));
      name.erase(name.find_last_not_of(" \t\r\n") + 1);
      if (!name.empty()) parts.push_back(name);
    } catch (const std::exception& e) {
      Log(std::string("bar name for the place: ") + e.what());
    }
    if (std::string till = MachineOf(r); !till.empty()) {
      try {
        // The bar is part of the condition, so a till id that belongs to another bar finds no name
        // and adds nothing.
        auto name = pool.Maybe(r, "till name", "select name from register.machines where bar_id = $1::uuid and id = $2::uuid",
                               {bar, till});
        if (name) parts.push_back(*name);
      } catch (const std::exception& e) {
        Log(std::string("till name for the place: ") + e.what());
      }
    }
    return {"bar", Join(parts, " · ")};
  };
}

}  // namespace tarn::reg
