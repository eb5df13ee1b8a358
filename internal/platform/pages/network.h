// The frames an office page may be drawn in besides the venue's own (the cloud's look-only view
// of a venue, the cloud's rail around a relayed page), the state of the line to the network
// office, the one-time key of a network press, and the network office's answer shown inside this
// office's own frame.
#pragma once

#include <optional>
#include <string>

#include "platform/http/http.h"

namespace tarn::pages {

struct Frame {
  std::string Rail{};    // HTML in place of the page's section rail
  std::string Line{};    // HTML in place of the papers mark
  bool Look = false;     // look-only: everything that writes is locked
  bool Network = false;  // shown as the network office's: main gets data-network
};

http::Request& WithFrame(http::Request& r, Frame frame);
std::optional<Frame> frameOf(const http::Request& r);
// Applies the request's frame: the rail replaced, the papers mark replaced by the line, the lock
// run (look-only, or a person with a rights test, or network forms on the page). False (and the
// page unchanged) when the request carries no frame.
std::pair<std::string, bool> framedPage(std::string page, const http::Request& r);

// The state of the line to the network office, told only for office requests of a bar that
// belongs to a network and for the network office's own view.
http::Request& WithLine(http::Request& r, bool up);
struct Line {
  bool up = false;
  bool told = false;
};
Line lineOf(const http::Request& r);
// When the request tells the line state, the first "<main" gets data-line="on" or "off".
std::string lined(std::string page, const http::Request& r);

// 16 lowercase hexadecimal characters from 8 random bytes; "" when the random source fails.
std::string pressKey();

// The network press key of a posted form (field "network-press", not a file; urlencoded or
// multipart) and the whole body, which stays readable for the next handler. No key and no body
// for anything but a POST with a body. Throws the body's read failure (a body past its limit).
struct Press {
  std::string key;
  std::string body;
};
Press PressOf(http::Request& r);

// Every POST form inside main, not marked data-again, becomes a network form (data-of-network).
std::string ofNetwork(std::string page);

// Shows the network office's answer `page` inside this office's frame with `status`: its title,
// the inside of its main (the network office's own press keys removed, every POST form made a
// network form) and its external scripts. `page` must be what the authenticated uplink brought
// from the network office: it is drawn as trusted markup. Only scripts whose address is a path of
// this program's own origin are kept.
void NetworkSheet(http::Response& w, http::Request& r, int status, const std::string& page);

}  // namespace tarn::pages
