// Staff and access: the bar's people and their positions, rights and what an office request
// or a till press needs, personal shifts, entries at the till, office and kitchen doors, PINs,
// passwords, the senior's digits and the remembered periods of office lists (schema `staff`).
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/door/tries.h"
#include "platform/embed/embed.h"

namespace tarn::staff {

// The area's migrations and SQL code, carried inside the program.
const embed::Tree& Files();
// The area for the migration run: schema `staff`, depending on `company`; personal shifts are
// dated by their opening.
db::Area Area();

// ---- People and positions ----

struct Position {
  std::string Code;
  std::string Name;
};
// The seven positions in the order of every position list on screen, the manager first.
const std::vector<Position>& positions();
// The title of a position, or the code itself when no position has it.
std::string roleName(std::string_view code);

// A working person as the people list shows them.
struct Person {
  std::string ID, Name, Role;
  bool OnShift = false, HasPin = false, HasPassword = false;
  std::string Called() const { return roleName(Role); }
  // The first character (code point) of the name; empty for an empty name.
  std::string Initial() const;
};

// A person on an open personal shift; Since is "HH24:MI" for a shift opened today (Moscow),
// else "DD.MM HH24:MI". PersonID tells the shift's person, whose name need not be theirs alone.
struct OnShift {
  std::string ShiftID, Name, Role, Since, PersonID;
  std::string Called() const { return roleName(Role); }
};

// A change of position asked for on the card: from the bar day Since ("YYYY-MM-DD", empty =
// today), not before From (the first unpaid day, empty = no limit), saved by By (a person key).
struct Move {
  std::string Since, From, By;
};

// Whether the failure is the refusal that keeps the bar's last manager who enters the office.
bool lastManager(const std::exception& e);

// ---- Rights ----

// One office section: read with See, written with Change (empty when only the manager writes).
struct Section {
  std::string Mark, Name, See, Change, Home;
};
// The seventeen office sections in their fixed order, "menu" first.
const std::vector<Section>& sections();
// The section of an office path that no place covers: the manager's alone.
const Section& unplaced();

// The person behind a request, as the door reads them at every press.
struct Who {
  std::string PersonID;
  std::string Name;
  std::string ShiftID;  // the open personal shift presses are signed with; empty when none
  int Quiet = 0;        // seconds left before the screen falls asleep; 0 = never
  std::string Since;    // when the shift opened; empty without one
  bool AtTill = false;  // the entry was made on a till computer
  std::vector<std::string> Rights;  // in the order of the rights table
  bool Network = false;             // acts in the office of a network of bars
  // For a bar's person in a network office: what other bars hold of the thing a request
  // changes (empty when only their own bar uses it).
  std::function<std::string(std::string_view method, std::string_view target)> Held;
  std::vector<std::string> Givers;  // who gives rights to such a person

