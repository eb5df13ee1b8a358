// The two ways a slip reaches a printer, and the words of their failures.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "platform/printer/inside.h"
#include "platform/printer/printer.h"

namespace tarn::printer {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Error joins the words and the cause into its text, so the member keeps the bare words for
// messages that must not show the cause.
Trouble::Trouble(const std::string& words, std::exception_ptr cause)
    : Error(cause ? Error(words, cause) : Error(words)), Words(words) {}

std::string Words(const std::exception& e) {
  // As also finds a Trouble beneath added context, so "print the kitchen's slip" wrapped around it
  // doesn't change the words a person reads.
  if (const Trouble* t = As<Trouble>(e)) return t->Words;
  return e.what();
}

// Rethrowing is the way to reach the object behind the pointer; e must not be null, as
// rethrow_exception requires.
std::string Words(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return Words(x);
  } catch (...) {
    return "unknown failure";
  }
}

std::string SystemName() { return "Windows"; }

namespace {

// Host and port of an address that names both, as a network dial splits it.
bool split(std::string_view a, std::string& host, std::string& port) {
  // "[fe80::1]:9200" gives host "fe80::1" and port "9200"; brackets with no ":" right after them
  // name no port and are refused.
  if (a.starts_with("[")) {
    auto close = a.find(']');
    if (close == std::string_view::npos || close + 1 >= a.size() || a[close + 1] != ':') return false;
    host = a.substr(1, close - 1);
    port = a.substr(close + 2);
    return true;
  }
  auto colon = a.rfind(':');
  // Two colons or more without brackets mean a bare IPv6 address, whose last group must not be
  // taken for a port: "fe80::1" is refused here.
  if (colon == std::string_view::npos || a.find(':') != colon) return false;
  host = a.substr(0, colon);
  port = a.substr(colon + 1);
  return true;
}

Error failure(const std::string& text) { return Error(text); }

}  // namespace

std::string Dial(std::string_view address) {
  std::string host, port;
  if (split(address, host, port)) return std::string(address);
  if (address.find(':') == std::string_view::npos) return std::string(address) + ":9100";
  return "[" + std::string(address) + "]:9100";
}

void SendNetwork(const std::string& address, std::string_view bytes, std::stop_token stop) {
  std::string host, port;
  // The brackets that Dial put around a bare IPv6 address come off again here, because the
  // resolver wants the plain host.
  split(Dial(address), host, port);
  asio::io_context io;
  tcp::resolver resolver(io);
  tcp::socket socket(io);
  // would_block stands for "no answer yet"; the handlers overwrite it with success or the real
  // error, and await watches for that change.
  boost::system::error_code result = asio::error::would_block;

  // Runs the io until `result` is set, the time is up or the caller gives up; then cancels what
  // is still pending and waits for it to end.
  auto await = [&](std::chrono::milliseconds within) {
    // One deadline covers the whole wait, so resolving and connecting share the same 3 s.
    auto until = std::chrono::steady_clock::now() + within;
    while (result == asio::error::would_block && !stop.stop_requested()) {
      auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      // An io_context that ran out of work stays stopped, and run_for would return at once without
      // this restart.
      io.restart();
      // The slices of at most 50 ms let a stop request be noticed soon, even when nothing happens
      // on the socket.
      io.run_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
    bool done = result != asio::error::would_block;
    if (!done) {
      resolver.cancel();
      boost::system::error_code ignored;
      socket.close(ignored);
      io.restart();
      // The handlers refer to locals of this function and to the caller's bytes, so they must all
      // have ended before an exception leaves it.
      io.run();
    }
    return done;
  };

  resolver.async_resolve(host, port, [&](const boost::system::error_code& ec, tcp::resolver::results_type found) {
    if (ec) {
      result = ec;
      return;
    }
    // Tries the found endpoints in turn and reports once: success at the first that connects, else
    // the last error.
    asio::async_connect(socket, found, [&](const boost::system::error_code& e, const tcp::endpoint&) { result = e; });
  });
  if (!await(std::chrono::seconds(3)))
    throw Trouble("не отвечает", std::make_exception_ptr(failure("dial " + host + ":" + port + ": " +
                                                                 (stop.stop_requested() ? "given up" : "no answer within 3 s"))));
  // An answer came in time but it was an error, such as a refused connection; the words stay the
  // same and only the cause tells it from silence.
  if (result) throw Trouble("не отвечает", std::make_exception_ptr(failure("dial " + host + ":" + port + ": " + result.message())));

  // Back to "no answer yet"; with the connect's success left in place the next await would return
  // before the write had ended.
  result = asio::error::would_block;
  // The buffer only points at the caller's bytes. async_write goes on until all of them are handed
  // over or an error comes.
  asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                    [&](const boost::system::error_code& e, std::size_t) { result = e; });
  if (!await(std::chrono::seconds(5)))
    throw Trouble("не принял листок", std::make_exception_ptr(failure("write: the printer took nothing within 5 s")));
  if (result) {
    boost::system::error_code ignored;
    socket.close(ignored);
    throw Trouble("не принял листок", std::make_exception_ptr(failure("write: " + result.message())));
  }
  boost::system::error_code closed;
  // Ending the sending side tells the printer that no more bytes of this slip will come.
  socket.shutdown(tcp::socket::shutdown_send, closed);
  socket.close(closed);
  if (closed) throw Trouble("не принял листок", std::make_exception_ptr(failure("close: " + closed.message())));
}

