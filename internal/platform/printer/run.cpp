// A print run over laid slips, its answer by place, and the per-place spool of rounds.
#include <algorithm>
#include <thread>

#include "platform/printer/printer.h"

namespace tarn::printer {

// A place in Behind counts as got just like one in Places; a place found only in Unprinted does
// not.
bool Printed::Got(std::string_view place) const {
  return std::find(Places.begin(), Places.end(), place) != Places.end() ||
         std::find(Behind.begin(), Behind.end(), place) != Behind.end();
}

std::string Says(const std::vector<Unprinted>& unprinted) {
  std::string out;
  for (const Unprinted& u : unprinted) {
    if (!out.empty()) out += "; ";
    out += u.Place == BarPlace ? "принтер бара" : u.Place == Sorts ? "принтер чеков на сорта" : "принтер кухни";
    out += u.Why.empty() ? " ещё не печатал" : " " + u.Why;
  }
  return out;
}

// Groups the slips by printer and runs one task per printer, so a silent one delays only its own
// slips. Tasks write to different elements of outcomes and failed, so these need no lock, but send
// and the hold callbacks can be called from several tasks at once and must allow it.
std::vector<Outcome> PrintAll(const std::vector<Slip>& slips, const Hold& hold, const Send& send) {
  std::vector<Outcome> outcomes(slips.size());
  // printers in the order of their first slip, each with its slips in order
  std::vector<std::pair<Device, std::vector<std::size_t>>> queues;
  for (std::size_t i = 0; i < slips.size(); ++i) {
    outcomes[i] = {slips[i].ID, slips[i].Place, ""};
    auto q = std::find_if(queues.begin(), queues.end(), [&](const auto& e) { return e.first == slips[i].Printer; });
    if (q == queues.end()) queues.push_back({slips[i].Printer, {i}});
    else q->second.push_back(i);
  }
  std::vector<std::exception_ptr> failed(queues.size());
  {
    // The closing brace joins the tasks before failed and outcomes are read.
    std::vector<std::jthread> tasks;
    for (std::size_t p = 0; p < queues.size(); ++p)
      tasks.emplace_back([&, p] {
        const auto& [device, order] = queues[p];
        try {
          std::string why;
          for (std::size_t k = 0; k < order.size(); ++k) {
            const Slip& slip = slips[order[k]];
            // At 20 s a slip under a 30 s lease, slips stamped at 0 would be free to another run
            // by 40; stamping this one and the rest again at 20 keeps them held. A Renew that
            // throws ends this queue before the send.
            if (why.empty() && k > 0 && hold.Renew) {
              std::vector<std::string> ahead;
              for (std::size_t j = k; j < order.size(); ++j) ahead.push_back(slips[order[j]].ID);
              hold.Renew(ahead);
            }
            if (why.empty()) {
              try {
                send(device, slip.Bytes);
              } catch (const std::exception& e) {
                // Once set, why stays set: the printer's later slips are not sent, yet each gets
                // this reason and is marked.
                why = Words(e);
                // An empty Why means printed, so a blank reason has to be replaced with words.
                if (why.find_first_not_of(" \t\r\n") == std::string::npos) why = "не напечатал";
              }
            }
            outcomes[order[k]].Why = why;
            if (hold.Mark) hold.Mark(slip, why);
          }
        } catch (...) {
          failed[p] = std::current_exception();
        }
      });
  }
  for (const std::exception_ptr& f : failed)
    if (f) std::rethrow_exception(f);
  return outcomes;
}

// One failure puts the whole place in Unprinted with its first reason, even if its other slips
// printed. A place without slips appears in neither list.
Printed Tally(const std::vector<Outcome>& outcomes) {
  std::vector<std::string> order{Kitchen, BarPlace, Sorts};
  for (const Outcome& o : outcomes)
    if (std::find(order.begin(), order.end(), o.Place) == order.end()) order.push_back(o.Place);
  Printed p;
  for (const std::string& place : order) {
    const Outcome* failed = nullptr;
    bool printed = false;
    for (const Outcome& o : outcomes) {
      if (o.Place != place) continue;
      if (!o.Why.empty() && !failed) failed = &o;
      if (o.Why.empty()) printed = true;
    }
    if (failed) p.Unprinted.push_back({place, failed->Why});
    else if (printed) p.Places.push_back(place);
  }
  return p;
}

Spool::~Spool() {
  std::unique_lock lock(mu_);
  ended_.wait(lock, [this] { return running_ == 0; });
}

std::mutex& Spool::turn(const std::string& place) {
  std::lock_guard lock(mu_);
  auto& t = turns_[place];
  if (!t) t = std::make_unique<std::mutex>();
  return *t;
}

// At most one round waits per place; another that comes meanwhile is dropped, as the waiting one
// has yet to start.
void Spool::Later(const std::string& place, Round round) {
  {
    std::lock_guard lock(mu_);
    if (waiting_[place]) return;
    waiting_[place] = true;
    ++running_;
  }
  std::thread([this, place, round = std::move(round)] {
    {
      std::lock_guard held(turn(place));
      {
        std::lock_guard lock(mu_);
        // Cleared before the round starts, so a request made while it runs gets a round of its
        // own.
        waiting_[place] = false;
      }
      try {
        round();
      } catch (...) {
        // a round reports its own failures; a stray one must not end the process
      }
    }
    // Notifying under the lock keeps the destructor from finishing while ended_ is still in use.
    std::lock_guard lock(mu_);
    --running_;
    ended_.notify_all();
  }).detach();
}

// Runs in the caller's task, so the round's exceptions reach the caller. It is not counted in
// running_, so the spool must outlive the call.
void Spool::Now(const std::string& place, const Round& round) {
  std::lock_guard held(turn(place));
  round();
}

}  // namespace tarn::printer
