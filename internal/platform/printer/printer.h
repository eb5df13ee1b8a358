// Receipt slips: a slip laid line by line on a Sheet and turned into ESC/POS bytes in code page
// 866, and the two ways a slip reaches its printer: raw bytes over TCP to a printer on the bar's
// network, or a RAW document through the Windows print spooler of the main computer. Every
// printing failure is a Trouble whose Russian words complete a sentence about the printer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/fail.h"

namespace tarn::printer {

// ---- The sheet ----

// The print-mode byte of ESC ! for one line.
using Look = std::uint8_t;
inline constexpr Look Plain = 0, Bold = 0x08, Tall = 0x10, Wide = 0x20;

// A printer: how it is reached, where, and its tape width in millimetres (58 or 80).
struct Device {
  std::string Way;      // "network" or "system"
  std::string Address;  // host or IPv4 address with an optional ":port"; for "system" the Windows name
  int Width = 80;
  // Characters of the plain font on one line: 32 on a 58 mm tape, 48 on any other.
  int Columns() const { return Width == 58 ? 32 : 48; }
  bool operator==(const Device&) const = default;
  auto operator<=>(const Device&) const = default;
};

// One slip, laid line by line; every operation appends at the end and none can fail.
class Sheet {
 public:
  explicit Sheet(const Device& d) : columns_(d.Columns()) {}
  int Columns() const { return columns_; }

  // The text wrapped to the room of the look, each line centred.
  void Center(Look look, std::string_view text);
  // The text wrapped to the room less the indent, each line after `indent` blanks; an indent that
  // leaves no room is dropped.
  void Left(Look look, int indent, std::string_view text);
  // The left text wrapped so that its first line ends with the right text at the right edge. A
  // right text that leaves no room beside it stands right-aligned on lines of its own after the
  // left text.
  void Pair(Look look, std::string_view left, std::string_view right);
  void Gap();
  // "-" across the whole plain width.
  void Rule();
  // The whole slip in ESC/POS: initialise, code page 17 (PC866), the lines with their print
  // modes, four feeds and a partial cut.
  std::string Bytes() const;

  struct Line {
    Look look = Plain;
    std::string text;  // UTF-8 as laid, leading blanks included
  };
  const std::vector<Line>& Lines() const { return lines_; }

