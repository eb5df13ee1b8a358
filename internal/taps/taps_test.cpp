/*
 * Drives the pour measures page through its real routes on a migrated database, and checks the row
 * builder on its own without one. Each page test sends requests straight into the mux. A press
 * always answers with a redirect, done or refused, so its outcome is read from the words kept for
 * that address and then checked against the table or a freshly drawn page. Heading words live
 * outside the mux, which is why the fixture clears them around every test.
 */
#include "taps/taps.h"

#include <gtest/gtest.h>

#include <mutex>

#include "company/company.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "platform/sections/sections.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "shelves/shelves.h"
#include "stock/stock.h"

namespace tarn::taps {
namespace {

const db::Ctx ctx;

// A book of its own for every test, the real page set over the office frame and its rail.
struct Page : ::testing::Test {
  // The services hold references to this pool, so it must be declared before them. The areas bring
  // the tables and functions that the tests write to directly, such as stock.items and
  // menu.line_key.
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase(
      {company::Area(), stock::Area(), recipes::Area(), pricing::Area(), portions::Area(), shelves::Area(), menu::Area()}));
  menu::Service menus{*pool};
  portions::Service book{*pool};
  http::Mux mux;

  Page() {
    static std::once_flag rail;
    std::call_once(rail, sections::Register);
    // OfficeRoutes registers its failure heading anew for each fixture, so the words of an earlier
    // one are dropped first; the destructor leaves none behind for the tests that follow.
    pages::ForgetWords();
    OfficeRoutes(menus, book, mux);
  }
  ~Page() override { pages::ForgetWords(); }

  http::Recorder Get(const std::string& target) {
    http::Request r = http::Request::Make("GET", target);
    http::Recorder w;
    mux(w, r);
    return w;
  }
  // A press and the page it leads to, with what the press said.
  struct Pressed {
    std::string to;
    pages::Spoken said;
  };
  // The body must arrive already form encoded; nothing is escaped here.
  Pressed Post(const std::string& target, const std::string& body) {
    http::Request r = http::Request::Make("POST", target, body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    http::Recorder w;
    mux(w, r);
    // A refused press redirects too, so 303 says nothing about success: the tests must look at
    // Done or Wrong.
    EXPECT_EQ(w.Code, 303) << w.Body;
    auto [to, said] = pages::Taken(w.Head.Get("Location"));
    return {to, said};
  }
  std::string One(const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); }
};

TEST_F(Page, AnEmptyBookSaysHowToBeginAndOffersTheNewRow) {
  http::Recorder w = Get("/office/settings/portions");
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_NE(w.Body.find("Справочник пуст. Заведите «50 мл»"), std::string::npos);
  EXPECT_NE(w.Body.find("placeholder=\"Например «50 мл»\""), std::string::npos);
  // The unit list is offered even while the book has no rows, since the first measure is added
  // from this same page.
  EXPECT_NE(w.Body.find("<option value=\"кг\">кг</option>"), std::string::npos);
  EXPECT_NE(w.Body.find("aria-current=\"true\">Порции</a>"), std::string::npos) << "the sale settings tab is current";
}

TEST_F(Page, AddSaveAndRemoveAsTyped) {
  // The form holds "50 мл", 0,05 and "л". The posted back=x has no effect: the press returns to
  // the page's own address.
  Pressed p = Post("/office/settings/portions", "name=50+%D0%BC%D0%BB&quantity=0%2C05&unit=%D0%BB&back=x");
  EXPECT_EQ(p.to, "/office/settings/portions");
  EXPECT_EQ(p.said.Done, "Заведена порция: «50 мл». Цену ей ставят на карточке.");
  // The quantity is typed as 1 000,5 with a no-break space between the thousands and a decimal
  // comma; it is stored as 1000.500000.
  p = Post("/office/settings/portions", "name=%D0%BB%D0%B8%D1%82%D1%80&quantity=1%C2%A0000%2C5&unit=%D0%BB");
  EXPECT_EQ(p.said.Wrong, "");
  EXPECT_EQ(One("select string_agg(name || '=' || quantity, ' ' order by sort_order) from portions.portions"),
            "50 мл=0.050000 литр=1000.500000");
  // the same name in capitals is the same name
  p = Post("/office/settings/portions", "name=50+%D0%9C%D0%9B&quantity=0.05&unit=%D0%BB");
  EXPECT_EQ(p.said.What, "Не добавлено");
  EXPECT_EQ(p.said.Wrong, "Такая запись уже есть.");
  // This is "бутылка", one "шт": a measure in pieces is refused, as only litres and kilograms can
  // be poured or weighed out.
  p = Post("/office/settings/portions", "name=%D0%B1%D1%83%D1%82%D1%8B%D0%BB%D0%BA%D0%B0&quantity=1&unit=%D1%88%D1%82");
  EXPECT_EQ(p.said.Wrong, "Порции бывают у того, что лежит в литрах или килограммах. Штучное продаётся так, как привезли.");

  std::string fifty = One("select id::text from portions.portions where name = '50 мл'");
  // Renames "50 мл" to "шот" and sets 0,04. The id was read beforehand, so it still finds the row
  // under its new name.
  p = Post("/office/settings/portions/" + fifty + "/save", "name=%D1%88%D0%BE%D1%82&quantity=0%2C04");
  EXPECT_EQ(p.said.Done, "Сохранена порция: «шот».");
  p = Post("/office/settings/portions/" + fifty + "/save", "name=%D1%88%D0%BE%D1%82&quantity=0");
  EXPECT_EQ(p.said.What, "Не сохранено");
  EXPECT_EQ(p.said.Wrong, "Порция — это положительное количество.");

  // a measure a line is poured by stays; the page says so before and after
  std::string keg = One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), 'Светлое', 'л', "
                        "'draught', 'bar') returning id::text");
  // The line is written straight into the menu's table, with its id made by line_key from the same
  // item and measure, so that "шот" counts one use without going through the menu's own pages.
  pool->Exec(ctx, "line",
             "insert into menu.products (id, kind, stock_item_id, portion_id) values "
             "(menu.line_key($1::uuid, $2::uuid), 'draught', $1::uuid, $2::uuid)",
             {keg, fifty});
  std::string page = Get("/office/settings/portions").Body;
  EXPECT_NE(page.find("в 1 позициях"), std::string::npos);
  EXPECT_NE(page.find("Удалить порцию «шот»? Ею налиты 1 позиции: их придётся задать заново. Вернуть удалённую нечем."),
            std::string::npos);
  // These words come from "литр", which no line pours; the use count and the question above belong
  // to "шот".
  EXPECT_NE(page.find("нигде не используется"), std::string::npos);
  // The stored value is drawn back with a decimal comma and without trailing zeros, ready to be
  // posted again as it stands.
  EXPECT_NE(page.find("value=\"0,04\""), std::string::npos);
  p = Post("/office/settings/portions/" + fifty + "/remove", "back=%2Foffice%2Fsettings%2Fportions");
  EXPECT_EQ(p.said.What, "Не убрано");
  EXPECT_EQ(p.said.Wrong, "Этой порцией продают хотя бы одну позицию. Сначала уберите её цену в этой порции.");
  // The counterpart of the refusal above: "литр" is unused, so it goes, and the one row left at
  // the end is "шот".
  std::string litre = One("select id::text from portions.portions where name = 'литр'");
  p = Post("/office/settings/portions/" + litre + "/remove", "");
  EXPECT_EQ(p.said.Done, "Порция убрана. Позиции, налитые ею, остались с прежними ценами.");
  EXPECT_EQ(One("select count(*)::text from portions.portions"), "1");
}

