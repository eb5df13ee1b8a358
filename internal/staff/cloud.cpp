// The office opened from the cloud: the person of a relayed press and its gate, and the persons
// of the cloud's own pages over a venue's copy or a network's own base.
#include "staff/cloud.h"

#include <openssl/crypto.h>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/door/print.h"
#include "platform/pages/lock.h"
#include "platform/pages/say.h"
#include "staff/door.h"
#include "staff/doorin.h"
#include "staff/helpers.h"

namespace tarn::staff {

using namespace doorin;

bool doorin::refusedTo(http::Response& w, http::Request& r, Service& s, const Who& who) {
  try {
    if (auto no = s.Refuse(r, r.Method, r.Path, r.RawQuery, formOf(r), who)) {
      let(r, who);  // the sheet is an office page: the person's rail and name
      pages::NoRight(w, r, pages::Refusal{no->What, no->Gives, no->Sees, no->Why});
      return true;
    }
  } catch (...) {
    pages::Fail(w, std::current_exception());
    return true;
  }
  return false;
}

namespace {

// The person of a press relayed from the cloud. Only FromCloud puts it into a request, so no
// header or form of a request can make one.
struct Relayed {
  Who who;
};

std::string AskManager(const std::vector<std::string>& names) {
  std::string s = "управляющего";
  if (!names.empty()) s += ": " + Join(names, ", ");
  return s;
}

bool SameMark(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool InOffice(const http::Request& r) { return r.Path == "/office" || r.Path.starts_with("/office/"); }

std::string GuestOf(Service& s, http::Request& r, const std::string& personID, bool network) {
  db::Rows row = s.pool.Query(r, "rights of " + personID, "select name, rights from staff.access_of($1::uuid)",
                              {personID});
  if (row.empty()) throw Error("rights of " + personID + ": no such person");
  Who who;
  who.PersonID = personID;
  who.Name = row.Text(0, 0);
  who.Rights = in::ArrayOf(row.At(0, 1));
  who.Network = network;
  if (!opensOffice(who.Rights)) return s.closedOffice(r);
  let(r, who);
  return "";
}

}  // namespace

std::string FromCloud(Service& s, http::Request& r, const std::string& personID, const std::string& mark) {
  db::Rows row = s.pool.Query(r, "person from the cloud " + personID,
                              "select name, active, coalesce(print, ''), rights from staff.access_of($1::uuid)",
                              {personID});
  if (row.empty() || !in::Truth(row.At(0, 1)) || row.At(0, 2).empty())
    return "В баре у вас больше нет пароля офиса. Если вам туда нужно — спросите " + AskManager(s.managers(r)) + ".";
  if (!SameMark(door::Mark(row.At(0, 2)), mark)) return "Пароль офиса сменили в баре: войдите с новым.";
  Who who;
  who.PersonID = personID;
  who.Name = row.Text(0, 0);
  who.Rights = in::ArrayOf(row.At(0, 3));
  if (!opensOffice(who.Rights)) return s.closedOffice(r);
  r.Set(Relayed{std::move(who)});
  return "";
}

bool fromCloud(const http::Request& r) { return r.Get<Relayed>() != nullptr; }

// From the cloud only the bar's office opens: never the till, the door pages or the static
// files. The cloud signed the person in, so no entry, cookie or silence clock is involved.
void cloudGate(http::Response& w, http::Request& r, Service& s, const Doors& d, const http::Handler& next) {
  if (!InOffice(r) || passes(r, d.open)) return http::Plain(w, 403, "Из облака открывается только офис бара.");
  Who who = r.Get<Relayed>()->who;
  if (refusedTo(w, r, s, who)) return;
  let(r, who);
  next(w, r);
}

std::string Guest(Service& s, http::Request& r, const std::string& personID) { return GuestOf(s, r, personID, false); }

std::string NetworkGuest(Service& s, http::Request& r, const std::string& personID) {
  return GuestOf(s, r, personID, true);
}

std::string BarGuest(Service& s, http::Request& r, db::Pool& bar, const std::string& personID, Held held) {
  Who who;
  who.PersonID = personID;
  who.Network = true;
  who.Held = std::move(held);
  db::Rows row = bar.Query(r, "person of the bar " + personID,
                           "select p.name, p.role from staff.list_people() p where p.id = $1::uuid", {personID});
  if (row.empty())
    return "Облако ещё не знает вас по данным бара: правку не сохранить. Нажмите «Повторить» через минуту.";
  who.Name = row.Text(0, 0);
  who.Rights = in::ArrayOf(
      s.pool.One(r, "rights of " + personID, "select staff.role_rights($1)", {row.Text(0, 1)}));
  Service copy{bar, s.tries};
  who.Givers = WithContext("managers of the bar", [&] { return copy.managers(r); });
  if (!opensOffice(who.Rights))
    return "Вашей должности офис не открыт: правку не сохранить. Если он вам нужен — спросите " +
           AskManager(who.Givers) + ".";
  let(r, who);
  return "";
}

bool Refused(Service& s, http::Response& w, http::Request& r) {
  if (!InOffice(r)) return false;
  return refusedTo(w, r, s, WhoIs(r));
}

bool GivesRights(const http::Request& r) { return WhoIs(r).May("staff.change"); }

std::string Unshared(Service& s, const http::Request& r) {
  Who who = WhoIs(r);
  if (!who.Network || who.May("network.change")) return "";
  std::string gives = "управляющий";
  if (std::vector<std::string> names = s.managers(r); !names.empty()) gives += ": " + Join(names, ", ");
  return "меню, техкарты, позиции склада и сорта сети вы только смотрите: менять их — право «Общее для сети». "
         "Права даёт " + gives + ".";
}

}  // namespace tarn::staff
