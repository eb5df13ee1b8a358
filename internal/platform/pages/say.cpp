/*
 * Carries short messages across a redirect, chooses the heading of a failed press, and turns
 * exceptions into answers a user can read. A message is put in one mutex-guarded store of this
 * process under a random key; the key travels in the "wrong" or "done" parameter, and the next
 * request takes the message by it. A failure is logged, explained by its database state, put under
 * the heading of the pressed button, and sent on with a 303. Failures that no handler caught end
 * in the link from Answered. Messages live in memory only, so another process cannot read a key
 * made here: Taken and Spoken move the message itself.
 */
#include "platform/pages/say.h"

#include <openssl/rand.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/db/db.h"

namespace tarn::pages {
namespace {

// A message is dropped once it was kept more than 120 seconds ago; at exactly 120 it still lives.
constexpr auto kLifetime = std::chrono::seconds(120);
using Moment = std::chrono::steady_clock::time_point;

// Every message lives equally long, so the order of storing is the order of expiry: expiry
// takes from the front of `order` and stops at the first message still alive, so a store costs
// the same however many messages are held (each is dropped once).
struct Store {
  // Guards every field below. Functions ending in Locked expect the caller to hold it, and it is
  // not recursive, so they must not lock again.
  std::mutex mu;
  std::unordered_map<std::string, Sentence> sentences;
  // (kept, key) of every store, oldest first; a key taken since stays until its time comes.
  std::deque<std::pair<Moment, std::string>> order;
  std::function<Moment()> now = [] { return std::chrono::steady_clock::now(); };
};
// A local static is built on first use, once even when threads race for it.
Store& store() {
  static Store s;
  return s;
}

// With now at 300 s the limit is 180 s: turns kept at 170 and 179 go, and the loop stops at 180.
void ForgetLocked(Store& s, Moment now) {
  auto limit = now - kLifetime;
  while (!s.order.empty() && s.order.front().first < limit) {
    // The key may have been taken and stored again later under its own, later turn.
    auto it = s.sentences.find(s.order.front().second);
    // Comparing the sentence's own time protects a message stored later under the same key; only
    // its old turn is removed.
    if (it != s.sentences.end() && it->second.kept < limit) s.sentences.erase(it);
    s.order.pop_front();
  }
}

void KeepLocked(Store& s, const std::string& key, Sentence sentence) {
  // Read before the sentence is moved from; the same time goes into both the map and the queue.
  Moment kept = sentence.kept;
  s.sentences[key] = std::move(sentence);
  // The steady clock never goes back; a test's clock may, and its messages still expire in time.
  if (s.order.empty() || !(kept < s.order.back().first)) {
    s.order.emplace_back(kept, key);
    return;
  }
  // Finds the place after all turns not later than this one: with turns 10, 20, 30 a message kept
  // at 20 goes between 20 and 30. ForgetLocked relies on this order, since it stops at the first
  // live turn.
  auto at = std::upper_bound(s.order.begin(), s.order.end(), kept,
                             [](Moment t, const std::pair<Moment, std::string>& e) { return t < e.first; });
  s.order.emplace(at, kept, key);
}

// Takes the whole message and leaves nothing in the map, unlike Said, which may leave a heading.
// Its turn stays in the queue, and ForgetLocked later pops it without finding the key.
std::optional<Sentence> Take(const std::string& key) {
  Store& s = store();
  std::lock_guard lock(s.mu);
  auto it = s.sentences.find(key);
  if (it == s.sentences.end()) return std::nullopt;
  Sentence out = std::move(it->second);
  s.sentences.erase(it);
  return out;
}

// The form of the request, or empty values when its body cannot be read.
http::Values FormOf(http::Request& r) {
  // An unreadable body counts as a form without fields, so a failure answer can still be made
  // while handling the request that caused it.
  try {
    return r.Form();
  } catch (const std::exception&) {
    return {};
  }
}

// The heading a press fixed with Pressed.
struct PressedHeading {
  std::string text;
};

// Headings registered by Words, keyed by pattern and optional field. It has no lock, so Words and
// ForgetWords must not run while requests are reading it.
std::map<std::string, std::string>& undoneAt() {
  static std::map<std::string, std::string> m;
  return m;
}

// The order is the priority: UndoneFor asks the fields from first to last, and the first one with
// a registered heading wins.
const std::vector<std::string> pressFields = {"do", "kind", "yes", "back_on", "on", "row_off", "stock_item_id"};

// General headings by word, used when a route registered none of its own. A word is matched with
// the form's "do" value and with the last part of the pattern.
const std::map<std::string, std::string>& undoneBy() {
  static const std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> by;
    const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"Не сохранено", {"save", "new", "now"}},
        {"Не проведено", {"post"}},
        {"Не возвращено в черновик", {"unpost"}},
        {"Не убрано", {"remove"}},
        {"Не отменено", {"cancel"}},
        {"Не отправлено", {"send"}},
        {"Не отмечено как поданное", {"serve"}},
        {"Не напечатано", {"bill"}},
        {"Не открыто", {"open"}},
        {"Не закрыто", {"close"}},
        {"Не пересчитано", {"count"}},
        {"Не перенесено", {"move"}},
        {"Не разделено", {"split"}},
        {"Не добавлено", {"items", "extra"}},
        {"Не изменено", {"quantity", "resize"}},
        {"Не выбрано", {"variant", "take"}},
        {"Не передвинуто", {"order"}},
        {"Не убрано с продажи", {"archive"}},
        {"Не предложено", {"attach"}},
        {"Не выполнено", {"detach", "refuse"}},
        {"Не привязано", {"tie", "bind"}},
        {"Не отвязано", {"untie"}},
        {"Не отключено", {"disconnect"}},
        {"Не вошли", {"enter"}},
        {"Не вышли", {"exit"}},
        {"Не проверено", {"check", "entry_check"}},
        {"Не найдено", {"find", "seek", "sort_find"}},
        {"Не взято", {"link"}},
        {"Не объединено", {"merge"}},
        {"Не возвращено", {"return", "refund"}},
        {"Способ оплаты не сменён", {"payback"}},
        {"Не заменено", {"swap"}},
        {"Не заведено", {"new_item", "new_supplier", "create_receipt_item"}},
        {"Не принято", {"accept"}},
        {"Принято, не проведено", {"accepted"}},
        {"Не подставлено", {"guesses"}},
        {"Не вписано", {"bring_all"}},
        {"Поиск не открыт", {"sort_search"}},
        {"Карточка сорта не открыта", {"sort_manual"}},
    };
    // Turns the table around, from heading with words to word with heading. A word listed twice
    // would keep the later heading, so each must stand in one row only.
    for (const auto& [heading, words] : table)
      for (const auto& w : words) by[w] = heading;
    return by;
  }();
  return m;
}

