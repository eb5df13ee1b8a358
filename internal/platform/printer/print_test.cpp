// The ways of printing: a network printer (a fake one on 127.0.0.1 that keeps what it gets), the
// Windows spooler's steps against a spooler of the test's own, and the words of troubles.
#include <gtest/gtest.h>

#include "platform/printer/printer.h"
#include "platform/printer/printertest.h"

namespace tarn::printer {
namespace {

// Covers the whole path from Sheet through Encode to the socket, so a change in wrapping, print
// modes or code page shows up here.
TEST(Network, TheFakePrinterGetsTheSlipByteForByte) {
  test::FakePrinter fake;
  Device d{"network", fake.Address(), 58};
  Sheet s(d);
  // 56 is 0x38, Bold, Tall and Wide together. Wide halves the 32 columns of a 58 mm tape to 16, so
  // the five letters get (16 - 5) / 2 = 5 blanks before them.
  s.Center(56, "Кухня");
  // 24 is Bold and Tall, which keeps all 32 columns: 17 characters on the left, 14 blanks and the
  // "2" fill the line exactly.
  s.Pair(24, "Борщ с пампушками", "2");
  // The dash and the angle quotes are not in the code page, so the expected bytes hold a plain "-"
  // and straight quotes.
  s.Left(0, 2, "без сметаны — «на вынос»");
  Print(d, s);
  std::vector<std::string> got = fake.Slips(1);
  ASSERT_EQ(got.size(), 1u);
  // The length 10 is given because the text ends in a zero byte, which a plain literal would lose.
  const std::string expected = std::string("\x1b\x40\x1c\x2e\x1b\x74\x11\x1b\x21\x00", 10) +
                               "\x1b\x21\x38" "     \x8a\xe3\xe5\xad\xef\n" +
                               "\x1b\x21\x18" "\x81\xae\xe0\xe9 \xe1 \xaf\xa0\xac\xaf\xe3\xe8\xaa\xa0\xac\xa8" +
                               std::string(14, ' ') + "2\n" +
                               std::string("\x1b\x21\x00", 3) + "  \xa1\xa5\xa7 \xe1\xac\xa5\xe2\xa0\xad\xeb - \"\xad\xa0 " +
                               "\xa2\xeb\xad\xae\xe1\"\n" + "\n\n\n\n\x1d\x56\x01";
  EXPECT_EQ(got[0], expected);
}

TEST(Network, AddressesAndRefusals) {
  struct Case {
    std::string typed, dialled;
  };
  // Covers each branch of Dial: no port, a port given, a host name, a bare IPv6 address and a
  // bracketed one with its port.
  for (const Case& c : std::vector<Case>{{"192.168.1.50", "192.168.1.50:9100"},
                                         {"192.168.1.50:9100", "192.168.1.50:9100"},
                                         {"192.168.1.50:9101", "192.168.1.50:9101"},
                                         {"kitchen-printer.local", "kitchen-printer.local:9100"},
                                         {"fe80::1", "[fe80::1]:9100"},
                                         {"[fe80::1]:9200", "[fe80::1]:9200"}})
    EXPECT_EQ(Dial(c.typed), c.dialled) << c.typed;

  // nothing listens: the port of a printer just switched off
  int port;
  {
    // The fake lives only inside this block; its port number is kept to dial after it is gone.
    test::FakePrinter gone;
    port = gone.Port();
  }
  try {
    Print(Device{"network", "127.0.0.1:" + std::to_string(port), 80}, Sheet(Device{}));
    ADD_FAILURE() << "printed to nobody";
  } catch (const Trouble& t) {
    EXPECT_EQ(t.Words, "не отвечает");
    // Only the start is compared, since the port and the system's own error message follow it.
    EXPECT_TRUE(std::string(t.what()).starts_with("не отвечает: dial 127.0.0.1:")) << t.what();
  }

  test::FakePrinter fake;
  try {
    // The address is a working one, so the refusal can only come from the unknown way.
    Print(Device{"usb", fake.Address(), 80}, Sheet(Device{}));
    ADD_FAILURE() << "printed by an unknown way";
  } catch (const Trouble& t) {
    EXPECT_STREQ(t.what(), "подключён неизвестным способом «usb»");
  }
  // a second slip proves the printer still listened and took nothing of the first
  Print(Device{"network", fake.Address(), 80}, Sheet(Device{}));
  EXPECT_EQ(fake.Slips(1).size(), 1u);
}

TEST(Troubles, WordsReadThroughContext) {
  Trouble bare("не отвечает");
  EXPECT_STREQ(bare.what(), "не отвечает");
  // The cause joins what() after a colon but must stay out of Words.
  Trouble caused("не принял листок", std::make_exception_ptr(Error("write: broken pipe")));
  EXPECT_STREQ(caused.what(), "не принял листок: write: broken pipe");
  try {
    try {
      throw caused;
    } catch (...) {
      // Wrapping inside the handler puts context around the Trouble being handled, as callers of
      // Print may do.
      throw Error::Wrap("print the kitchen's slip");
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(Words(e), "не принял листок");
    // The pointer form must give the same answer as the reference form.
    EXPECT_EQ(Words(std::current_exception()), "не принял листок");
    EXPECT_NE(As<Error>(e), nullptr);
  }
  // With no Trouble in the chain the whole text is the answer.
  EXPECT_EQ(Words(Error("take the slips: connection lost")), "take the slips: connection lost");
}

// A spooler that notes each call and fails the step it is told to.
struct FakeSpooler {
  // Holds the steps in order, those that failed included, since each is noted before it answers.
  std::vector<std::string> calls;
  // Empty fails no step, as no step has an empty name.
  std::string fail;                 // the step that fails
  // Must not exceed the slip's size, or the unsigned count would wrap round.
  std::uint32_t short_by = 0;       // a write that takes fewer bytes
  std::vector<std::u16string> installed;
  std::string written;
  // The functions keep a pointer to this object, so it must outlive the Spooler and stay where it
  // is. In return, a field changed after Make takes effect at the next call.
  Spooler Make() {
    auto step = [this](const std::string& name) {
      calls.push_back(name);
      return fail != name;
    };
    return Spooler{
        .OpenPrinter =
            [=, this](const std::u16string& name, Spooler::Handle& h) {
              // A recognisable handle: the "7" at the end of the "doc" entry shows that StartDoc
              // got what OpenPrinter gave.
              h = 7;
              calls.push_back("open " + Utf8(name));
              return fail != "open";
            },
        .StartDoc =
            [=, this](Spooler::Handle h, const std::u16string& doc, const std::u16string& type) {
              calls.push_back("doc " + Utf8(doc) + " " + Utf8(type) + " " + std::to_string(h));
              return fail != "doc";
            },
        .StartPage = [=](Spooler::Handle) { return step("page"); },
        .WritePrinter =
            [=, this](Spooler::Handle, std::string_view bytes, std::uint32_t& n) {
              // The count is set even when the write is told to fail, so a failing step and a
              // short count can be tested apart.
              n = static_cast<std::uint32_t>(bytes.size()) - short_by;
              written = bytes;
              return step("write");
            },
        .EndPage = [=](Spooler::Handle) { return step("endpage"); },
        .EndDoc = [=](Spooler::Handle) { return step("enddoc"); },
        .ClosePrinter = [=](Spooler::Handle) { return step("close"); },
        .EnumPrinters =
            [this](std::vector<std::u16string>& names) {
              names = installed;
              return fail != "enum";
            },
        .Error = [] { return std::string("Windows error 1801: The printer name is invalid."); },
    };
  }
};

// Each case names the step that fails, the words expected and the exact calls, which pins both the
// order and the closing steps after a failure.
TEST(System, TheSpoolersStepsAndWhatEachFailureSays) {
  struct Case {
    std::string fail;
    std::uint32_t short_by;
    std::string words;
    std::vector<std::string> calls;
  };
  const std::string open = "open Кухня POS-58", doc = "doc kelmor RAW 7";
  // Once the printer is open, "close" ends every list. "enddoc" appears only if the document
  // started, and "endpage" only if the page did. A short write reports a trouble after the same
  // calls as a good one, and a failed "endpage" reports none.
  const std::vector<Case> cases = {
      {"", 0, "", {open, doc, "page", "write", "endpage", "enddoc", "close"}},
      {"open", 0, "не найден в Windows", {open}},
      {"doc", 0, "не принял листок", {open, doc, "close"}},
      {"page", 0, "не принял листок", {open, doc, "page", "enddoc", "close"}},
      {"write", 0, "не принял листок", {open, doc, "page", "write", "endpage", "enddoc", "close"}},
      {"", 3, "не принял листок", {open, doc, "page", "write", "endpage", "enddoc", "close"}},
      {"endpage", 0, "", {open, doc, "page", "write", "endpage", "enddoc", "close"}},
  };
  for (const Case& c : cases) {
    FakeSpooler fake{.fail = c.fail, .short_by = c.short_by};
    Spooler sp = fake.Make();
    Device d{"system", "Кухня POS-58", 80};
    Sheet s(d);
    s.Left(0, 0, "Щи");
    // Stays empty when Print doesn't throw, which is what the cases with empty words expect.
    std::string words;
    try {
      Print(d, s, {}, sp);
    } catch (const Trouble& t) {
      words = t.Words;
      // The spooler's own error text must arrive as the cause behind the words.
      if (c.fail == "open") EXPECT_STREQ(t.what(), "не найден в Windows: Windows error 1801: The printer name is invalid.");
    }
    EXPECT_EQ(words, c.words) << c.fail;
    EXPECT_EQ(fake.calls, c.calls) << c.fail;
    // Only a run without failures must hand over exactly the sheet's bytes.
    if (c.fail.empty() && !c.short_by) EXPECT_EQ(fake.written, s.Bytes());
  }
  FakeSpooler fake;
  Spooler sp = fake.Make();
  try {
    // The length 12 counts ten bytes of Cyrillic, the NUL and the "x"; without it the string would
    // end at the NUL and be a valid name.
    SendSystem(sp, std::string("Кухня\0x", 12), "x");
    ADD_FAILURE() << "a name with NUL opened";
  } catch (const Trouble& t) {
    EXPECT_EQ(t.Words, "не найден в Windows");
  }
  // No call at all: the name is refused before OpenPrinter.
  EXPECT_TRUE(fake.calls.empty());
}

TEST(System, InstalledPrinters) {
  FakeSpooler fake;
  Spooler sp = fake.Make();
  EXPECT_TRUE(Installed(sp).empty());
  // The list must come back in the spooler's order with nothing dropped, the empty name included.
  // Make ran before this line, yet sp sees the new list.
  fake.installed = {u"POS-80 Кухня", u"", u"\\\\office\\HP LaserJet"};
  EXPECT_EQ(Installed(sp), (std::vector<std::string>{"POS-80 Кухня", "", "\\\\office\\HP LaserJet"}));
  fake.fail = "enum";
  try {
    Installed(sp);
    ADD_FAILURE();
  } catch (const Trouble& t) {
    EXPECT_EQ(t.Words, "Windows не дал список принтеров");
  }
  // this computer has no Windows: nothing is installed and no printer opens
  EXPECT_TRUE(Installed().empty());
  try {
    // No spooler is passed, so this goes through SystemSpooler.
    Print(Device{"system", "POS-80", 80}, Sheet(Device{}));
    ADD_FAILURE();
  } catch (const Trouble& t) {
    EXPECT_EQ(t.Words, "не найден в Windows");
  }
  EXPECT_EQ(SystemName(), "Windows");
  // The emoji lies above U+FFFF, so the round trip passes through a surrogate pair and back.
  EXPECT_EQ(Utf8(*Utf16("Принтер 🍺 x")), "Принтер 🍺 x");
}

}  // namespace
}  // namespace tarn::printer