  // The code is among Rights.
  bool May(std::string_view right) const;
  // Whether the person may make the request: method and target (path, optionally "?" and a
  // query, optionally "#" and a form field name). Works in memory; never fails.
  bool MayAt(std::string_view method, std::string_view target) const;
};

// A right the rules ask for and the section it belongs to (null when no right is needed).
struct Need {
  std::string Right;
  const Section* Of = nullptr;
};

// The posted form as the rules read it. Read is false when the form could not be read.
struct Form {
  bool Read = true;
  std::vector<std::pair<std::string, std::string>> Values;  // every posted value, in order
  bool Has(std::string_view name) const;
  std::string First(std::string_view name) const;  // "" when absent
  std::vector<std::string> All(std::string_view name) const;
};

// The office's style sheets and scripts served as files, which a GET reads with no right; and the
// presses under an open place ("/office/enter") that need no right. Any other press under an open
// place needs "staff.change".
const std::vector<std::string_view>& openSheets();
const std::vector<std::string_view>& openPresses();

// The right the place of an office target needs: "see" for reading (GET or HEAD of a path not
// ending in "/new" or "/add"), "change" otherwise; no right for "/office", "/office/", the files
// of openSheets and, under an open place, for reading and for openPresses; "staff.change" for a
// path no place covers.
Need need(std::string_view method, std::string_view target);
// The "see" right of a second section the target needs beside its own, or none.
Need beside(std::string_view method, std::string_view target);
// For a POST to a guarded path: the right asked by the first guarded field whose value differs,
// as a sum, from the value drawn on the page; none when nothing differs.
Need touched(std::string_view method, std::string_view path, const Form& form);
// The length of the match of a path pattern ("*" = one segment, optional "?tab=<name>") against
// the path's first segments; 0 for no match.
int begins(std::string_view pattern, std::string_view path, std::string_view tab);
// The pattern covers the whole path.
bool whole(std::string_view pattern, std::string_view path);
// A field-name rule ending in "*" matches a name beginning with the rest and gives the suffix;
// any other rule matches only an equal name.
std::optional<std::string> matches(std::string_view rule, std::string_view name);
// A typed sum without blanks, with "." for "," and "-" for U+2212 and no trailing fraction zeros.
std::string bare(std::string_view text);
bool sameSum(std::string_view a, std::string_view b);
// Whether a request changes something a network of bars shares.
bool shared(std::string_view method, std::string_view target);
// Whether the network check stops this person making this request.
bool unshared(const Who& who, std::string_view method, std::string_view target);
// The person's check function for the frame's lock, or an empty function when the person reads
// and writes every section (nothing to lock).
std::function<bool(std::string_view method, std::string_view target)> mayFor(const Who& who);
// The marks of the sections whose "see" right the person lacks, in section order.
std::vector<std::string> shutFor(const Who& who);

// What a refused office request tells the person.
struct Refusal {
  std::string What;   // the section, or "Общее для сети"
  std::string Gives;  // who gives the right: "управляющий: <names>"
  bool Sees = false;  // the person may read the section
  std::string Why;    // for a network refusal, what other bars hold
};

// One row of the rights table: the positions ticked for the right (sorted), Sees empty when none.
struct RightRow {
  std::string Code, Place, Title, Sees;
  std::vector<std::string> Roles;
};

// ---- Cloud officers, staff events, confirmations and headcount ----

// A person who may sign in at the cloud office with the password they have in the bar.
struct Officer {
  std::string ID, Name;
  std::string Print;  // the password print: the cloud compares typed passwords with it; never logged
  bool In = false;    // the person's rights open at least one office section
};

// Whether the rights hold the "see" right of at least one office section.
bool opensOffice(const std::vector<std::string>& rights);

// One staff event of the office journal.
struct Event {
  std::string ID;
  std::string Kind;  // "rights", "role_move", "fired" or "shift_close_senior"
  std::chrono::system_clock::time_point At;
  std::string PersonID;    // "" for "rights"
  std::string PersonName;  // "" for "rights"
  std::string Who;         // who made the change; for "rights" the name saved with it
  std::string AllowedBy;   // the senior whose digits allowed a closing; "" elsewhere
  std::string Summary;     // "бармен → бар-менеджер с 01.03.2026", "" for a closed shift
};

// The words of one save of the rights table from its added and removed pairs ("position:right"):
// per position but the manager, in table order, what it gained or lost; at most three positions
// and "и ещё N".
std::string formatRightsChange(const std::vector<std::string>& added, const std::vector<std::string>& removed,
                               const std::vector<RightRow>& table);

// The average headcount of a period against a limit. Days are "YYYY-MM-DD", "" for none.
struct Headcount {
  std::string People;     // one decimal at most, no trailing zeros: "4.5", "5"
  std::string Over;       // the last day of the first month whose running average passed the limit
  std::string KnownFrom;  // the day from which the bar knows its people, when after the start
  bool Near = false;      // the average has reached the limit
};

// The answer to four digits typed by the person who receives cash.
struct Confirmation {
  bool Confirmed = false;
  std::string Why;  // a shut-out's text; empty otherwise (the caller words its own refusal)
};

// ---- Till presses ----

// The till right a press needs by its route pattern ("POST /orders/{id}/pay") and a few form
// values; empty for none; "staff.change" for a pattern the table does not list. Never fails.
std::string rightOf(std::string_view pattern, const Form& form, const Who& who);
// The right the till press table gives a pattern, with no regard to the form.
std::string pressRight(std::string_view pattern);
// The press only redraws its form: any of the fields was posted.
bool redraws(const Form& form, std::initializer_list<std::string_view> names);
// The step a person at a till has still to take: "untied", "personal", "till" or "work".
std::string stepOf(const Who& who, bool untied, bool tillOpen);

// ---- Doors ----

// The senior whose four digits allowed a press.
struct Senior {
  std::string ID, Name;
  std::vector<std::string> Rights;
};

// The check of four digits typed in the senior window.
struct Allowance {
  bool Allowed = false;
  Senior By;        // when allowed
  std::string Why;  // when not: the message under "Цифры не приняты"
};

// A try at the kitchen pad with four digits.
struct KitchenTry {
  bool Entered = false;
  std::string Key;  // the browser key of the new kitchen entry, for the "cook" cookie
  std::string Why;  // the refusal for the screen when not entered
};

// The first password of a new office, or a refusal for the person.
struct FirstGiven {
  std::string PersonID;
  std::string Why;
};

// How the first password of a new office proves it comes from the bar: the one-time code the
// program wrote to its log, or the machine itself (not hosted). Host is the client's address
// without its port; every try counts on the office door's counter of that address, and a wrong
// code or an office no longer new is a miss.
struct Proof {
  std::string Code;
  bool Local = false;
  std::string Host;
};

// Ten characters of "abcdefghijkmnpqrstuvwxyz23456789" from the secure random source.
// Throws "new password: …".
std::string madeUp();
// The refusal of a password that is too short or too long; empty when it will do.
std::string passwordWhy(std::string_view password);

// ---- Remembered list periods ----

// A list's period: a ready period's name, or own days "YYYY-MM-DD"; empty when not set.
struct Chosen {
  std::string Preset, From, To;
  bool operator==(const Chosen&) const = default;
};

// ---- The person card: figures, personal shifts and the phone ----

// The last personal shift as the card shows it: the opening day "DD.MM", the line under it, and
// its bar day "YYYY-MM-DD" (for the time sheet). All empty when the person never had one.
struct LastShift {
  std::string Day, Sub, Half;
};
// One personal shift of the shifts tab: opening and closing as "DD.MM, HH24:MI" (Closed and Hours
// empty while it runs), and who closed it when somebody else did.
struct Shift {
  std::string Opened, Closed, Hours, By;
};
// A month of personal shifts: "Декабрь · 12 смен", the hours of its closed shifts, newest first.
struct ShiftMonth {
  std::string Name, Hours;
  std::vector<Shift> Shifts;
};

// "сегодня", "вчера", "3 дн. назад", "неделю назад" … "больше года назад".
std::string agoWords(int days);
// "45 мин", "8 ч", "7 ч 45 мин".
std::string hours(int minutes);
// How long since the hired day (both "YYYY-MM-DD"): "3 дня", "5 недель", "7 мес.", "2 года 3 мес.";
// empty when either day is missing or malformed, or today is before the hired day.
std::string hiredFor(std::string_view today, std::string_view hired);
// A phone kept as "7" and ten digits, as people read it: "+7 916 123-45-67"; any other text as it is.
std::string phoneWords(std::string_view phone);

// ---- Person card tabs: documents, payout account, tax data ----

// A document with a term as the documents tab lists it. Days are "YYYY-MM-DD"; State is
// "bad" (the term is over), "warn" (thirty days or less left) or "good"; Left is the days from
// today's bar day to the last day, negative after it.
struct Document {
  std::string ID, Title, Number;  // Title is empty for the medical book
  bool Medbook = false, Scanned = false;
  std::string CheckedOn, Until;
  std::string Said;  // the last day as the row says it: "DD.MM", or "DD.MM.YYYY" in another year
  std::string State;
  int Left = 0;

