// Entries at the doors, the lookup of a person by four digits or by name and password, and the
// giving of passwords and digits. Secrets reach the database only as prints.
#include <fmt/format.h>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "platform/door/print.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {
namespace {

// The print every unknown name is tested against, so that a wrong name costs the same time as
// a wrong password. Made once, on first use; empty (fitting nothing) when it cannot be made.
const std::string& Stand() {
  // A function-local static is initialised once even when threads arrive together, so the slow
  // print is made a single time and later calls just read it.
  static const std::string print = [] {
    try {
      // The same number of rounds as for real passwords, because the rounds decide how long a test
      // takes; change one without the other and an unknown name answers in a different time.
      return door::Print("никто не вводит этого", door::PasswordRounds);
    } catch (const std::exception&) {
      return std::string();
    }
  }();
  return print;
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "ж" is D0
// B6: D0 counts, B6 does not, so the result is 1 where size() gives 2.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Shared by Entered and Looked, which differ only in `press`. An empty key gives nullopt without a
// query, and so does a key for which the database returns no row.
std::optional<Who> ReadEntry(db::Pool& pool, const db::Ctx& ctx, const std::string& key, const std::string& at,
                             bool press) {
  if (key.empty()) return std::nullopt;
  // The fields below are read by column number, so the select list and the indices 0 to 6 must
  // change together.
  db::Rows r = pool.Query(ctx, "who is at the " + at,
                          "select person_id::text, name, coalesce(shift_id::text, ''), quiet, coalesce(since, ''), "
                          "at_till, rights from staff.entered($1, $2, $3::boolean)",
                          {door::KeyPrint(key), at, press ? "true" : "false"});
  if (r.empty()) return std::nullopt;
  Who w;
  w.PersonID = r.Text(0, 0);
  w.Name = r.Text(0, 1);
  w.ShiftID = r.Text(0, 2);
  w.Quiet = std::stoi(r.Text(0, 3));
  w.Since = r.Text(0, 4);
  w.AtTill = in::Truth(r.At(0, 5));
  w.Rights = in::ArrayOf(r.At(0, 6));
  return w;
}

// The giver's rights for the database's check; null for no giver.
db::Arg Rights(const std::vector<std::string>* giver) {
  // A pointer to an empty list is still a giver, one without rights, and goes on as an array; only
  // a null pointer becomes the SQL null.
  return giver ? db::Arg(db::ArrayLiteral(*giver)) : db::Arg();
}

}  // namespace

// Makes ten symbols from ten random bytes; used both for passwords and for the setup code. The
// alphabet leaves out l, o, 0 and 1, which are easily confused when copied by hand.
std::string madeUp() {
  static const char* const symbols = "abcdefghijkmnpqrstuvwxyz23456789";
  std::string bytes;
  try {
    bytes = door::RandomBytes(10);
  } catch (...) {
    throw Error::Wrap("new password");
  }
  std::string out;
  // The alphabet has exactly 32 symbols, so the low five bits pick one with equal chance: byte 33
  // gives 33 & 31 = 1, "b". With another alphabet length the mask would skip symbols or read past
  // the end.
  for (unsigned char b : bytes) out += symbols[b & 31];
  return out;
}

// Returns the refusal to show, or an empty text when the password will do. Lengths 6 and 200 are
// both accepted and are counted in characters, so 200 Cyrillic letters pass although they take 400
// bytes.
std::string passwordWhy(std::string_view password) {
  size_t n = CodePoints(password);
  if (n < 6) return fmt::format("Пароль — не короче {} знаков: «квас1987».", 6);
  if (n > 200) return "Пароль длиннее двухсот знаков: такой не набрать без ошибки.";
  return "";
}

// Opens an entry and returns the browser's key. The database gets only the key's print, so the key
// cannot be read back later. A person who may not enter makes the query throw, and then no key is
// returned.
std::string Service::Enter(const db::Ctx& ctx, const std::string& personID, const std::string& at, bool atTill) {
  std::string what = "enter at the " + at;
  door::BrowserKey k = WithContext(what, [] { return door::NewKey(); });
  pool.One(ctx, what, "select staff.enter($1::uuid, $2, $3, $4::boolean)::text",
           {personID, at, k.Print, atTill ? "true" : "false"});
  return k.Key;
}

// For a press by the person: it counts as activity and starts the minutes of silence again.
std::optional<Who> Service::Entered(const db::Ctx& ctx, const std::string& key, const std::string& at) {
  return ReadEntry(pool, ctx, key, at, true);
}

// For a look that is no press: the same answer as Entered, but the clock of silence is left as it
// was.
std::optional<Who> Service::Looked(const db::Ctx& ctx, const std::string& key, const std::string& at) {
  return ReadEntry(pool, ctx, key, at, false);
}

// Tells whose key this was, even after an exit, so it is no proof of an entry. Only PersonID and
// Name are filled; Rights stays empty.
std::optional<Who> Service::KeyOwner(const db::Ctx& ctx, const std::string& key, const std::string& at) {
  if (key.empty()) return std::nullopt;
  db::Rows r = pool.Query(ctx, "whose key at the " + at, "select person_id::text, name from staff.key_owner($1, $2)",
                          {door::KeyPrint(key), at});
  if (r.empty()) return std::nullopt;
  Who w;
  w.PersonID = r.Text(0, 0);
  w.Name = r.Text(0, 1);
  return w;
}

void Service::Exit(const db::Ctx& ctx, const std::string& key) {
  if (key.empty()) return;
  pool.Query(ctx, "exit", "select staff.exit($1)", {door::KeyPrint(key)});
}

// Stored prints cannot be searched by digits, so each one is tested in turn until one fits. A miss
// costs a hash for every print in the list, which is why badly formed digits are turned away
// first. SetPin refuses digits in use, so the first fit is the owner.
std::string Service::PinOwner(const db::Ctx& ctx, std::string_view digits) {
  if (!in::FourDigits(digits)) return "";
  db::Rows r = pool.Query(ctx, "list pins", "select person_id::text, print from staff.pins()");
  for (size_t i = 0; i < r.size(); ++i)
    if (door::Fits(r.At(i, 1), digits)) return r.Text(i, 0);
  return "";
}

// Returns the person's ID, or an empty text both for an unknown name and for a wrong password, so
// the caller cannot tell the two apart.
std::string Service::PasswordOwner(const db::Ctx& ctx, std::string_view name, std::string_view password) {
  db::Rows r = pool.Query(ctx, "password of " + Quote(name), "select person_id::text, print from staff.password_of($1)",
                          {std::string(in::Trim(name))});
  if (r.empty()) {
    door::Fits(Stand(), password);
    return "";
  }
  return door::Fits(r.At(0, 1), password) ? r.Text(0, 0) : "";
}

// Gives the person's ID and stored print without testing any password; the caller does the test.
// An unknown name gives a pair of empty texts.
std::pair<std::string, std::string> Service::PasswordPrint(const db::Ctx& ctx, std::string_view name) {
  db::Rows r = pool.Query(ctx, "password of " + Quote(name), "select person_id::text, print from staff.password_of($1)",
                          {std::string(in::Trim(name))});
  if (r.empty()) return {};
  return {r.Text(0, 0), r.Text(0, 1)};
}

bool Service::OfficeIsNew(const db::Ctx& ctx) {
  return in::Truth(pool.One(ctx, "is the office new", "select staff.office_is_new()"));
}

// The code is returned only when the database has taken its print. Otherwise the result is empty,
// and the fresh code must not be shown, since it would open nothing.
std::string Service::SetupCode(const db::Ctx& ctx) {
  std::string code = WithContext("setup code", [] { return madeUp(); });
  bool minted = in::Truth(pool.One(ctx, "setup code", "select staff.mint_setup_code($1)", {door::KeyPrint(code)}));
  return minted ? code : std::string();
}

// Refusals the person can mend come back in Why; other failures are thrown. On success Why is
// empty and the person's ID is filled.
FirstGiven Service::FirstPassword(const db::Ctx& ctx, std::string_view name, std::string_view password,
                                  std::string_view again, const Proof& setup) {
  // Every try is counted as the office door's passwords are; the rules of a password test no
  // secret and give the try back.
  std::string key = "office " + setup.Host;
  // Take counts the try before anything is tested, so each way out below must settle it: Right
  // gives it back, Missed lets it stand.
  auto taken = tries.Take(key);
  if (!taken.Allowed) return {"", door::PausedWhy("Офис не принимает пароль", taken.Left)};
  std::string trimmed(in::Trim(name));
  std::string why = trimmed.empty() ? "Напишите своё имя — так вас будут звать в «Людях»." : passwordWhy(password);
  if (why.empty() && password != again) why = "Пароли не совпали: наберите один и тот же дважды.";
  if (!why.empty()) {
    tries.Right(key);
    return {"", why};
  }
  // At the machine itself no code is asked for and null is sent. Elsewhere the typed code is
  // trimmed first, because a stray blank would change its print.
  db::Arg code = setup.Local ? db::Arg() : db::Arg(door::KeyPrint(in::Trim(setup.Code)));
  std::string local = setup.Local ? "true" : "false";
  try {
    // the office is new and the code fits before the password's print is made
    pool.Query(ctx, "first password", "select staff.first_password_open($1, $2::boolean)", {code, local});
    std::string print = WithContext("first password", [&] { return door::Print(password, door::PasswordRounds); });
    // The code goes along a second time: the first query is a separate step, and somebody else may
    // have taken the office while the print was being made.
    std::string id = pool.One(ctx, "first password", "select staff.first_password($1, $2, $3, $4::boolean)::text",
                              {trimmed, print, code, local});
    tries.Right(key);
    return {id, ""};
  } catch (const std::exception& e) {
    const db::Error* d = db::DbErrorOf(e);
    // ZB001 marks a refusal by the database's own rules. Anything else, such as a lost connection,
    // says nothing about the code, so the try is given back.
    if (!d || d->State != "ZB001") {
      tries.Right(key);
      throw;
    }
    auto pause = tries.Missed(key);
    // A wrong code is answered as text, with the pause named when this miss was the one that shut
    // the door. Other refusals, such as an office no longer new, stay counted too but are thrown.
    if (d->Detail == "setup_code") return {"", pause.count() > 0 ? door::ShutWhy("офис не принимает пароль", pause) : d->Message};
    throw;
  }
}

// Returns the refusal for a password that breaks the rules, and throws for a bad ID or a database
// refusal. `kept` is the key of an entry that stays open while the person's other office entries
// end; when empty, null is sent instead of the print of an empty text.
std::string Service::SetPassword(const db::Ctx& ctx, const std::string& personID, std::string_view password,
                                 const std::string& kept, const std::vector<std::string>* giver) {
  if (auto why = passwordWhy(password); !why.empty()) return why;
  if (!in::IsKey(personID)) throw Error("set password: " + Quote(personID) + " is not a person");
  std::string print = door::Print(password, door::PasswordRounds);
  pool.Query(ctx, "set password", "select staff.set_password($1::uuid, $2, $3, $4::text[])",
             {personID, print, kept.empty() ? db::Arg() : db::Arg(door::KeyPrint(kept)), Rights(giver)});
  return "";
}

// Returns the password in plain text for the command line; afterwards just its print exists. In a
// new office it goes through FirstPassword, otherwise it replaces the password of a person found
// by name, ignoring case and outer blanks.
std::string Service::NewPassword(const db::Ctx& ctx, std::string_view name) {
  std::string trimmed(in::Trim(name));
  if (OfficeIsNew(ctx)) {
    std::string password = madeUp();
    // The command line runs on the machine itself.
    FirstGiven given = FirstPassword(ctx, trimmed, password, password, Proof{"", true, ""});
    if (!given.Why.empty()) throw Error(given.Why);
    return password;
  }
  auto id = pool.Maybe(ctx, "find " + Quote(trimmed),
                       "select p.id::text from staff.list_people() p where lower(btrim(p.name)) = lower(btrim($1)) "
                       "limit 1",
                       {trimmed});
  if (!id) throw Error("в «Людях» нет человека по имени " + Quote(trimmed));
  std::string password = madeUp();
  if (auto why = SetPassword(ctx, *id, password, ""); !why.empty()) throw Error(why);
  return password;
}

// The person's own print is passed over, so the same digits can be given to them again. Must run
// under the lock SetPin takes, or the answer may be out of date by the time of the write.
bool Service::pinTaken(db::Tx& tx, const std::string& personID, std::string_view digits) {
  db::Rows r = tx.Query("list pins", "select person_id::text, print from staff.pins()");
  bool taken = false;
  for (size_t i = 0; i < r.size(); ++i)
    if (r.At(i, 0) != personID && door::Fits(r.At(i, 1), digits)) taken = true;  // every print is tested
  return taken;
}

// Tries are counted under `by`, the giver, not under the person who gets the digits. Badly formed
// digits are refused before Take and cost no try.
std::string Service::SetPin(const db::Ctx& ctx, const std::string& personID, std::string_view typed,
                            const std::string& by, const std::vector<std::string>* giver) {
  std::string_view digits = in::Trim(typed);
  if (!in::FourDigits(digits)) return "Цифры для кассы — ровно четыре, и только цифры: 1234.";
  if (!in::IsKey(personID)) throw Error("set pin: " + Quote(personID) + " is not a person");
  // A refusal of digits in use tells the giver that somebody has them: each such answer is a
  // wrong try of the giver, so the card cannot be used to search the PINs of others.
  std::string key = "pin " + by;
  auto taken = tries.Take(key);
  if (!taken.Allowed) return door::PausedWhy("Офис не выдаёт цифры", taken.Left);
  try {
    // The slow print is made before the transaction opens, so it does not lengthen the time others
    // wait for the lock.
    std::string print = WithContext("set pin", [&] { return door::Print(digits, door::PinRounds); });
    db::Tx tx(pool, ctx);
    // Held until the transaction ends, so the check and the write form one step. Without it, two
    // givers could both find 4242 free and both store it.
    tx.Query("lock pins", "select pg_advisory_xact_lock(hashtext('staff.pins'))");
    if (pinTaken(tx, personID, digits)) {
      // Both returns below leave without calling Right, so the try stays counted.
      auto pause = tries.Missed(key);
      if (pause.count() > 0) return door::ShutWhy("офис не выдаёт цифры", pause);
      return "Такие цифры уже у другого. Дайте другие: по одинаковым касса не разберёт, кто за стойкой.";
    }
    tx.Query("set pin", "select staff.set_pin($1::uuid, $2, $3::text[])", {personID, print, Rights(giver)});
    tx.Commit();
  } catch (...) {
    // A failure or a database refusal tells the giver nothing about the digits of others, so the
    // try is given back.
    tries.Right(key);
    throw;
  }
  tries.Right(key);
  return "";
}

std::string Service::IdleMinutes(const db::Ctx& ctx) {
  return pool.One(ctx, "idle minutes", "select staff.idle_minutes()::text");
}

// The text goes to the database as typed; trimming, the whole-number check and the limit of 240
// are applied there, and a refusal is thrown.
void Service::SetIdleMinutes(const db::Ctx& ctx, std::string_view typed) {
  pool.Query(ctx, "set idle minutes", "select staff.set_idle_minutes($1)", {std::string(typed)});
}

}  // namespace tarn::staff