// A missing key and an empty heading both give "", so an empty heading counts as none.
std::string Lookup(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "" : it->second;
}

// A 303 makes the browser fetch the next page with GET, so reloading it does not repeat the press.
void SeeOther(http::Response& w, http::Request& r, const std::string& to) { http::Redirect(w, r, to, 303); }

}  // namespace

// ---- one-shot messages ----

std::string KeyFor(const std::string& kind, const std::string& what, const std::string& text) {
  unsigned char bytes[8];
  // RAND_bytes returns 1 on success only. Eight bytes give 16 hex digits.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  std::string key = Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  Store& s = store();
  std::lock_guard lock(s.mu);
  Moment now = s.now();
  // Storing also cleans up, so expired messages do not pile up even when nobody calls Forget.
  ForgetLocked(s, now);
  KeepLocked(s, key, Sentence{kind, what, text, now});
  return key;
}

std::optional<Sentence> Said(http::Request& r, const std::string& kind) {
  // The form is read before the lock is taken, so a slow body does not hold up other requests.
  std::string key = FormOf(r).Get(kind);
  if (key.empty()) return std::nullopt;
  Store& s = store();
  std::lock_guard lock(s.mu);
  auto it = s.sentences.find(key);
  if (it == s.sentences.end()) return std::nullopt;
  // A copy, because the stored text may be cleared below while the caller still needs it.
  Sentence found = it->second;
  // After a wrong message was shown its text is empty, so a second reading gives nothing and
  // erases it. A key given under the other kind is erased too, without being shown.
  bool shown = found.kind == kind && !found.text.empty();
  // A wrong message's heading outlives the showing by one reading, for the heading of the next
  // request; it keeps its time, and so its turn to expire.
  if (shown && kind == "wrong") it->second.text.clear();
  else s.sentences.erase(it);
  if (!shown) return std::nullopt;
  return found;
}

std::string Wrong(http::Request& r) {
  auto s = Said(r, "wrong");
  return s ? s->text : "";
}

std::string Done(http::Request& r) {
  auto s = Said(r, "done");
  return s ? s->text : "";
}

