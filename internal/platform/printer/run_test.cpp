// Print runs over laid slips with their lease, and the per-place spool.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include "platform/printer/printer.h"

namespace tarn::printer {
namespace {

// Slips taken for 30 seconds of a clock that the slow printer of a test moves on, as the slip
// queue's taking mark works.
struct Leases {
  std::mutex mu;
  int now = 0;
  std::map<std::string, int> taken;  // slip → moment taken
  std::set<std::string> printed;
  std::vector<std::string> Take(const std::vector<std::string>& ids) {
    std::lock_guard lock(mu);
    std::vector<std::string> got;
    for (const std::string& id : ids) {
      if (printed.count(id)) continue;
      auto t = taken.find(id);
      if (t != taken.end() && now - t->second < 30) continue;
      taken[id] = now;
      got.push_back(id);
    }
    return got;
  }
  Hold Holding() {
    return Hold{.Renew =
                    [this](const std::vector<std::string>& ids) {
                      std::lock_guard lock(mu);
                      for (const std::string& id : ids) taken[id] = now;
                    },
                .Mark =
                    [this](const Slip& s, const std::string& why) {
                      std::lock_guard lock(mu);
                      taken.erase(s.ID);
                      if (why.empty()) printed.insert(s.ID);
                    }};
  }
};

const Device kitchen{"network", "192.168.1.50", 80}, bar{"network", "192.168.1.51", 58};

std::vector<Slip> slipsOf(const std::vector<std::string>& ids, const std::string& place, const Device& d) {
  std::vector<Slip> out;
  for (const std::string& id : ids) out.push_back({id, place, d, "slip " + id});
  return out;
}

// A printer that takes 20 s a slip: a run of five slips outlasts its 30 s lease. After every slip
// another run (a press at the till, the screen's "Напечатать ещё раз") takes what it can and
// prints it; every slip must still come out exactly once.
TEST(Runs, ARunLongerThanItsLeaseKeepsItsSlips) {
  Leases leases;
  std::vector<std::string> all{"s1", "s2", "s3", "s4", "s5"};
  std::map<std::string, int> prints;
  std::mutex mu;
  auto record = [&](std::string_view bytes) {
    std::lock_guard lock(mu);
    ++prints[std::string(bytes.substr(5))];
  };
  Send other = [&](const Device&, std::string_view bytes) { record(bytes); };
  Send slow = [&](const Device&, std::string_view bytes) {
    record(bytes);
    {
      std::lock_guard lock(leases.mu);
      leases.now += 20;
    }
    std::vector<std::string> took = leases.Take(all);
    if (!took.empty()) PrintAll(slipsOf(took, Kitchen, kitchen), leases.Holding(), other);
  };
  ASSERT_EQ(leases.Take(all), all);
  std::vector<Outcome> out = PrintAll(slipsOf(all, Kitchen, kitchen), leases.Holding(), slow);
  for (const std::string& id : all) EXPECT_EQ(prints[id], 1) << id << " printed " << prints[id] << " times";
  EXPECT_EQ(leases.printed.size(), 5u);
  EXPECT_TRUE(leases.taken.empty());
  EXPECT_EQ(Tally(out).Places, std::vector<std::string>{Kitchen});
}

TEST(Runs, APrinterStopsAtItsFirstFailureAndEachSlipIsMarkedAsItComesOut) {
  std::vector<std::string> events;
  std::mutex mu;
  auto note = [&](const std::string& e) {
    std::lock_guard lock(mu);
    events.push_back(e);
  };
  Hold hold{.Renew = {}, .Mark = [&](const Slip& s, const std::string& why) { note("mark " + s.ID + " " + why); }};
  std::vector<Slip> slips = slipsOf({"k1", "k2", "k3"}, Kitchen, kitchen);
  for (Slip& s : slipsOf({"b1"}, BarPlace, bar)) slips.push_back(s);
  for (Slip& s : slipsOf({"g1", "g2"}, Sorts, bar)) slips.push_back(s);
  std::promise<void> barDone;
  std::shared_future<void> barEnded = barDone.get_future().share();
  int barSlips = 0;
  Send send = [&](const Device& d, std::string_view bytes) {
    std::string id(bytes.substr(5));
    if (d == kitchen) {
      barEnded.wait();  // one silent printer does not hold the other back
      note("send " + id);
      if (id == "k2") throw Trouble("не принял листок", std::make_exception_ptr(Error("write: reset")));
      return;
    }
    note("send " + id);
    if (++barSlips == 3) barDone.set_value();
  };
  std::vector<Outcome> out = PrintAll(slips, hold, send);
  std::vector<std::string> whys;
  for (const Outcome& o : out) whys.push_back(o.ID + "=" + o.Why);
  EXPECT_EQ(whys, (std::vector<std::string>{"k1=", "k2=не принял листок", "k3=не принял листок", "b1=", "g1=", "g2="}));
  auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(at("mark k1 "), at("send k2"));
  EXPECT_EQ(at("send k3"), static_cast<long>(events.size())) << "k3 was tried";
  EXPECT_LT(at("mark b1 "), at("send g1")) << "the bar's printer prints the sort slips after its own, in order";
  Printed p = Tally(out);
  EXPECT_EQ(p.Places, (std::vector<std::string>{BarPlace, Sorts}));
  EXPECT_EQ(p.Unprinted, (std::vector<Unprinted>{{Kitchen, "не принял листок"}}));
  EXPECT_TRUE(p.Got(BarPlace));
  EXPECT_FALSE(p.Got(Kitchen));
  p.Behind = {Kitchen};
  EXPECT_TRUE(p.Got(Kitchen));

  // a failed renewal stops that printer before it prints what it may no longer hold
  std::vector<std::string> sent;
  Hold lost{.Renew = [](const std::vector<std::string>&) { throw Error("renew the slips: connection lost"); },
            .Mark = {}};
  EXPECT_THROW(PrintAll(slipsOf({"x1", "x2"}, Kitchen, kitchen), lost,
                        [&](const Device&, std::string_view b) { sent.emplace_back(b); }),
               Error);
  EXPECT_EQ(sent, std::vector<std::string>{"slip x1"});
}

TEST(Runs, WhatTheTillSaysOfUnprintedPlaces) {
  EXPECT_EQ(Says({}), "");
  EXPECT_EQ(Says({{Kitchen, "не отвечает"}, {BarPlace, ""}, {Sorts, "не принял листок"}}),
            "принтер кухни не отвечает; принтер бара ещё не печатал; принтер чеков на сорта не принял листок");
  EXPECT_TRUE(Printed{}.Nothing());
}

TEST(Spools, OneRoundRunsAndOneWaitsForEachPlace) {
  std::atomic<int> rounds = 0;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> order;
  std::mutex mu;
  {
    Spool spool;
    spool.Later(Kitchen, [&] {
      started.set_value();
      released.wait();
      ++rounds;
      std::lock_guard lock(mu);
      order.push_back("later");
    });
    started.get_future().wait();
    // ten presses while the kitchen prints: one more round waits, the rest are absorbed by it
    for (int i = 0; i < 10; ++i)
      spool.Later(Kitchen, [&] {
        ++rounds;
        std::lock_guard lock(mu);
        order.push_back("waiting");
      });
    // the bar never waits for the kitchen
    bool bar = false;
    spool.Now(BarPlace, [&] { bar = true; });
    EXPECT_TRUE(bar);
    // "Напечатать ещё раз" waits for the running round and runs in the caller's task
    std::thread again([&] {
      spool.Now(Kitchen, [&] {
        std::lock_guard lock(mu);
        order.push_back("now");
      });
    });
    release.set_value();
    again.join();
  }  // the spool waits for its rounds
  EXPECT_EQ(rounds, 2);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "later");
}

}  // namespace
}  // namespace tarn::printer
