// Once-only saving of a new sheet: presses of one sheet one at a time, and a short memory of what
// each laid sheet held, so a repeat is answered as the first press was.
#include <map>
#include <mutex>

#include "platform/base/text.h"
#include "platform/lists/lists.h"
#include "platform/paper/inside.h"
#include "platform/paper/paper.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::paper {

namespace {

constexpr auto kept = std::chrono::seconds(30);

// The presses of one sheet in flight.
struct Turn {
  std::mutex mu;
  int presses = 0;
};

// One laying press.
struct Press {
  std::string typed;  // the print of the press
  bool found = false;  // the press turned out to be a repeat of a laid sheet
  const void* laying = nullptr;
};

// What a request that came through Lay carries.
struct OnPress {
  std::shared_ptr<Press> press;
};

std::string PrintOf(http::Request& press) {
  http::Values v;
  for (const auto& [name, value] : press.Form())
    if (name != "do") v.Add(name, value);
  return Sha256Hex(http::Encode(v));
}

}  // namespace

struct Laying::State {
  struct Print {
    std::string typed;
    std::chrono::steady_clock::time_point at;
  };
  Clock now;
  std::mutex mu;  // the `laying` mutex: taken only for map work, always after a sheet's mutex
  std::map<std::string, std::shared_ptr<Turn>> turns;
  std::map<std::string, Print> laid;
};

struct Laid::Inside {
  Laying::State* s = nullptr;
  std::string sheet;
  std::shared_ptr<Turn> turn;
  std::unique_lock<std::mutex> held;
  std::shared_ptr<Press> press;
};

Laid::Laid(std::unique_ptr<Inside> in) : in_(std::move(in)) {}
Laid::Laid(Laid&&) noexcept = default;
Laid::~Laid() { Done(); }

void Laid::Done() {
  if (!in_) return;
  auto in = std::move(in_);
  {
    std::lock_guard<std::mutex> lock(in->s->mu);
    auto now = in->s->now();
    if (!in->press->found) {
      for (auto it = in->s->laid.begin(); it != in->s->laid.end();)
        it = now - it->second.at > kept ? in->s->laid.erase(it) : std::next(it);
      in->s->laid[in->sheet] = {in->press->typed, now};
    }
    if (--in->turn->presses == 0) in->s->turns.erase(in->sheet);
  }
  in->held.unlock();
}

Laying::Laying(Clock now) : s_(std::make_unique<State>()) { s_->now = std::move(now); }
Laying::~Laying() = default;

Laid Laying::Lay(http::Request& r) {
  auto in = std::make_unique<Laid::Inside>();
  in->s = s_.get();
  in->sheet = Sheet(r);
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    auto& turn = s_->turns[in->sheet];
    if (!turn) turn = std::make_shared<Turn>();
    ++turn->presses;
    in->turn = turn;
  }
  in->held = std::unique_lock<std::mutex>(in->turn->mu);
  in->press = std::make_shared<Press>();
  try {
    in->press->typed = PrintOf(r);
  } catch (...) {
    // Undo the turn on the way out: the press never ran.
    in->press->found = true;
    Laid undo(std::move(in));
    throw;
  }
  in->press->laying = s_.get();
  r.Set(OnPress{in->press});
  return Laid(std::move(in));
}

bool Laying::Stale(http::Request& r) {
  std::string sheet = Sheet(r);
  std::string typed;
  const OnPress* laid = r.Get<OnPress>();
  if (laid && laid->press && laid->press->laying == s_.get()) {
    typed = laid->press->typed;
    laid->press->found = true;
  } else {
    typed = PrintOf(r);
  }
  std::lock_guard<std::mutex> lock(s_->mu);
  auto it = s_->laid.find(sheet);
  if (it == s_->laid.end()) return true;
  return it->second.typed != typed || s_->now() - it->second.at > kept;
}

Laying& Sheets() {
  static Laying laying;
  return laying;
}

void Opened(http::Request& press) { press.Form().Set("sheet", Key()); }

std::string Sheet(http::Request& press) {
  std::string sheet = press.Form().Get("sheet");
  if (pages::Key(sheet)) return sheet;
  sheet = Key();
  press.Form().Set("sheet", sheet);
  return sheet;
}

void Again(http::Response& w, http::Request& press, const std::string& at, bool posted,
           const std::function<std::string(const std::string& word)>& said, Laying& laying) {
  if (laying.Stale(press)) {
    pages::Saying(w, press, at, "Этот лист уже записан — он перед вами. Набранное на нём после этого не сохранено.");
    return;
  }
  if (posted) {
    pages::Did(w, press, at, said("post"));
    return;
  }
  std::string word = press.Form().Get("do");
  if (word == "post") {
    pages::Saying(w, press, at, "Этот лист уже сохранён черновиком: проверьте его и проведите.");
    return;
  }
  pages::Did(w, press, at, said(word));
}

}  // namespace tarn::paper