  // "Медкнижка", else the title with its first letter upper-cased.
  std::string Name() const;
  // "срок вышел", "сегодня последний день", "осталось N дн." or "".
  std::string TermSaid() const;
  // The line for the card's list of what to do, "" for a good one.
  std::string Gap() const;
  // "medbook" for the medical book, else the ID: how the window and the address name it.
  std::string Which() const;
  std::string UntilDay() const;    // "DD.MM.YYYY"
  std::string CheckedDay() const;  // "DD.MM.YYYY" or ""
};
// How a done message names the document: "медкнижка", else the title in lower case.
std::string docWords(const Document& d);

// A scan sent with the document form: Body empty when no file was sent; Type is what its first
// bytes are; ScanOff is the ticked box "Убрать скан".
struct Scan {
  std::string Body, Type;
  bool ScanOff = false;
};

// A person's payout account; all empty when there is none. SetAt is the day it was written,
// "DD.MM.YYYY" in Moscow time; SetBy the writer's name, empty when unknown.
struct PayAccount {
  std::string Holder, BIK, Account, SetAt, SetBy;
};

// A person's tax data as the taxes form shows and sends it, every value as text.
struct PersonTaxes {
  std::string Citizenship = "ru";  // "ru", "eaeu" or "other"
  std::string Hired = "labor";     // "labor" or "npd": the latest spell, even one that starts later
  std::string HiredFrom;           // that spell's day, "" when never changed
  bool Permit = false, Resident = true, Patent = false, Disabled = false;
  std::string PatentMonthly, PatentFrom;  // the payment as decimal text; days "YYYY-MM-DD"
  std::string Children = "0", ChildrenFrom;
  std::string SetAt, SetBy;  // "DD.MM.YYYY" (Moscow) and the writer's name; empty when never written

