// Links of the handler chain that need nothing beyond this package. Each is a Link: given the
// next handler, it returns the handler that runs before it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"

namespace tarn::http {

// Where a link's log lines go: tarn::Log, or a test's buffer.
using Say = std::function<void(std::string_view line)>;

// Times every request and gives it a fresh statement counter (r.Db); a request that took half a
// second or more leaves "медленная страница: <method> <path> — <s.ss> с, запросов к базе <n>"
// (paths under "/guest/" as "/guest/…"). Requests whose path starts with one of `waits`
// (long-polling ones) pass untimed and uncounted.
Link Timed(Say say, std::vector<std::string> waits = {});

// The trusted reverse proxy's address from the TARN_PROXY value: blanks cut; "" when empty (not
// hosted). Throws tarn::Error "TARN_PROXY=<quoted> — не адрес: …" when it is not an IP address.
std::string ProxySetting(std::string_view value);

// For requests that come from `proxy` (an IP address), the remote address becomes the last
// X-Forwarded-For entry (an IPv6 one cut to its /64) with port 0. When `proxy` is not an IP
// address (an empty setting) the link adds nothing.
Link FromBrowser(std::string proxy);

// Body limits: every request may send 1 MiB, and reading past the limit throws TooLarge. Only
// the access gate raises it, to uploadLimit, for a multipart POST of a person it has identified
// and who may post there: nobody's body is read past the small limit before then.
constexpr std::int64_t bodyLimit = 1 << 20;
constexpr std::int64_t uploadLimit = 64 << 20;
Link Limited();

// Refuses (403) unsafe methods sent from another origin, by Sec-Fetch-Site, or by Origin against
// Host when the browser sends no Sec-Fetch-Site. A request with neither header passes. With
// `address` (hosted: TARN_ADDRESS) the origin must be that address, whatever Host the request
// names, and an Origin sent beside Sec-Fetch-Site is checked too.
Link CrossOrigin(std::string address = "");

// The host part of a client address: "ip" of "ip:port", "v6" of "[v6]:port", the whole address
// when it has no port (a bare IPv6 address too).
std::string ClientHost(std::string_view address);
// The text is an IPv4 or IPv6 address (an IPv6 one may carry a zone).
bool IsIp(std::string_view text);
// A loopback IP address: 127.0.0.0/8 or ::1, also in IPv4-in-IPv6 form; anything that is no IP
// address is not.
bool Loopback(std::string_view ip);
// A Host header that names this machine itself: "localhost" or a loopback literal, with or
// without a port. A name that merely resolves to 127.0.0.1 does not.
bool LoopbackHost(std::string_view host);

// GET and HEAD of "/favicon.ico" answer 204 with no body.
Link BrowserIcon();

}  // namespace tarn::http
