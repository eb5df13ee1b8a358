// Four digits typed at the till's senior window and at the kitchen pad.
#include <algorithm>

#include "platform/base/text.h"
#include "platform/door/tries.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {

Allowance Service::SeniorDigits(const db::Ctx& ctx, std::string_view digits, const std::vector<std::string>& required,
                                const std::string& host) {
  // The till's entry pad counts under the same key, so wrong digits at either place add up.
  std::string key = "till " + host;
  Allowance a;
  auto taken = tries.Take(key);
  if (!taken.Allowed) {
    a.Why = door::PausedWhy("Касса не принимает цифры", taken.Left);
    return a;
  }
  Senior s;
  try {
    s.ID = PinOwner(ctx, digits);
    if (!s.ID.empty()) {
      db::Rows r = pool.Query(ctx, "senior", "select staff.name_of($1::uuid), staff.rights_of($1::uuid)", {s.ID});
      s.Name = r.Text(0, 0);
      s.Rights = in::ArrayOf(r.At(0, 1));
    }
  } catch (...) {
    tries.Right(key);
    throw;
  }
  auto lacking = std::find_if(required.begin(), required.end(), [&](const std::string& c) {
    return std::find(s.Rights.begin(), s.Rights.end(), c) == s.Rights.end();
  });
  if (!s.ID.empty() && lacking == required.end()) {
    tries.Right(key);
    a.Allowed = true;
    a.By = s;
    return a;
  }
  // Digits of somebody without the right are a wrong try like digits of nobody: otherwise the
  // window would tell whose digits were typed without limit.
  auto pause = tries.Missed(key);
  if (pause.count() > 0) {
    a.Why = door::ShutWhy("касса не принимает цифры", pause);
  } else if (s.ID.empty()) {
    a.Why = "Таких цифр нет. Наберите ещё раз.";
  } else {
    // The refusal names the right and who holds it, never the person whose digits were typed:
    // the window must not tell whose digits these are.
    a.Why = "У этих цифр нет права «" + rightName(ctx, *lacking) + "».";
    try {
      if (std::string may = allMay(ctx, required); !may.empty()) a.Why += " Подойдут цифры: " + may + ".";
    } catch (const std::exception&) {
      // the names are a hint; the refusal stands without them
    }
  }
  return a;
}

KitchenTry Service::KitchenDigits(const db::Ctx& ctx, std::string_view digits, const std::string& host) {
  std::string key = "kitchen " + host;
  KitchenTry k;
  auto taken = tries.Take(key);
  if (!taken.Allowed) {
    k.Why = door::PausedWhy("Кухня не принимает цифры", taken.Left);
    return k;
  }
  std::string owner;
  try {
    owner = PinOwner(ctx, digits);
  } catch (...) {
    tries.Right(key);  // a broken database does not lock the pad
    throw;
  }
  if (owner.empty()) {
    auto pause = tries.Missed(key);
    k.Why = pause.count() > 0 ? door::ShutWhy("кухня не принимает цифры", pause) : "Таких цифр нет. Наберите свои ещё раз.";
    return k;
  }
  tries.Right(key);
  if (!May(ctx, owner, "kitchen")) {
    k.Why = kitchenWho(ctx);
    return k;
  }
  k.Key = Enter(ctx, owner, "kitchen", false);
  k.Entered = true;
  return k;
}

std::optional<Who> Service::Cook(const db::Ctx& ctx, const std::string& key, bool press) {
  return press ? Entered(ctx, key, "kitchen") : Looked(ctx, key, "kitchen");
}

std::string Service::CookRefusal(const db::Ctx& ctx, std::string_view pattern, const Who& who) {
  std::string right = pressRight(pattern);
  if (right.empty() || who.May(right)) return "";
  std::string why = "Нет права «" + rightName(ctx, right) + "». ";
  std::string may = allMay(ctx, {right});
  if (may.empty()) return why + "Его ставят в офисе: «Люди» → «Права».";
  return why + "Могут: " + may + " — пусть войдут своими цифрами.";
}

}  // namespace tarn::staff