  // "Россия, резидент", "другая страна, без ВНЖ, нерезидент, патент", ...
  std::string Who() const;
  std::string HiredWords() const;     // "трудовой договор", "самозанятый с 01.03.2026"
  std::string ChildrenWords() const;  // "нет", "2 с 01.01.2026", "1, ребёнок-инвалид, с …"
  std::string Tax() const;            // the rule of the income tax in words
  std::string TaxLine() const;        // "НДФЛ — …" with the children, or "Без НДФЛ и взносов: …"
  bool Kept() const { return !SetAt.empty(); }
  bool NPD() const { return Hired == "npd"; }
  // A foreigner without a residence permit: paid only to a bank account.
  bool AccountOnly() const { return Citizenship != "ru" && !Permit; }
};

// "YYYY-MM-DD" as "DD.MM.YYYY"; any other text as it came.
std::string dayWords(std::string_view day);
// The text with outer blanks trimmed and its first letter upper-cased.
std::string upperFirst(std::string_view text);

// ---- The service ----

struct Service {
  db::Pool& pool;
  door::Tries& tries;  // the doors' wrong-secret counter, shared with the entry pages

  // People and positions.
  std::vector<Person> People(const db::Ctx& ctx);  // throws "list people: …"
  // The new person's key; refusals (ZB001) for an empty or taken name or an unknown role.
  std::string AddPerson(const db::Ctx& ctx, std::string_view name, std::string_view role);
  std::string PersonStamp(const db::Ctx& ctx, const std::string& personID);
  // Saves name and position; a position change holds from the move's day. Answers whether the
  // card's stamp changed. Throws "save person: …" (stale, last manager and day refusals inside).
  bool SavePerson(const db::Ctx& ctx, const std::string& stamp, const std::string& personID, std::string_view name,
                  const std::string& role);
  bool SaveMoved(const db::Ctx& ctx, const std::string& stamp, const std::string& personID, std::string_view name,
                 const std::string& role, const Move& move);
  // The same inside the caller's transaction (the card reads the first unpaid day in it).
  bool saveMoved(db::Tx& tx, const std::string& stamp, const std::string& personID, std::string_view name,
                 const std::string& role, const Move& move);