std::string Carried(http::Request& r) {
  std::string key = FormOf(r).Get("wrong");
  if (key.empty()) return "";
  Store& s = store();
  std::lock_guard lock(s.mu);
  auto it = s.sentences.find(key);
  // Works before and after Said has shown the message, since Said clears the text but leaves the
  // heading.
  return it != s.sentences.end() && it->second.kind == "wrong" ? it->second.what : "";
}

void Forget() {
  Store& s = store();
  std::lock_guard lock(s.mu);
  ForgetLocked(s, s.now());
}

void SetMessageClock(std::function<std::chrono::steady_clock::time_point()> now) {
  Store& s = store();
  std::lock_guard lock(s.mu);
  // An empty function brings the steady clock back.
  s.now = now ? std::move(now) : [] { return std::chrono::steady_clock::now(); };
}

http::Request& Spoken::On(http::Request& r) const {
  // With nothing to say the request is left alone and its body unread.
  if (Wrong.empty() && Done.empty()) return r;
  FormOf(r);
  // Fresh keys are needed because Taken removed the message from the store it came from, which may
  // belong to another process.
  if (!Wrong.empty()) r.SetFormValue("wrong", KeyFor("wrong", What, Wrong));
  if (!Done.empty()) r.SetFormValue("done", KeyFor("done", "", Done));
  return r;
}

void Spoken::To(http::Response& w, http::Request& r, const std::string& screen) const {
  // One message fits the redirect here, and a wrong one goes before a done one; On, by contrast,
  // passes both.
  if (!Wrong.empty()) return Undone(w, r, screen, What, Wrong);
  if (!Done.empty()) return Did(w, r, screen, Done);
  SeeOther(w, r, screen);
}

// For "/office/menu?done=K&page=2#top", with K stored as done, the answer is
// "/office/menu?page=2#top" and the text in Done. The caller then passes the text on with On or
// To.
std::pair<std::string, Spoken> Taken(const std::string& address) {
  Spoken spoken;
  size_t q = address.find('?');
  if (q == std::string::npos) return {address, spoken};
  std::string rest = address.substr(q + 1), fragment;
  size_t hash = rest.find('#');
  bool hasFragment = hash != std::string::npos;
  if (hasFragment) fragment = rest.substr(hash + 1), rest = rest.substr(0, hash);
  auto values = http::StrictQuery(rest);
  // A query that cannot be parsed is returned as it came, and its messages stay in the store.
  if (!values) return {address, spoken};
  bool found = false;
  for (const std::string kind : {"wrong", "done"}) {
    std::string key = values->Get(kind);
    if (key.empty()) continue;
    auto s = Take(key);
    // An unknown key keeps its parameter: it may belong to another process's store.
    if (!s) continue;
    found = true;
    values->Del(kind);
    // The message is already taken and its parameter removed, but under the wrong kind its text is
    // not used.
    if (s->kind != kind) continue;
    if (kind == "wrong") spoken.What = s->what, spoken.Wrong = s->text;
    else spoken.Done = s->text;
  }
  // Returns the original text, so an address without known keys is not encoded anew.
  if (!found) return {address, spoken};
  std::string out = address.substr(0, q);
  if (values->size()) out += "?" + http::Encode(*values);
  if (hasFragment) out += "#" + fragment;
  return {out, spoken};
}

// ---- failure headings ----

void Words(const std::map<std::string, std::string>& words) {
  // A key is split at its blanks: "POST /path do=save" gives the method, the path and the field
  // "do". A key with one blank names a whole route, so no field is checked.
  for (const auto& [key, heading] : words) {
    size_t blank = key.find(' ');
    std::string rest = blank == std::string::npos ? "" : key.substr(blank + 1);
    size_t next = rest.find(' ');
    if (next != std::string::npos) {
      std::string field = rest.substr(next + 1);
      field = field.substr(0, field.find('='));
      // UndoneFor asks only the fields in pressFields, so a heading for any other field would
      // never be found; stopping here shows the mistake at start.
      if (std::find(pressFields.begin(), pressFields.end(), field) == pressFields.end())
        throw Error("слово кнопки " + key + ": поля " + field + " нет в pressFields, и слово не читается никогда");
    }
    // the same routes registered again (another router over another copy) bring the same words
    if (auto had = undoneAt().find(key); had != undoneAt().end()) {
      if (had->second == heading) continue;
      throw Error("у кнопки " + key + " слово дано дважды");
    }
    undoneAt()[key] = heading;
  }
}