// What was typed comes back in the done words as text, never as markup.
TEST_F(Page, TypedNamesAreDrawnBackAsText) {
  Pressed p = Post("/office/settings/portions",
                   "name=%3Cimg+src%3Dx+onerror%3Dalert(1)%3E&quantity=0.1&unit=%D0%BB");
  // The words are kept raw, exactly as typed; escaping happens when they are drawn, which the
  // second request checks.
  ASSERT_EQ(p.said.Done, "Заведена порция: «<img src=x onerror=alert(1)>». Цену ей ставят на карточке.");
  http::Request r = http::Request::Make("GET", "/office/settings/portions");
  // Puts the kept words on a new request, standing in for the browser that follows the redirect.
  p.said.On(r);
  http::Recorder w;
  mux(w, r);
  EXPECT_EQ(w.Body.find("<img src=x"), std::string::npos);
  EXPECT_NE(w.Body.find("Заведена порция: «&lt;img src=x onerror=alert(1)&gt;»"), std::string::npos);
  // The name is drawn in two places, in the done words and in the input of its row, and must be
  // escaped in both.
  EXPECT_NE(w.Body.find("value=\"&lt;img src=x onerror=alert(1)&gt;\""), std::string::npos);
}

TEST(Measures, RowsCarryTheirUsesAndTheNetworksMark) {
  std::vector<portions::Portion> book = {{"a", "50 мл", "0,05", "л"}, {"b", "кусок", "0,2", "кг"}};
  // Only "a" has a use count and only "b" is the network's, so each row tests one value that is
  // present and one that is missing: "b" gets 0 uses and "a" no network mark.
  auto rows = measures(book, {{"a", 3}}, {"b"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Used, 3);
  EXPECT_FALSE(rows[0].OfNetwork);
  EXPECT_EQ(rows[1].Used, 0);
  EXPECT_TRUE(rows[1].OfNetwork);
  EXPECT_EQ(rows[1].Asked(), "Удалить порцию «кусок»? Вернуть удалённую нечем.");
}

}  // namespace
}  // namespace tarn::taps