  // Personal shifts.
  std::vector<OnShift> Working(const db::Ctx& ctx);  // by name; throws "list open shifts: …"
  // The person's open shift, opened when there was none; throws "open personal shift: …".
  std::string OpenShift(const db::Ctx& ctx, const std::string& personID);
  // Closes the shift by `by` (empty: its own person), allowed by a senior (empty: none).
  void CloseShift(const db::Ctx& ctx, const std::string& shiftID, const std::string& by, const std::string& allowed);

  // Rights.
  bool May(const db::Ctx& ctx, const std::string& personID, const std::string& right);  // throws on an unknown code
  std::vector<RightRow> rightsTable(const db::Ctx& ctx);
  std::string RightsStamp(const db::Ctx& ctx);
  // The ticks become exactly `pairs` ("position:right"); refused when stale or impossible.
  void SaveRightsBy(const db::Ctx& ctx, const std::string& stamp, const std::vector<std::string>& pairs,
                    const std::string& by);
  void SaveRights(const db::Ctx& ctx, const std::string& stamp, const std::vector<std::string>& pairs) {
    SaveRightsBy(ctx, stamp, pairs, "");
  }
  // The names of the working managers, by name.
  std::vector<std::string> managers(const db::Ctx& ctx);
  // "В офис входят: …": the positions that enter the office and the managers to ask.
  std::string closedOffice(const db::Ctx& ctx);
  // "На экран кухни входят: …": the positions ticked for the kitchen and the managers.
  std::string kitchenWho(const db::Ctx& ctx);
  // The names, joined with ", ", of the working people with digits who hold every right.
  std::string allMay(const db::Ctx& ctx, const std::vector<std::string>& required);
  // The short name of a right, else its title, else the code; never fails.
  std::string rightName(const db::Ctx& ctx, const std::string& code);
  // What an office request refuses to the person, or nothing when it may go on. The database is
  // read only to name who gives the right.
  std::optional<Refusal> Refuse(const db::Ctx& ctx, std::string_view method, std::string_view path,
                                std::string_view query, const Form& form, const Who& who);

  // Entries at the doors "till", "office" and "kitchen".
  // A new browser key for the person at the door; throws "enter at the <door>: …".
  std::string Enter(const db::Ctx& ctx, const std::string& personID, const std::string& at, bool atTill);
  // The live entry of the key at the door, read as a press (Entered) or a look (Looked, the
  // silence clock stands still); nothing for an empty, dead or unknown key.
  std::optional<Who> Entered(const db::Ctx& ctx, const std::string& key, const std::string& at);
  std::optional<Who> Looked(const db::Ctx& ctx, const std::string& key, const std::string& at);
  // Whose key this was at the door, live or closed, pressed within twelve hours, of a person
  // still working: PersonID and Name only.
  std::optional<Who> KeyOwner(const db::Ctx& ctx, const std::string& key, const std::string& at);
  void Exit(const db::Ctx& ctx, const std::string& key);
  // The working person whose four digits these are, or "" (no database work unless the text is
  // exactly four ASCII digits).
  std::string PinOwner(const db::Ctx& ctx, std::string_view digits);
  // The person with this name whose password this is, or ""; an unknown name costs the same.
  std::string PasswordOwner(const db::Ctx& ctx, std::string_view name, std::string_view password);
  // The key and password print of the working person with this name, or two empty texts.
  std::pair<std::string, std::string> PasswordPrint(const db::Ctx& ctx, std::string_view name);
  bool OfficeIsNew(const db::Ctx& ctx);  // nobody can enter the office yet
  // For a new office: mints the one-time code that the first password needs away from the
  // machine itself and answers it for the log, once per office; "" when the office is not new or
  // already has its code (only its print is kept). Throws "setup code: …".
  std::string SetupCode(const db::Ctx& ctx);
  // The first password of the bar: the named person (added when unknown) becomes the manager.
  // The office's newness and the code are checked before the password's print is made.
  FirstGiven FirstPassword(const db::Ctx& ctx, std::string_view name, std::string_view password, std::string_view again,
                           const Proof& setup);
  // A new office password; ends the person's office entries but the one of `kept` (a browser
  // key, may be empty). Answers a refusal text, empty on success. `giver`: the rights of whoever
  // gives it in the office, who may not give it to a person holding a right they lack; nullptr
  // only on the bar's own computer (the command line).
  std::string SetPassword(const db::Ctx& ctx, const std::string& personID, std::string_view password,
                          const std::string& kept, const std::vector<std::string>* giver = nullptr);
  // A made-up password for the named person, for the command line: the first of a new office,
  // else a replacement. Refusals come out as failures with their text.
  std::string NewPassword(const db::Ctx& ctx, std::string_view name);