void ForgetWords() { undoneAt().clear(); }

std::string UndoneFor(const std::string& pattern, const http::Values& form) {
  const auto& at = undoneAt();
  // The narrowest heading wins. For "POST /x/save" with do=post the order is: "POST /x/save
  // do=post", "POST /x/save do", the general word "post", "POST /x/save", and the general word
  // "save".
  for (const auto& field : pressFields) {
    if (!form.Has(field)) continue;
    if (auto h = Lookup(at, pattern + " " + field + "=" + form.Get(field)); !h.empty()) return h;
    if (auto h = Lookup(at, pattern + " " + field); !h.empty()) return h;
  }
  // The general word for "do" comes before the route's own plain heading, so a route that wants
  // another heading for one button must register it with the field.
  if (auto h = Lookup(undoneBy(), form.Get("do")); !h.empty()) return h;
  if (auto h = Lookup(at, pattern); !h.empty()) return h;
  // Without a '/' rfind gives npos, and npos + 1 is 0, so the whole pattern is the word.
  std::string last = pattern.substr(pattern.rfind('/') + 1);
  if (auto h = Lookup(undoneBy(), last); !h.empty()) return h;
  return "Не выполнено";
}

std::string Heading(http::Request& r) {
  // A multipart body counts only once its handler has read it.
  bool multipart = Contains(r.Header.Get("Content-Type"), "multipart/form-data");
  // Asking for the form here would read an upload before its handler does. Until then only the
  // query counts, so a button named in the body is not seen yet.
  http::Values form = multipart && !r.FormRead() ? r.Query() : FormOf(r);
  // A heading fixed by Pressed beats everything below, even if the form has changed since.
  if (auto* fixed = r.Get<PressedHeading>()) return fixed->text;
  if (r.Method == "POST") return UndoneFor(r.Pattern(), form);
  // A page drawn after a redirect repeats the heading of the message it carries; without one, it
  // was the opening of the page that failed.
  if (auto h = Carried(r); !h.empty()) return h;
  return "Не открыто";
}

http::Request& Pressed(http::Request& r) {
  // Calling it twice is harmless: the second time Heading returns the heading already fixed.
  r.Set(PressedHeading{Heading(r)});
  return r;
}

// ---- failure answers ----

std::pair<std::string, int> Explain(const std::exception& e) {
  static const std::string general = "Не удалось выполнить. Попробуйте ещё раз, потом позовите администратора.";
  // Null when the failure did not come from the database; the user then gets the general text, and
  // the details go only to the log.
  const db::Error* d = db::DbErrorOf(e);
  if (!d) return {general, 500};
  static const std::map<std::string, std::pair<std::string, int>> table = {
      {"23505", {"Такая запись уже есть.", 409}},
      {"23514", {"Недопустимое значение: проверьте цену и количество.", 400}},
      {"22003", {"Недопустимое значение: проверьте цену и количество.", 400}},
      {"23502", {"Не заполнено обязательное поле.", 400}},
      {"23503", {"Позиция не найдена в меню.", 400}},
      {"22P02", {"Введите число, например 1 или 1,5.", 400}},
      {"P0001", {"Так нельзя: заказ уже закрыт или оплачен другим способом.", 409}},
      {"P0002", {"Не найдено: заказ или позиция уже удалены.", 404}},
  };
  // This state carries a text meant for the user, so it is passed on word for word, before the
  // table is asked.
  if (d->State == "ZB001") return {d->Message, 409};
  auto it = table.find(d->State);
  return it == table.end() ? std::pair<std::string, int>{general, 500} : it->second;
}

std::pair<std::string, int> Explain(const std::exception_ptr& e) {
  try {
    // A null pointer and a thrown value that is no std::exception both fall through to the general
    // text with 500.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return Explain(x);
  } catch (...) {
  }
  return Explain(std::runtime_error(""));
}

void Journal(const std::string& what, const std::exception_ptr& e) { Log(what + ": " + TextOf(e)); }

std::string Why(const std::exception_ptr& e) {
  // Why logs by itself, so a caller that also called Journal would log the same failure twice.
  Journal("операция не выполнена", e);
  return Explain(e).first;
}

void Fail(http::Response& w, const std::exception_ptr& e) {
  Journal("операция не выполнена", e);
  auto [text, status] = Explain(e);
  http::Plain(w, status, text);
}

