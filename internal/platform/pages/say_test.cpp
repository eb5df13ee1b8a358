/*
 * Checks the one-shot messages that travel between pages as keys in an address, and the answers
 * and headings built on them. A test stores a text with KeyFor, puts the key into a made-up
 * request and reads it back with Done, Wrong or Carried; the order of the readings matters,
 * because reading uses a message up. Failures come from DbFailure and go through Explain, Fail,
 * Back or the Answered wrapper into a recorder. The clock, the log sink and the heading words
 * outlive a single test, so a test that sets one resets it at its end.
 */
#include <gtest/gtest.h>

#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/db/db.h"
#include "platform/pages/say.h"

namespace tarn::pages {
namespace {

// Builds a failure as a handler would meet it: a database error with the given SQLSTATE, wrapped
// in an outer error. It has to be thrown for real, since std::current_exception captures only an
// exception being handled.
std::exception_ptr DbFailure(const std::string& state, const std::string& message) {
  try {
    try {
      throw db::Error("ERROR: " + message, state, message, "", "", "", "");
    } catch (...) {
      // Wrapped inside the catch, while the database error is still the current one; the journal
      // line expected further down, "save item: ERROR: Смена закрыта.", shows both parts joined.
      throw Error::Wrap("save item");
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST(Messages, ShownOnceAndOnlyForTheirKind) {
  std::string done = KeyFor("done", "", "Сохранено.");
  auto r = http::Request::Make("GET", "/office/x?wrong=" + done);
  EXPECT_EQ(Wrong(r), "");  // a done key sent as wrong shows nothing and is gone
  auto r2 = http::Request::Make("GET", "/office/x?done=" + done);
  EXPECT_EQ(Done(r2), "");

  std::string wrong = KeyFor("wrong", "Не сохранено", "Нет цены.");
  auto a = http::Request::Make("GET", "/office/x?wrong=" + wrong);
  // Reading the heading first leaves the text in place, so Wrong still finds it on the next line.
  EXPECT_EQ(Carried(a), "Не сохранено");
  EXPECT_EQ(Wrong(a), "Нет цены.");
  auto reload = http::Request::Make("GET", "/office/x?wrong=" + wrong);
  EXPECT_EQ(Carried(reload), "Не сохранено");  // the heading lives one reading longer
  EXPECT_EQ(Wrong(reload), "");
  EXPECT_EQ(Carried(reload), "");
}

TEST(Messages, Expire) {
  auto now = std::chrono::steady_clock::now();
  // The clock reads the local now by reference, so moving now moves the store's time. It must be
  // reset before now goes out of scope.
  SetMessageClock([&] { return now; });
  std::string key = KeyFor("done", "", "Готово.");
  now += std::chrono::seconds(121);
  KeyFor("done", "", "другое");  // expiry happens when something is stored
  auto r = http::Request::Make("GET", "/x?done=" + key);
  EXPECT_EQ(Done(r), "");
  SetMessageClock(nullptr);
}

TEST(Messages, ManyExpireInTheirTurn) {
  using std::chrono::seconds;
  const auto t0 = std::chrono::steady_clock::now();
  auto now = t0;
  SetMessageClock([&] { return now; });
  // Resets the clock on early exits too, since a failed ASSERT returns from the test at once.
  // Declared after now, it is destroyed before it, so the clock is not left reading a dead
  // variable.
  struct Restore {
    ~Restore() { SetMessageClock(nullptr); }
  } restore;
  // Even indices are done messages and odd ones wrong. Only the odd ones are stored with a
  // heading, which is why the heading loop below steps over odd indices.
  auto kindOf = [](size_t i) { return std::string(i % 2 ? "wrong" : "done"); };
  auto textOf = [](const std::string& batch, size_t i) { return batch + " " + std::to_string(i); };
  // Shows the message once, as its landing page would.
  auto shown = [](const std::string& kind, const std::string& key) {
    auto r = http::Request::Make("GET", "/office/x?" + kind + "=" + key);
    return kind == "wrong" ? Wrong(r) : Done(r);
  };
  auto heading = [](const std::string& key) {
    auto r = http::Request::Make("GET", "/office/x?wrong=" + key);
    return Carried(r);
  };

  const size_t n = 3000;
  std::vector<std::string> early, late;
  for (size_t i = 0; i < n; ++i) early.push_back(KeyFor(kindOf(i), i % 2 ? "Не сохранено" : "", textOf("раннее", i)));
  now += seconds(60);
  for (size_t i = 0; i < n; ++i) late.push_back(KeyFor(kindOf(i), i % 2 ? "Не проведено" : "", textOf("позднее", i)));
  // Takes messages 0, 3, 6 and so on, of both kinds, so that expiry later meets gaps, and headings
  // left behind by shown messages such as number 3.
  for (size_t i = 0; i < n; i += 3) ASSERT_EQ(shown(kindOf(i), early[i]), textOf("раннее", i)) << i;

  now = t0 + seconds(120);  // exactly the lifetime: nothing is older than it yet
  KeyFor("done", "", "ещё одно");
  for (size_t i = 1; i < n; i += 2) ASSERT_EQ(heading(early[i]), "Не сохранено") << i;  // taken ones keep it too

  // The early batch is now 121 s old and gone, while the late one, stored at 60 s, is 61 s old and
  // must still be whole.
  now = t0 + seconds(121);
  KeyFor("done", "", "ещё одно");
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(heading(early[i]), "") << i;
    ASSERT_EQ(shown(kindOf(i), early[i]), "") << i;
    ASSERT_EQ(shown(kindOf(i), late[i]), textOf("позднее", i)) << i;
  }
  ASSERT_EQ(heading(late[1]), "Не проведено");  // the heading left behind after the showing

  // The late batch was stored at 60 s, so it is now 181 - 60 = 121 s old.
  now = t0 + seconds(181);
  KeyFor("done", "", "ещё одно");
  EXPECT_EQ(heading(late[1]), "");  // it expires with the message it came from

  // A clock that steps back (as a test's can) still has each message expire in its own time.
  now = t0 + seconds(300);
  // Stored first but stamped 100 s later than the next one, so the order of storing and the order
  // of expiring differ.
  std::string ahead = KeyFor("wrong", "Впереди", "текст");
  now = t0 + seconds(200);
  std::string behind = KeyFor("wrong", "Позади", "текст");
  // At 321 s the message stamped 200 is 121 s old and the one stamped 300 only 21 s. Expiry that
  // stopped at the first young message in storing order would leave the older one standing.
  now = t0 + seconds(321);
  KeyFor("done", "", "ещё одно");
  EXPECT_EQ(heading(behind), "");
  EXPECT_EQ(heading(ahead), "Впереди");
}

TEST(Messages, TakenAndSpoken) {
  std::string key = KeyFor("done", "", "Проведено.");
  // Taking the message also cuts its key out of the address; the other parameters and the fragment
  // stay.
  auto [address, spoken] = Taken("/office/x?page=2&done=" + key + "#row");
  EXPECT_EQ(address, "/office/x?page=2#row");
  EXPECT_EQ(spoken.Done, "Проведено.");
  // A key the store does not know is left in the address, which comes back unchanged.
  auto [same, none] = Taken("/office/x?done=0123456789abcdef");
  EXPECT_EQ(same, "/office/x?done=0123456789abcdef");
  EXPECT_EQ(none.Done, "");

  auto r = http::Request::Make("GET", "/office/x");
  // Puts a message straight on a request whose address carries no key.
  Spoken{"Не проведено", "Нет склада.", ""}.On(r);
  EXPECT_EQ(Wrong(r), "Нет склада.");
}

TEST(Answers, Carrying) {
  std::string old = KeyFor("wrong", "", "старое");
  std::string to = Carrying("/office/x?wrong=" + old + "&page=2#row", "done", "", "Сохранено.");
  // The key itself is not known beforehand, so only the start is compared: the old wrong key is
  // gone and the new one comes after the page.
  EXPECT_EQ(to.rfind("/office/x?page=2&done=", 0), 0u) << to;
  EXPECT_EQ(to.substr(to.size() - 4), "#row");
  // With neither heading nor text there is nothing to carry, and the address stays as it was.
  EXPECT_EQ(Carrying("/office/x?page=2", "done", "", ""), "/office/x?page=2");
  // A query that cannot be decoded is dropped whole, and the message still gets through.
  std::string bad = Carrying("/office/x?a=%zz", "wrong", "", "нет");
  EXPECT_EQ(bad.rfind("/office/x?wrong=", 0), 0u) << bad;
  // Parameters come back sorted by name, but repeated ones keep their own order: b=2 stays before
  // b=1.
  EXPECT_EQ(WithoutKeys("/a?z=1&wrong=x&b=2&b=1&done=y"), "/a?b=2&b=1&z=1");
}

TEST(Answers, ExplainTable) {
  struct Case {
    std::string state, message, text;
    int status;
  } cases[] = {
      {"ZB001", "Нет такой позиции.", "Нет такой позиции.", 409},
      {"23505", "duplicate key", "Такая запись уже есть.", 409},
      {"23514", "check", "Недопустимое значение: проверьте цену и количество.", 400},
      {"22P02", "invalid input", "Введите число, например 1 или 1,5.", 400},
      {"P0002", "no data", "Не найдено: заказ или позиция уже удалены.", 404},
      {"42P01", "no table", "Не удалось выполнить. Попробуйте ещё раз, потом позовите администратора.", 500},
  };
  for (const auto& c : cases) {
    // The state is found through the outer wrap. For ZB001 the database's own message is shown;
    // the other states get a fixed text, and an unlisted one such as 42P01 the general text with
    // 500.
    auto [text, status] = Explain(DbFailure(c.state, c.message));
    EXPECT_EQ(text, c.text) << c.state;
    EXPECT_EQ(status, c.status) << c.state;
  }
  EXPECT_EQ(Explain(std::make_exception_ptr(std::runtime_error("x"))).second, 500);

  http::Recorder w;
  Fail(w, DbFailure("P0002", "gone"));
  EXPECT_EQ(w.Code, 404);
  EXPECT_EQ(w.Body, "Не найдено: заказ или позиция уже удалены.\n");
}

// What no handler answered: journaled and answered in Russian before anything was written, cut
// by the server after; a body past its limit is the server's to answer.
TEST(Answers, FailuresNoHandlerAnswered) {
  std::vector<std::string> logged;
  LogTo([&](std::string_view line) { logged.emplace_back(line); });
  struct Case {
    std::string name;
    http::Handler handler;
    int code;
    std::string body;
    // Whether the exception must leave the wrapper instead of being answered there.
    bool thrown;
    std::string line;
  } cases[] = {
      {"before writing",
       [](http::Response& w, http::Request&) {
         // Set before the throw and dropped with the failed answer: a cookie or redirect must not
         // go out with an error page.
         w.Header().Set("Set-Cookie", "office=x");
         w.Header().Set("Location", "/office/home");
         throw Error("read the till: connection refused");
       },
       500, "Не удалось выполнить. Попробуйте ещё раз, потом позовите администратора.\n", false,
       "операция не выполнена: read the till: connection refused"},
      {"a refusal",
       [](http::Response&, http::Request&) { std::rethrow_exception(DbFailure("ZB001", "Смена закрыта.")); }, 409,
       "Смена закрыта.\n", false, "операция не выполнена: save item: ERROR: Смена закрыта."},
      {"after writing",
       [](http::Response& w, http::Request&) {
         // Once the status is written the answer cannot be replaced, so the failure is journaled
         // and thrown on.
         w.WriteHeader(200);
         w.Write("<!doctype html>");
         throw Error("draw: template");
       },
       200, "<!doctype html>", true, "операция не выполнена: draw: template"},
      {"past the limit",
       [](http::Response&, http::Request& r) {
         // The body below has ten bytes, so reading past four throws; this failure passes through
         // without a journal line.
         r.LimitBody(4);
         r.ReadAll();
       },
       200, "", true, ""},
  };
  for (auto& c : cases) {
    logged.clear();
    auto r = http::Request::Make("POST", "/office/x", "0123456789");
    http::Recorder w;
    http::Handler h = Answered()(c.handler);
    bool thrown = false;
    try {
      h(w, r);
    } catch (const std::exception&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.thrown) << c.name;
    EXPECT_EQ(w.Code, c.code) << c.name;
    EXPECT_EQ(w.Body, c.body) << c.name;
    EXPECT_FALSE(w.Head.Has("Set-Cookie")) << c.name;
    EXPECT_FALSE(w.Head.Has("Location")) << c.name;
    ASSERT_EQ(logged.size(), c.line.empty() ? 0u : 1u) << c.name;
    if (!c.line.empty()) EXPECT_NE(logged[0].find(c.line), std::string::npos) << c.name << ": " << logged[0];
  }
  // headers of an answer that goes out reach it
  auto r = http::Request::Make("GET", "/office/x");
  http::Recorder w;
  Answered()([](http::Response& w, http::Request& r) { http::Redirect(w, r, "/office/home", 303); })(w, r);
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(w.Head.Get("Location"), "/office/home");
  // The sink writes into the local list, so it must not outlive this test.
  LogTo(nullptr);
}

TEST(Answers, BackCarriesTheRefusalUnderTheHeading) {
  ForgetWords();
  Words({{"POST /office/staff/{id}/account", "Счёт не вписан"}});
  auto r = http::Request::Make("POST", "/office/staff/1/account");
  // Set by hand because no mux runs here, and the heading is looked up by pattern.
  r.SetPattern("POST /office/staff/{id}/account");
  http::Recorder w;
  Back(w, r, "/office/staff/1#pay", DbFailure("ZB001", "Счёт не подходит."));
  EXPECT_EQ(w.Code, 303);
  std::string to = w.Head.Get("Location");
  // A browser keeps the fragment to itself, so the landing request is made without it.
  auto landing = http::Request::Make("GET", to.substr(0, to.find('#')));
  EXPECT_EQ(Carried(landing), "Счёт не вписан");
  EXPECT_EQ(Wrong(landing), "Счёт не подходит.");
  ForgetWords();
}

TEST(Headings, Search) {
  ForgetWords();
  Words({{"POST /shift/move kind=in", "Не внесено"}, {"POST /office/menu/item/{id}", "Позиция не сохранена"}});
  struct Case {
    std::string pattern, body, heading;
  } cases[] = {
      {"POST /shift/move", "kind=in", "Не внесено"},
      {"POST /shift/move", "kind=inside", "Не перенесено"},  // goes on to the last segment
      {"POST /office/menu/item/{id}", "do=save", "Не сохранено"},
      {"POST /office/menu/item/{id}", "", "Позиция не сохранена"},
      {"POST /office/x/{id}/remove", "", "Не убрано"},
      {"POST /office/x/{id}", "", "Не выполнено"},
  };
  for (const auto& c : cases) {
    auto r = http::Request::Make("POST", "/p", c.body);
    // Without this type the body would not be read as a form, and the conditions on its fields
    // could not match.
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    r.SetPattern(c.pattern);
    EXPECT_EQ(Heading(r), c.heading) << c.pattern << " " << c.body;
  }
  auto get = http::Request::Make("GET", "/office");
  EXPECT_EQ(Heading(get), "Не открыто");

  auto fixed = http::Request::Make("POST", "/p", "do=save");
  fixed.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  fixed.SetPattern("POST /office/x/{id}");
  // Fixes the heading from the form as it was pressed, so changing a field afterwards no longer
  // matters.
  Pressed(fixed);
  fixed.SetFormValue("do", "remove");
  EXPECT_EQ(Heading(fixed), "Не сохранено");

  EXPECT_THROW(Words({{"POST /a nope=1", "x"}}), std::exception);
  // A second, different heading for the same pattern and condition is refused, while repeating the
  // same one, as below, is accepted.
  EXPECT_THROW(Words({{"POST /shift/move kind=in", "again"}}), std::exception);
  EXPECT_NO_THROW(Words({{"POST /shift/move kind=in", "Не внесено"}}));
  ForgetWords();
}

}  // namespace
}  // namespace tarn::pages