void SendSystem(const Spooler& sp, const std::string& name, std::string_view bytes) {
  // Error gives the last failure, so this must be called right after the step that failed, before
  // another spooler call.
  auto cause = [&sp] { return std::make_exception_ptr(failure(sp.Error ? sp.Error() : "the spooler failed")); };
  std::optional<std::u16string> wide = Utf16(name);
  // Refused before anything is opened, so there is no handle to close.
  if (!wide) throw Trouble("не найден в Windows", std::make_exception_ptr(failure("the name holds a NUL character")));
  Spooler::Handle h = 0;
  if (!sp.OpenPrinter(*wide, h)) throw Trouble("не найден в Windows", cause());
  // Tells the handler below whether a document is open: after a failed StartDoc only the handle is
  // closed, after any later failure EndDoc comes first.
  bool started = false;
  try {
    if (!sp.StartDoc(h, u"kelmor", u"RAW")) throw Trouble("не принял листок", cause());
    started = true;
    if (!sp.StartPage(h)) throw Trouble("не принял листок", cause());
    std::uint32_t written = 0;
    bool ok = sp.WritePrinter(h, bytes, written);
    // Taken before EndPage, which could replace the write's error with its own.
    std::exception_ptr why = ok ? nullptr : cause();
    sp.EndPage(h);
    if (!ok) throw Trouble("не принял листок", why);
    // A write can succeed and still take fewer bytes; a slip cut short counts as not printed.
    if (written < bytes.size())
      throw Trouble("не принял листок", std::make_exception_ptr(failure("the spooler took " + std::to_string(written) +
                                                                         " of " + std::to_string(bytes.size()) + " bytes")));
  } catch (...) {
    if (started) sp.EndDoc(h);
    sp.ClosePrinter(h);
    throw;
  }
  sp.EndDoc(h);
  sp.ClosePrinter(h);
}

std::vector<std::string> Installed(const Spooler& sp) {
  std::vector<std::u16string> names;
  // Only a failed call is a trouble; an empty list is a valid answer.
  if (!sp.EnumPrinters(names))
    throw Trouble("Windows не дал список принтеров",
                  std::make_exception_ptr(failure(sp.Error ? sp.Error() : "the spooler failed")));
  std::vector<std::string> out;
  for (const std::u16string& n : names) out.push_back(Utf8(n));
  return out;
}

void Print(const Device& d, std::string_view bytes, std::stop_token stop, const Spooler& spooler) {
  // Both ways take the same Address: a host for the network, a Windows name for the spooler.
  // `stop` reaches the network way alone.
  if (d.Way == "network") return SendNetwork(d.Address, bytes, stop);
  if (d.Way == "system") return SendSystem(spooler, d.Address, bytes);
  throw Trouble("подключён неизвестным способом «" + d.Way + "»");
}

std::optional<std::u16string> Utf16(std::string_view s) {
  std::u16string out;
  for (const Point& p : points(s)) {
    // The marker 0xFFFFFFFF must be replaced before the range test below, or it would be split
    // into a meaningless surrogate pair.
    char32_t cp = p.cp == invalid ? 0xFFFD : p.cp;
    if (cp == 0) return std::nullopt;
    if (cp >= 0x10000) {
      // For 🍺, U+1F37A, the rest after 0x10000 is 0xF37A: its high bits 0x3C give 0xD83C and its
      // low ten bits 0x37A give 0xDF7A.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp == 0) break;  // a NUL-terminated name ends there
    // A high surrogate followed by a low one is joined and both units are consumed; a surrogate
    // without its partner becomes U+FFFD, as UTF-8 can't hold it.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // "К", U+041A, becomes 0xD0 0x9A: the upper bits go into the lead byte, the lower six into
      // the next.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // 🍺, U+1F37A, becomes 0xF0 0x9F 0x8D 0xBA.
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

#ifndef _WIN32
// Without Windows there is no print spooler: no printer is installed, and none opens.
const Spooler& SystemSpooler() {
  // OpenPrinter's refusal already ends SendSystem, while EnumPrinters succeeds with no names, so
  // Installed answers an empty list and doesn't throw.
  static const Spooler none{
      .OpenPrinter = [](const std::u16string&, Spooler::Handle&) { return false; },
      .StartDoc = [](Spooler::Handle, const std::u16string&, const std::u16string&) { return false; },
      .StartPage = [](Spooler::Handle) { return false; },
      .WritePrinter = [](Spooler::Handle, std::string_view, std::uint32_t&) { return false; },
      .EndPage = [](Spooler::Handle) { return false; },
      .EndDoc = [](Spooler::Handle) { return false; },
      .ClosePrinter = [](Spooler::Handle) { return false; },
      .EnumPrinters = [](std::vector<std::u16string>& names) {
        names.clear();
        return true;
      },
      .Error = [] { return std::string("this computer has no Windows print spooler"); },
  };
  return none;
}
#endif

}  // namespace tarn::printer