  // ---- Cloud officers, staff events, confirmations and headcount ----

  // Every working person with an office password, by name. Throws "officers: …".
  std::vector<Officer> Officers(const db::Ctx& ctx);
  // "" when the person may enter the office, else the text of who enters it. Throws
  // "rights of <id>: …".
  std::string ShutOut(const db::Ctx& ctx, const std::string& personID);
  // The first manager of a new office (the named person, added when unknown) with a made-up
  // password, answered once and never kept in plain. Refused once anybody can enter the office.
  // Throws "first manager: …".
  std::string FirstManager(const db::Ctx& ctx, std::string_view name);

  // The staff events of the Moscow days from `from` to `to` ("YYYY-MM-DD", "" = open), newest
  // first. Throws "staff events: …", "scan staff events: …", or the rights table's failure.
  std::vector<Event> Events(const db::Ctx& ctx, const std::string& from, const std::string& to);
  // Every distinct name of people, those let go too, by name. Throws "all staff names: …".
  std::vector<std::string> AllNames(const db::Ctx& ctx);
  // The person's name of each personal shift found, and of each person found; empty ids and
  // repeats are dropped, and no ids at all ask nothing. Throw "shift names: …", "person names: …".
  std::map<std::string, std::string> ShiftNames(const db::Ctx& ctx, const std::vector<std::string>& ids);
  std::map<std::string, std::string> PersonNames(const db::Ctx& ctx, const std::vector<std::string>& ids);

  // The person receiving cash confirms with their own four digits (a person let go, with the
  // digits they had) at the computer whose client address is `host`. Wrong digits count under
  // "confirm <host>". Throws only when the database fails, or for an id that is not a key.
  Confirmation Confirms(const db::Ctx& ctx, const std::string& host, const std::string& personID,
                        std::string_view digits);
  // The average headcount from `from` to `to` ("YYYY-MM-DD") against `limit`. Throws "people over: …".
  Headcount PeopleOver(const db::Ctx& ctx, const std::string& from, const std::string& to, int limit);
  // The working people paid in cash by default, by name. Throws "paid in cash: …".
  std::vector<std::string> PaidInCash(const db::Ctx& ctx);

  // Till PINs and idle minutes.
  // Gives the person four digits, kept unique among working people; closes the person's till and
  // kitchen entries. Digits already in use count as a wrong try of `by` (the person giving them).
  // Answers a refusal text, empty on success. `giver` as for SetPassword.
  std::string SetPin(const db::Ctx& ctx, const std::string& personID, std::string_view typed, const std::string& by,
                     const std::vector<std::string>* giver = nullptr);
  // Whether another working person's print fits the digits; tests every print.
  bool pinTaken(db::Tx& tx, const std::string& personID, std::string_view digits);
  std::string IdleMinutes(const db::Ctx& ctx);
  void SetIdleMinutes(const db::Ctx& ctx, std::string_view typed);