namespace {

// Keeps the handler's headers aside until it writes, so that a failure before then answers clean.
class Guarded : public http::Response {
 public:
  // Starts from a copy of the headers set so far, so the handler sees them, while its own changes
  // stay in the copy.
  explicit Guarded(http::Response& real) : real_(real), head_(real.Header()) {}
  // Ask for the headers anew after writing: the first write switches from the copy to the real
  // ones.
  http::Headers& Header() override { return began_ ? real_.Header() : head_; }
  void WriteHeader(int status) override {
    Begin();
    real_.WriteHeader(status);
  }
  void Write(std::string_view bytes) override {
    // A body written without WriteHeader starts the answer too, so the headers must go over first.
    Begin();
    real_.Write(bytes);
  }
  void Flush() override {
    Begin();
    real_.Flush();
  }
  bool Began() const { return began_; }

 private:
  // Runs once, before the first status, byte or flush; afterwards the answer can no longer be
  // replaced by a failure text.
  void Begin() {
    if (began_) return;
    began_ = true;
    real_.Header() = std::move(head_);
  }
  http::Response& real_;
  http::Headers head_;
  bool began_ = false;
};

}  // namespace

http::Link Answered() {
  return [](http::Handler next) -> http::Handler {
    return [next = std::move(next)](http::Response& w, http::Request& r) {
      // One guard for each request, so the link itself keeps no state between them.
      Guarded g(w);
      try {
        next(g, r);
      } catch (...) {
        if (r.BodyTooLarge()) throw;
        // Answers through w, not g: the headers the handler prepared stay in the guard and die
        // with it.
        if (!g.Began()) return Fail(w, std::current_exception());
        Journal("операция не выполнена", std::current_exception());
        throw;
      }
    };
  };
}

void Back(http::Response& w, http::Request& r, const std::string& screen, const std::exception_ptr& e) {
  // Why logs the failure and gives the user's text, then Saying adds the heading and redirects.
  Saying(w, r, screen, Why(e));
}

void Saying(http::Response& w, http::Request& r, const std::string& screen, const std::string& message) {
  SeeOther(w, r, Carrying(screen, "wrong", Heading(r), message));
}

void Undone(http::Response& w, http::Request& r, const std::string& screen, const std::string& what, const std::string& message) {
  // The caller gives the heading, so neither the form nor the registered words are asked.
  SeeOther(w, r, Carrying(screen, "wrong", what, message));
}

void Did(http::Response& w, http::Request& r, const std::string& screen, const std::string& what) {
  SeeOther(w, r, Carrying(screen, "done", "", what));
}

void Says(http::Request& r, const std::string& why) { SaysOver(r, Heading(r), why); }

void SaysOver(http::Request& r, const std::string& what, const std::string& why) {
  // The form is read first, then the key is set in it. The message goes through the store even
  // within one request, so the page finds it with Wrong just as after a redirect.
  FormOf(r);
  r.SetFormValue("wrong", KeyFor("wrong", what, why));
}

void Tells(http::Request& r, const std::string& text) {
  FormOf(r);
  r.SetFormValue("done", KeyFor("done", "", text));
}

std::string WithoutKeys(const std::string& address) {
  size_t q = address.find('?');
  if (q == std::string::npos) return address;
  std::string path = address.substr(0, q);
  auto values = http::StrictQuery(std::string_view(address).substr(q + 1));
  // A query that cannot be parsed is dropped whole, since a key in it could not be found and
  // removed.
  if (!values) return path;
  values->Del("wrong");
  values->Del("done");
  return values->size() ? path + "?" + http::Encode(*values) : path;
}

std::string Carrying(const std::string& screen, const std::string& kind, const std::string& what,
                     const std::string& text) {
  // Without text nothing is stored, and the address is returned untouched, older keys included.
  if (text.empty()) return screen;
  size_t hash = screen.find('#');
  // The fragment is cut off first, because parameters must stand before '#'.
  // "/office/stock?page=2&wrong=old#top" with a done message becomes
  // "/office/stock?page=2&done=KEY#top".
  std::string base = WithoutKeys(screen.substr(0, hash));
  std::string key = KeyFor(kind, what, text);
  // If KeyFor failed the key is empty; Said and Carried treat an empty key as no message, so the
  // redirect still works.
  std::string out = base + (base.find('?') == std::string::npos ? "?" : "&") + kind + "=" + key;
  if (hash != std::string::npos) out += screen.substr(hash);
  return out;
}

}  // namespace tarn::pages
