// Once-only saving of a new sheet, with two presses at once against a real PostgreSQL.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "platform/dbtest/dbtest.h"
#include "platform/paper/paper.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::paper {
namespace {

http::Request Press(std::string body) {
  http::Request r = http::Request::Make("POST", "/office/docs/new", std::move(body));
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  return r;
}

// What a press was answered: "done <address> | <text>" or "wrong <address> | <text>".
std::string Answer(const http::Recorder& w) {
  if (w.Code != 303) return "status " + std::to_string(w.Code);
  auto [at, spoken] = pages::Taken(w.Head.Get("Location"));
  if (!spoken.Wrong.empty()) return "wrong " + at + " | " + spoken.Wrong;
  return "done " + at + " | " + spoken.Done;
}

std::string Words(const std::string& word) { return word == "post" ? "Документ проведён." : "Черновик сохранён."; }

// A small area in the test: documents stored under their sheet key.
class Sheets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pool_ = db::Pool::Open(dbtest::EmptyDatabase("tarn_paper")).release();
    pool_->Exec({}, "make the table",
                "create table public.docs (id uuid primary key, lines int not null, posted boolean not null)");
  }

  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  Laying laying{[this] { return now; }};
  std::mutex mu;
  std::vector<std::string> lines;  // the answers, in order

  // The POST of a new sheet: store it under its key unless one is stored there already.
  void Save(http::Request& r) {
    http::Recorder w;
    Laid laid = laying.Lay(r);
    std::string sheet = Sheet(r);
    std::string at = "/office/docs/" + sheet;
    auto posted = pool_->Maybe(r, "find sheet", "select posted::text from public.docs where id = $1::uuid", {sheet});
    if (!posted) {
      std::string word = r.FormValue("do");
      // The pause stands for a longer saving: a second press must wait for it, not race it.
      pool_->Exec(r, "store sheet",
                  "insert into public.docs (id, lines, posted) select $1::uuid, $2::int, $3::boolean from pg_sleep(0.2)",
                  {sheet, std::to_string(r.Form().All("item_id").size()), word == "post" ? "true" : "false"});
      pages::Did(w, r, at, Words(word));
    } else {
      Again(w, r, at, *posted == "true", Words, laying);
    }
    laid.Done();
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(Answer(w));
  }

  // Documents stored under the sheet.
  std::string Count(const std::string& at) {
    return pool_->One({}, "count", "select count(*)::text from public.docs where '/office/docs/' || id = $1", {at});
  }

  static db::Pool* pool_;
};
db::Pool* Sheets::pool_ = nullptr;

const std::string sheet = "sheet=5b0e3c9a-1f2d-4c3b-8a7e-6d5c4b3a2f10";
const std::string at = "/office/docs/5b0e3c9a-1f2d-4c3b-8a7e-6d5c4b3a2f10";

TEST_F(Sheets, TwoPressesAtOnceStoreOneDocumentAndGetTheOneResult) {
  const std::string body = sheet + "&item_id=k1&item_name=Лимон&quantity=2&do=save";
  std::latch go(2);
  std::vector<std::thread> presses;
  for (int i = 0; i < 2; ++i)
    presses.emplace_back([&] {
      http::Request r = Press(body);
      go.arrive_and_wait();
      try {
        Save(r);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mu);
        lines.push_back(std::string("failed: ") + e.what());
      }
    });
  for (auto& t : presses) t.join();
  EXPECT_EQ(Count(at), "1");
  EXPECT_EQ(lines, (std::vector<std::string>{"done " + at + " | Черновик сохранён.", "done " + at + " | Черновик сохранён."}));
}