  // The person card.
  // Today's bar day, "YYYY-MM-DD"; throws "day of the bar: …".
  std::string BarDay(const db::Ctx& ctx);
  // The phone for bonuses as people read it; "" when none. Throws "phone of a person: …".
  std::string PhoneOf(const db::Ctx& ctx, const std::string& personID);
  // Saves name, position (a change holds from the move's day) and the typed phone at once inside
  // the caller's transaction; a refused phone saves nothing. Throws "save who: …".
  void saveWho(db::Tx& tx, const std::string& stamp, const std::string& personID, std::string_view name,
               const std::string& role, std::string_view phone, const Move& move);
  // Throws "last shift of a person: …".
  LastShift lastShift(const db::Ctx& ctx, const std::string& personID);
  // The three latest months that have personal shifts; throws "shifts of a person: …".
  std::vector<ShiftMonth> ShiftsOf(const db::Ctx& ctx, const std::string& personID);

  // The senior window: four digits typed at the till whose client address is `host`. Allowed
  // when they are a working person's who holds every required right. Digits of nobody, and
  // digits of somebody without the right, count as wrong tries under "till <host>", the key of
  // the till's entry pad too.
  Allowance SeniorDigits(const db::Ctx& ctx, std::string_view digits, const std::vector<std::string>& required,
                         const std::string& host);
  // The kitchen pad's fourth digit at the screen whose client address is `host`.
  KitchenTry KitchenDigits(const db::Ctx& ctx, std::string_view digits, const std::string& host);
  // The person entered at a kitchen screen by its key; a press keeps the entry awake.
  std::optional<Who> Cook(const db::Ctx& ctx, const std::string& key, bool press);
  // The refusal of a kitchen press the person lacks the right for, or "" when it may go on.
  std::string CookRefusal(const db::Ctx& ctx, std::string_view pattern, const Who& who);

  // ---- Person card tabs: documents, payout account, tax data ----
  // Stamps and "by" keys may be empty (null in SQL). Refusals are ZB001 with the form field in
  // the error's column; a card changed since it was opened gives the stale refusal.

  // The person's documents, the medical book first; throws "documents of a person: …".
  std::vector<Document> Documents(const db::Ctx& ctx, const std::string& personID);
  // Writes the typed document (ID empty for a new one) with its scan; answers its key. Throws
  // "keep a document: …".
  std::string KeepDocument(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                           const Document& typed, const Scan& scan);
  // Removes the person's document with its scan; answers "медкнижка" or its title, "" when it was
  // gone already. Throws "drop a document: …".
  std::string DropDocument(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                           const std::string& documentID);
  // The scan of that document of that person (its type and bytes), or nothing.
  std::optional<Scan> DocumentScan(const db::Ctx& ctx, const std::string& personID, const std::string& documentID);

  // The person's payout account; an empty one when none. Throws "pay account: …".
  staff::PayAccount PayAccount(const db::Ctx& ctx, const std::string& personID);
  // Throws "keep pay account: …".
  void KeepPayAccount(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                      const staff::PayAccount& typed, const std::string& by);

  // The person's tax data, the defaults when never written. Throws "person taxes: …".
  staff::PersonTaxes PersonTaxes(const db::Ctx& ctx, const std::string& personID);
  // `paid` is the first day of the last month a pay sheet of the person was posted for ("" when
  // none): no way of hiring changes in or before it. Throws "keep person taxes: …".
  void KeepPersonTaxes(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                       const std::string& by, const staff::PersonTaxes& typed, const std::string& paid);
};

// The remembered periods of one person's office lists.
struct periods {
  db::Pool& pool;
  std::string person;  // the person's key

  // The person's last choice on the list; the empty choice when they never chose.
  Chosen Recall(const db::Ctx& ctx, const std::string& list);
  // Keeps the choice; the same choice again writes nothing. A choice the table refuses throws.
  void Remember(const db::Ctx& ctx, const std::string& list, const Chosen& chosen);
};

}  // namespace tarn::staff
