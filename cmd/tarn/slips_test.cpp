// The slip printer over the register's screens and slip routing: what prints within the press,
// what goes behind a screen, and what the answer tells the till, with the bar's slips reaching a
// fake network printer. The kitchen tickets are not in this build: their print run stands in as
// a run that lays one slip per bill and place and prints it on the routed printer.
#include <gtest/gtest.h>

#include <mutex>

#include "cmd/tarn/app.h"
#include "cmd/tarn/slips.h"
#include "platform/base/text.h"
#include "platform/dbtest/dbtest.h"
#include "platform/printer/printertest.h"
#include "register/register.h"

namespace tarn::app {
namespace {

struct Slips : testing::Test {
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  reg::Service till{.pool = *pool, .ListenAddress = "127.0.0.1:8085"};
  db::Ctx ctx;
  printer::test::FakePrinter kitchenPrinter, barPrinter;
  std::mutex mu;
  std::vector<std::string> runs;                    // "bills → places" of every run
  std::map<std::string, std::vector<std::string>> waiting;  // place → bills whose slips wait
  std::vector<printer::Unprinted> unprinted{{"kitchen", ""}, {"bar", ""}, {"sorts", ""}};

  SlipPapers papers() {
    return SlipPapers{
        .Unprinted = [this](const db::Ctx&, const std::string&) { return unprinted; },
        .Print =
            [this](const db::Ctx& c, const std::vector<std::string>& bills, const std::vector<std::string>& places,
                   const Devices& devices) {
              {
                std::lock_guard lock(mu);
                runs.push_back(Join(bills, ",") + " → " + Join(places, ","));
              }
              std::vector<printer::Outcome> out;
              for (const std::string& bill : bills)
                for (const std::string& place : places) {
                  std::optional<printer::Device> d = devices(c, place);
                  if (!d) continue;  // no printer set: the slip is dropped
                  printer::Sheet s(*d);
                  s.Center(56, place == "bar" ? "БАР" : "КУХНЯ");
                  s.Pair(24, "Счёт " + bill, "1");
                  std::string why;
                  try {
                    printer::Print(*d, s);
                  } catch (const std::exception& e) {
                    why = printer::Words(e);
                  }
                  out.push_back({bill, place, why});
                }
              return printer::Tally(out);
            },
        .Waiting = [this](const db::Ctx&, const std::string&, const std::string& place) { return waiting[place]; },
        .Log = {},
    };
  }
  std::string Printer(const std::string& address, const std::string& width) {
    till.AddPrinter(ctx, reg::Bar, "network", address, width, "");
    return pool->One(ctx, "key", "select id::text from register.printers where address = $1", {address});
  }
  void Screen(const std::string& place) {
    pool->One(ctx, "screen", "select register.tie_screen($1::uuid, $2, $3, '')::text",
              {reg::Bar, "print-" + place, place});
  }
};

// The kitchen has a tied screen, the bar none: the bar's slip prints within the press and is
// answered; the kitchen's prints behind, in a round of every bill whose kitchen slips wait.
TEST_F(Slips, AScreenedPlacePrintsBehindAndTheAnswerSaysWhoGotTheJob) {
  std::string k = Printer(kitchenPrinter.Address(), "80"), b = Printer(barPrinter.Address(), "58");
  till.SaveSlips(ctx, reg::Bar, k, b, "", "");
  Screen("kitchen");
  waiting["kitchen"] = {"12", "14"};
  SlipPrinter sp{.papers = papers(), .till = till, .bar = reg::Bar};
  printer::Printed p = sp.PrintSlips(ctx, "14");
  sp.behind.reset();  // waits for the background round
  EXPECT_EQ(p.Places, std::vector<std::string>{"bar"});
  EXPECT_TRUE(p.Unprinted.empty());
  EXPECT_EQ(p.Behind, std::vector<std::string>{"kitchen"});
  EXPECT_TRUE(p.Got("kitchen") && p.Got("bar"));
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"12,14 → kitchen", "14 → sorts,bar"}));

  // the bar's slip at its printer, in code page 866
  std::vector<printer::test::Printed> lines = printer::test::LinesOf(barPrinter.Slips(1)[0]);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].bytes, "      \x81\x80\x90");
  EXPECT_EQ(lines[1].bytes, "\x91\xe7\xf1\xe2 14" + std::string(24, ' ') + "1");
  EXPECT_EQ(kitchenPrinter.Slips(2).size(), 2u);
}

// A screenless place whose printer does not answer is reported with its words: the till must not
// say the job went there. A place with a screen and nothing waiting starts no round.
TEST_F(Slips, APrinterThatDoesNotAnswerIsNoPlaceThatGotTheJob) {
  int port;
  {
    printer::test::FakePrinter off;
    port = off.Port();
  }
  std::string k = Printer("127.0.0.1:" + std::to_string(port), "80");
  till.SaveSlips(ctx, reg::Bar, k, "", "", "");
  Screen("bar");
  unprinted = {{"kitchen", ""}};
  SlipPrinter sp{.papers = papers(), .till = till, .bar = reg::Bar};
  printer::Printed p = sp.PrintSlips(ctx, "7");
  sp.behind.reset();
  EXPECT_EQ(p.Unprinted, (std::vector<printer::Unprinted>{{"kitchen", "не отвечает"}}));
  EXPECT_FALSE(p.Got("kitchen"));
  EXPECT_TRUE(p.Got("bar")) << "the bar's screen shows the job";
  EXPECT_EQ(runs, std::vector<std::string>{"7 → sorts,kitchen"});
  auto [printed, words] = SlipPrinter{.papers = papers(), .till = till, .bar = reg::Bar}.CardSlips(ctx, "7");
  EXPECT_FALSE(printed);
  EXPECT_EQ(words, "принтер кухни не отвечает");
}

// A failure to ask whether a place has a screen fails the press, and nothing prints now.
TEST_F(Slips, AFailureAskingForAScreenPrintsNothing) {
  SlipPrinter sp{.papers = papers(), .till = till, .bar = "not a bar"};
  EXPECT_THROW(sp.PrintSlips(ctx, "7"), std::exception);
  EXPECT_TRUE(runs.empty());
  // "Напечатать ещё раз" of a place with nothing waiting prints nothing and says nothing
  SlipPrinter again{.papers = papers(), .till = till, .bar = reg::Bar};
  EXPECT_EQ(again.PlaceSlips(ctx, "kitchen"), (std::pair<bool, std::string>{false, ""}));
}

}  // namespace
}  // namespace tarn::app