TEST_F(Sheets, RepeatsAreAnsweredByWhatTheSheetHolds) {
  const std::string sheet = "sheet=9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b";
  const std::string at = "/office/docs/9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b";
  const std::string body = sheet + "&item_id=k1&item_name=Лимон&quantity=2";
  http::Request first = Press(body + "&do=save");
  Save(first);

  // the same sheet, fields in another order, another press word: the same print
  http::Request post = Press("quantity=2&do=post&item_name=Лимон&" + sheet + "&item_id=k1");
  Save(post);
  EXPECT_EQ(lines.back(), "wrong " + at + " | Этот лист уже сохранён черновиком: проверьте его и проведите.");

  // one more line typed on the old page
  http::Request more = Press(body + "&item_id=k2&item_name=Мята&quantity=1&do=save");
  Save(more);
  EXPECT_EQ(lines.back(),
            "wrong " + at + " | Этот лист уже записан — он перед вами. Набранное на нём после этого не сохранено.");

  // that stale press did not take the first laying's place: the identical repeat still counts
  http::Request again = Press(body + "&do=save");
  Save(again);
  EXPECT_EQ(lines.back(), "done " + at + " | Черновик сохранён.");

  // 31 seconds after the laying even an identical repeat is told
  now += std::chrono::seconds(31);
  http::Request late = Press(body + "&do=save");
  Save(late);
  EXPECT_EQ(lines.back(),
            "wrong " + at + " | Этот лист уже записан — он перед вами. Набранное на нём после этого не сохранено.");
  EXPECT_EQ(Count(at), "1");
}

TEST_F(Sheets, APostedSheetAnswersRepeatsWithThePostsText) {
  const std::string other = "sheet=7c1d2e3f-4a5b-4c6d-9e8f-0a1b2c3d4e5f";
  http::Request first = Press(other + "&item_id=k1&do=post");
  Save(first);
  http::Request again = Press(other + "&item_id=k1&do=save");
  Save(again);
  EXPECT_EQ(lines.back(), "done /office/docs/7c1d2e3f-4a5b-4c6d-9e8f-0a1b2c3d4e5f | Документ проведён.");
}

TEST_F(Sheets, AMissingOrMalformedSheetIsANewSheet) {
  for (std::string body : {"item_id=k1&do=save", "sheet=not-a-key&item_id=k1&do=save"}) {
    http::Request r = Press(body);
    std::string key = Sheet(r);
    EXPECT_TRUE(pages::Key(key)) << body;
    EXPECT_EQ(r.FormValue("sheet"), key);
    EXPECT_EQ(Sheet(r), key);  // taken from the form from now on
  }
  http::Request blank = http::Request::Make("GET", "/office/docs/new");
  Opened(blank);
  EXPECT_TRUE(pages::Key(blank.FormValue("sheet")));
}

TEST(Words, OneAskForManyRowsOfAnyType) {
  struct Row {
    std::string key, words = "old";
  };
  auto key = [](const Row& r) { return r.key; };
  auto put = [](Row& r, std::string w) { r.words = std::move(w); };
  std::vector<std::vector<std::string>> asked;
  AskWords ask = [&](const db::Ctx&, const std::vector<std::string>& keys) {
    asked.push_back(keys);
    return std::map<std::string, std::string>{{"a", "Накладная № 5 от 01.03.2026"}};
  };

  std::vector<Row> rows = {{"a"}, {""}, {"b"}, {"a"}};
  paper::Words({}, rows, ask, key, put);
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"a", "b", "a"}}));  // a key met twice goes twice
  EXPECT_EQ(rows[0].words, "Накладная № 5 от 01.03.2026");
  EXPECT_EQ(rows[1].words, "");  // no key
  EXPECT_EQ(rows[2].words, "");  // the answer lacks it: cleared
  EXPECT_EQ(rows[3].words, "Накладная № 5 от 01.03.2026");

  // no keys: never asked; no ask (an area not wired in): untouched
  std::vector<Row> keyless = {{""}};
  paper::Words({}, keyless, ask, key, put);
  EXPECT_EQ(asked.size(), 1u);
  std::vector<Row> unwired = {{"a"}};
  paper::Words({}, unwired, AskWords{}, key, put);
  EXPECT_EQ(unwired[0].words, "old");

  // a failing ask changes no row
  AskWords failing = [](const db::Ctx&, const std::vector<std::string>&) -> std::map<std::string, std::string> {
    throw Error("receipt words: connection lost");
  };
  std::vector<Row> kept = {{"a", "known"}};
  EXPECT_THROW(paper::Words({}, kept, failing, key, put), Error);
  EXPECT_EQ(kept[0].words, "known");
}

}  // namespace
}  // namespace tarn::paper