 private:
  int room(Look look) const;
  int columns_;
  std::vector<Line> lines_;
};

inline Sheet NewSheet(const Device& d) { return Sheet(d); }

// The width of a text as the tape counts it: code points, a substituted one counting as its
// replacement ("…" counts 3), each invalid byte as one.
int Width(std::string_view text);
// The text in code page 866: the page's own characters, then the fixed substitutions (dashes,
// quotes, ₽ as "р", × as "x", … as "..."), anything else as "?".
std::string Encode(std::string_view text);
// The text wrapped into lines no wider than `room` (1 when less), words joined by one blank; a
// word wider than the room is cut.
std::vector<std::string> Wrap(std::string_view text, int room);

// ---- Troubles ----

// A printing failure: the words said after the printer's name, and the cause under them.
// Its text is the words alone without a cause, else "words: cause".
class Trouble : public Error {
 public:
  explicit Trouble(const std::string& words, std::exception_ptr cause = nullptr);
  std::string Words;
};

// The words of a Trouble anywhere in the failure's chain, else the failure's whole text.
std::string Words(const std::exception& e);
std::string Words(const std::exception_ptr& e);

// ---- Ways of printing ----

// The word that names the system way on pages: "Windows".
std::string SystemName();

// The network address with the default port 9100 when it names none; a bare IPv6 address is
// bracketed.
std::string Dial(std::string_view address);

// The functions of the Windows print spooler that printing uses, as values, so that the spooler
// can stand in a test. Every function answers whether it succeeded; `Error` gives the text of
// the last failure.
struct Spooler {
  using Handle = std::uintptr_t;
  std::function<bool(const std::u16string& name, Handle& h)> OpenPrinter;
  std::function<bool(Handle h, const std::u16string& document, const std::u16string& datatype)> StartDoc;
  std::function<bool(Handle h)> StartPage;
  std::function<bool(Handle h, std::string_view bytes, std::uint32_t& written)> WritePrinter;
  std::function<bool(Handle h)> EndPage;
  std::function<bool(Handle h)> EndDoc;
  std::function<bool(Handle h)> ClosePrinter;
  // Level-4 records of local and connected printers (flags 6): the names in the spooler's order.
  // Answers false on failure.
  std::function<bool(std::vector<std::u16string>& names)> EnumPrinters;
  std::function<std::string()> Error;
};
// The spooler of this computer. Where the program runs without Windows, opening any printer
// fails and no printer is installed.
const Spooler& SystemSpooler();

// UTF-8 as UTF-16; nullopt for a text that holds a NUL character (no spooler name can).
std::optional<std::u16string> Utf16(std::string_view text);
std::string Utf8(std::u16string_view text);

// Prints the slip's bytes by the device's way. Throws a Trouble. A network printer is given 3 s to take
// the connection and 5 s to take the bytes; `stop` abandons the connecting.
void Print(const Device& d, std::string_view bytes, std::stop_token stop = {}, const Spooler& spooler = SystemSpooler());
inline void Print(const Device& d, const Sheet& sheet, std::stop_token stop = {}, const Spooler& spooler = SystemSpooler()) {
  Print(d, sheet.Bytes(), stop, spooler);
}
// The raw bytes to a network printer at the address; throws a Trouble.
void SendNetwork(const std::string& address, std::string_view bytes, std::stop_token stop = {});
// The raw bytes as one RAW document to a Windows printer; throws a Trouble.
void SendSystem(const Spooler& spooler, const std::string& name, std::string_view bytes);
// The names of the printers installed in Windows; throws a Trouble.
std::vector<std::string> Installed(const Spooler& spooler = SystemSpooler());

// ---- Print runs ----

// The places a slip is printed for.
inline constexpr const char* Kitchen = "kitchen";
inline constexpr const char* BarPlace = "bar";
inline constexpr const char* Sorts = "sorts";

// A place whose slips did not print, and why ("" when no run has tried it yet).
struct Unprinted {
  std::string Place, Why;
  bool operator==(const Unprinted&) const = default;
};
// What one print run did, place by place.
struct Printed {
  std::vector<std::string> Places;     // printed in this run
  std::vector<printer::Unprinted> Unprinted;  // did not print in this run
  std::vector<std::string> Behind;     // handed to the place's spool: the place has a screen
  bool Nothing() const { return Places.empty() && Unprinted.empty(); }
  // The place got the job: its slip printed now, or its screen shows the job.
  bool Got(std::string_view place) const;
};
// "принтер кухни не отвечает; принтер бара ещё не печатал".
std::string Says(const std::vector<Unprinted>& unprinted);

// A laid slip of a run.
struct Slip {
  std::string ID;
  std::string Place;
  Device Printer;
  std::string Bytes;
};
// How a run keeps hold of its slips: before each slip is sent the run renews the lease of the
// slips its printer has still to send, so a run that outlasts one lease never lets another run
// take (and print again) a slip it is about to print; each slip is marked as soon as its printer
// answered. Both may throw: a failure stops that printer's slips and is thrown by PrintAll after
// every printer is done (the slips not marked stay taken until their lease runs out).
struct Hold {
  std::function<void(const std::vector<std::string>& ids)> Renew;
  std::function<void(const Slip& slip, const std::string& why)> Mark;  // why "" when printed
};
// The outcome of one slip: "" when printed, else the printer's words.
struct Outcome {
  std::string ID, Place, Why;
};
// Prints the slips, one task per distinct printer, each printer's slips in their order; after a
// printer's first failure its later slips get the same words untried. Answers the outcomes in
// the slips' order. `send` stands for Print in tests.
using Send = std::function<void(const Device& d, std::string_view bytes)>;
std::vector<Outcome> PrintAll(const std::vector<Slip>& slips, const Hold& hold, const Send& send);
// The run's answer by place, in the order kitchen, bar, sorts: a place with a failed slip is
// unprinted with its first words, else a place with a printed slip is printed.
Printed Tally(const std::vector<Outcome>& outcomes);

// ---- The per-place spool ----

// Keeps the rounds of one place apart: at most one runs and one more waits; rounds of different
// places run side by side. Lives for the whole process.
class Spool {
 public:
  using Round = std::function<void()>;
  Spool() = default;
  ~Spool();  // waits for the background rounds
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Runs the round in a task of its own under the place's turn, unless a round of the place
  // already waits: that one reads all waiting slips when it runs and serves this request too. A
  // round's failure is the round's own business (it logs it).
  void Later(const std::string& place, Round round);
  // Runs the round in the caller's task under the place's turn, after a running round ends.
  void Now(const std::string& place, const Round& round);

 private:
  std::mutex& turn(const std::string& place);
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<std::mutex>> turns_;
  std::map<std::string, bool> waiting_;
  int running_ = 0;  // background rounds not yet ended
  std::condition_variable ended_;
};

}  // namespace tarn::printer
