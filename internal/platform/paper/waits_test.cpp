// A document that waits while a missing stock item is created, and its return.
#include <gtest/gtest.h>

#include "platform/db/db.h"
#include "platform/paper/paper.h"
#include "platform/pages/say.h"
#include "platform/templates/templates.h"

namespace tarn::paper {
namespace {

http::Request Press(std::string body, std::string target = "/office/stock/new") {
  // The default target is the new-item page, the path that Return takes off the open papers.
  http::Request r = http::Request::Make("POST", target, std::move(body));
  // The body is a form, and this type marks it as one for Form to read.
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  return r;
}

// A full key; the cases below also try its first eight characters, which are refused.
const std::string doc = "3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b";

// What a press was answered: "done <address> | <text>" or "wrong <address> | <heading> | <text>".
std::string Answer(const http::Recorder& w) {
  // Anything but a redirect shows up as a bare status, so a wrong kind of answer fails the
  // comparison readably.
  if (w.Code != 303) return "status " + std::to_string(w.Code);
  auto [at, spoken] = pages::Taken(w.Head.Get("Location"));
  if (!spoken.Wrong.empty()) return "wrong " + at + " | " + spoken.What + " | " + spoken.Wrong;
  return "done " + at + " | " + spoken.Done;
}

// Three kinds for the three ways back: write-offs store the item through Put, receipts have no
// Put, and tech cards are held. The vector behind `put` must outlive the returned Waits, since the
// function keeps the pointer.
Waits Kinds(std::vector<std::string>* put = nullptr) {
  Waits w;
  w.Await({"/office/stock/writeoffs", "Списание", "stock/writeoffs",
            [put](const db::Ctx&, const Waited& waited, const std::string& item) {
              // The item "refused" plays a database refusal wrapped in an outer error; the person
              // should read the inner text, not "put line".
              if (item == "refused")
                throw Error("put line", std::make_exception_ptr(
                                            db::Error("ZB001", "ZB001", "Списание уже проведено.", "", "", "", "")));
              // Records what reached Put as "line/row/typed", so a test can check all three in one
              // string.
              if (put) put->push_back(waited.Line + "/" + std::to_string(waited.Row) + "/" + waited.TypedQuery());
              // 2 proves the line was recognised by its key or row, and 5 that it was not; the
              // number ends up in the redirect's focus.
              return waited.Stands(2, "line-2") ? 2 : 5;
            }});
  w.Await({"/office/stock/receipts", "Накладная", "stock/receipts", {}, false, true});
  // This address is also the beginning of the two above, so a refused write-off address is tried
  // here too and must fail again.
  w.Await({"/office/stock", "Техкарта", "stock", {}, true});
  return w;
}

TEST(Waits, ForFindsTheWaitingDocument) {
  Waits waits = Kinds();
  struct Case {
    std::string body;
    // nullopt means that no document is found; the row is then not compared.
    std::optional<std::string> address;
    int row;
  };
  std::vector<Case> cases = {
      {"for=/office/stock/writeoffs/" + doc + "&row=2", "/office/stock/writeoffs/" + doc, 2},
      {"for=/office/stock/writeoffs/new", std::nullopt, -1},        // write-offs are not held
      {"for=/office/stock/writeoffs/3f2b8c1e", std::nullopt, -1},   // not a key
      {"for=/office/stock/receipts/" + doc + "&row=-2", "/office/stock/receipts/" + doc, -1},
      {"for=/office/stock/new&row=x", "/office/stock/new", -1},     // the held tech card
      {"for=/office/stockish/" + doc, std::nullopt, -1},
      {"", std::nullopt, -1},
  };
  for (const auto& c : cases) {
    http::Request r = Press(c.body);
    auto w = waits.For(r);
    // ASSERT ends the test on a mismatch, so the address below is read only when there is one.
    ASSERT_EQ(w.has_value(), c.address.has_value()) << c.body;
    if (!w) continue;
    EXPECT_EQ(w->Address(), *c.address);
    EXPECT_EQ(w->Row, c.row);
  }
  // %3D and %26 keep the inner query whole: the outer parse yields quantity=2&price=10 as one
  // value, and the second parse splits it.
  http::Request r = Press("for=/office/stock/receipts/" + doc + "&line=l1&typed=quantity%3D2%26price%3D10");
  auto w = waits.For(r);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->Spent);
  EXPECT_EQ(w->Word, "Накладная");
  EXPECT_EQ(w->Line, "l1");
  EXPECT_EQ(w->Typed.Get("quantity"), "2");
  // without a row the line is found by its key only
  EXPECT_TRUE(w->Stands(0, "l1"));
  EXPECT_FALSE(w->Stands(0, "l2"));
  // With no row given Row is -1, and an index of -1 must still not count as a match.
  EXPECT_FALSE(w->Stands(-1, ""));
}

TEST(Waits, AwayAndCarryLeaveTheDocument) {
  // a stored document: the sought line holds no item and has no key
  http::Request fresh = Press(
      "line_id=l0&item_id=k0&item_name=A&quantity=1&line_id=&item_id=&item_name=+Мята+&quantity=+2+&price="
      "&do=new_item&pick=1&q=Мята&kind=ingredient&sheet=s");
  // Row 1 has neither key nor item, so no "line" or "row" is sent. The quantity " 2 " is trimmed
  // to 2, the blank price is dropped, and the quantity of row 0 stays out.
  EXPECT_EQ(Away(fresh, "/office/stock/writeoffs/" + doc, "", {"quantity", "price"}),
            "for=%2Foffice%2Fstock%2Fwriteoffs%2F" + doc +
                "&kind=ingredient&name=%D0%9C%D1%8F%D1%82%D0%B0&typed=quantity%3D2");
  // nothing typed in the line's numbers: no "typed"; a stored line goes by its key
  http::Request stored = Press("line_id=l0&item_id=k0&item_name=A&quantity=&do=new_item&pick=0&q=A");
  EXPECT_EQ(Away(stored, "/d", "l0", {"quantity"}), "for=%2Fd&line=l0&name=A");
  // a sought line that holds an item: its place among the lines holding one
  http::Request held = Press(
      "line_id=&item_id=&item_name=x&line_id=&item_id=k1&item_name=B&line_id=&item_id=k2&item_name=C"
      "&do=new_item&pick=2&q=C");
  // Of the item ids "", "k1", "k2" the sought one is at index 2, with one filled line before it,
  // hence row=1.
  EXPECT_EQ(Away(held, "/d", "", {}), "for=%2Fd&name=C&row=1");

  // a held document carries its whole form, never the picking fields
  http::Request tech = Press(
      "item_id=k0&item_name=A&gross=1&item_id=&item_name=Мята&gross=&take=t1&do=new_item&pick=1&q=Мята"
      "&q_was=x&focus=1&kind_to=&remove=&title=Соус",
      "/office/stock/new?tab=card");
  // The address gives tab=card, which the form lacks and which therefore stays, and title=old,
  // which the form's title replaces.
  std::string carried = Carry(tech, "/office/stock/new?tab=card&title=old");
  http::Values c = http::ParseQuery(carried);
  EXPECT_EQ(c.Get("for"), "/office/stock/new");
  EXPECT_EQ(c.Get("row"), "1");
  EXPECT_EQ(c.Get("name"), "Мята");
  EXPECT_FALSE(c.Has("kind"));  // the kind pill was cleared
  // The blank gross and item_id of the second line are kept, so both lines still have a value in
  // each column. The names come out sorted, while the values of one name keep their order.
  EXPECT_EQ(c.Get("typed"),
            "gross=1&gross=&item_id=k0&item_id=&item_name=A&item_name=%D0%9C%D1%8F%D1%82%D0%B0&tab=card&take=t1"
            "&title=%D0%A1%D0%BE%D1%83%D1%81");

  // and carries on after another step
  EXPECT_EQ(Onward(tech), "?pick=1&q=%D0%9C%D1%8F%D1%82%D0%B0&then=new_item");
  http::Request saving = Press("do=save&pick=1");
  // A picked row alone does not carry the wish on; only do or then does.
  EXPECT_EQ(Onward(saving), "");
  http::Request then = Press("then=new_item&pick=0&kind=goods");
  EXPECT_TRUE(Entering(then));
  EXPECT_EQ(Onward(then), "?kind=goods&pick=0&then=new_item");
}

// Checks the addresses a waiting document is reopened by, with the fields set by hand instead of
// read by For.
TEST(Waits, ReturningAddresses) {
  Waited held;
  held.At = "/office/menu/item";
  held.Held = true;
  held.Paper = "new";
  held.Row = 3;
  // With nothing typed and no field to set, the address ends without a "?".
  EXPECT_EQ(held.Returning("", ""), "/office/menu/item/new");
  EXPECT_EQ(held.Back(), "/office/menu/item/new");
  held.Typed = http::ParseQuery("title=Соус&do=save");
  EXPECT_EQ(held.Returning("focus", "3"), "/office/menu/item/new?do=save&focus=3&title=%D0%A1%D0%BE%D1%83%D1%81");
  // The typed do=save gives way to do=take, Row 3 becomes pick=3, and the title stays.
  EXPECT_EQ(held.Taking("k9"), "/office/menu/item/new?do=take&pick=3&take_one=k9&title=%D0%A1%D0%BE%D1%83%D1%81");

  Waited stored;
  stored.At = "/office/stock/writeoffs";
  stored.Paper = doc;
  stored.Typed = http::ParseQuery("quantity=2");
  // The typed quantity is left out, because a stored document is reopened as it was saved.
  EXPECT_EQ(stored.Back(), "/office/stock/writeoffs/" + doc);
}

TEST(Waits, TheNewItemLandsInTheLineWhereItWasSought) {
  std::vector<std::string> put;
  Waits waits = Kinds(&put);

  // a press that waits for nothing is answered by the caller
  http::Recorder none;
  http::Request plain = Press("name=Мята");
  // Without "for" the result is false and nothing may be written, or the caller's own answer would
  // come second.
  EXPECT_FALSE(waits.Bring(none, plain, "k9", "Мята"));
  EXPECT_FALSE(none.Wrote);

  http::Recorder w;
  // The blank row is read as -1, so the line can be recognised by its key alone.
  http::Request stored = Press("for=/office/stock/writeoffs/" + doc + "&line=line-2&row=&typed=quantity%3D2");
  // The cookie lists the page this press is sent to, so there is an open paper to forget.
  stored.Header.Set("Cookie", "papers=%2Foffice%2Fstock%2Fnew|%D0%9D%D0%BE%D0%B2%D0%B0%D1%8F|1|");
  EXPECT_TRUE(waits.Bring(w, stored, "k9", "Мята"));
  // Put gets the key, the missing row and the typed numbers; Stands(2, "line-2") then holds by the
  // key, which gives focus=2 below.
  EXPECT_EQ(put, std::vector<std::string>{"line-2/-1/quantity=2"});
  EXPECT_EQ(Answer(w), "done /office/stock/writeoffs/" + doc +
                           "?focus=2 | Позиция «Мята» заведена и стоит в строке, где её искали.");
  // the new-item page left the open papers
  EXPECT_NE(w.Head.Get("Set-Cookie").find("papers=;"), std::string::npos) << w.Head.Get("Set-Cookie");

  http::Recorder refused;
  http::Request r = Press("for=/office/stock/writeoffs/" + doc + "&row=0");
  // A refusal still returns true: the press has been answered, with the heading, the failed text
  // and the database's own words.
  EXPECT_TRUE(waits.Take(refused, r, "refused", "Мята"));
  EXPECT_EQ(Answer(refused), "wrong /office/stock/writeoffs/" + doc +
                                 " | Не поставлено в строку | Позиция «Мята» в строку не встала: Списание уже проведено.");

  http::Recorder back;
  http::Request held = Press("for=/office/stock/new&row=1&typed=title%3D%D0%A1%D0%BE%D1%83%D1%81");
  // The tech card has no Put and still succeeds, because a held document takes the item through
  // its address: row=1 becomes pick=1 beside the typed title.
  EXPECT_TRUE(waits.Take(back, held, "k9", "Мята"));
  EXPECT_EQ(Answer(back), "done /office/stock/new?do=take&pick=1&take_one=k9&title=%D0%A1%D0%BE%D1%83%D1%81 | "
                          "Позиция «Мята» стоит в строке, где её искали.");
}

}  // namespace
}  // namespace tarn::paper

namespace tarn::paper {
namespace {

// A sheet's set: the frame's functions, the sheet's own lines and the package's blocks.
templates::Set Cells() {
  templates::Set set("cells");
  set.Funcs(pages::Funcs());
  // "line" and "away" call templates that are parsed only afterwards, from the blocks below; the
  // calls are resolved when the set is executed.
  set.ParseText("sheet.html",
                R"({{define "line"}}{{template "cell" (args "key" .Key "name" .Name "label" "Позиция" "ask" "Начните писать" "at" .At "fit" "kinds=goods&spent=1" "new" true "focus" .Focus "shut" .Shut)}}{{end}})"
                R"({{define "away"}}{{template "waited" .}}{{end}})");
  for (const pages::Block& b : {CellBlock(), WaitedBlock()}) set.Parse(*b.FS, {b.Name});
  return set;
}

TEST(Templates, TheItemCellCarriesTheKeyBesideTheName) {
  templates::Set set = Cells();
  // The angle brackets in the name check escaping, and At 2 must appear alike in data-hints, in
  // the id of the hints list and in the button's value.
  std::string html = set.Execute(
      "line", templates::Value(templates::Map{{"Key", "k1"}, {"Name", "Лимон <свежий>"}, {"At", 2}, {"Focus", true}, {"Shut", false}}));
  // Each piece is sought on its own, so the markup between them may change without failing the
  // test.
  for (std::string part : {
           R"(<input type="hidden" name="item_id" value="k1">)",
           R"(<label class="slot slot--pick">)",
           R"(<input type="text" name="item_name" value="Лимон &lt;свежий&gt;" autocomplete="off" aria-label="Позиция" placeholder="Начните писать" data-hints="2" data-fit="kinds=goods&amp;spent=1" data-new-item)",
           R"(role="combobox" aria-autocomplete="list" aria-expanded="false" aria-controls="hints-2" autofocus>)",
           R"(<button type="submit" class="btn btn--quiet btn--icon btn--sm" name="pick" value="2" formnovalidate aria-label="Позиция — выбрать со склада">)",
           R"(<ul class="hints" id="hints-2" role="listbox" aria-label="Позиция — подсказки" hidden></ul>)",
       })
    EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;

  std::string shut = set.Execute(
      "line", templates::Value(templates::Map{{"Key", "k1"}, {"Name", "Лимон"}, {"At", 0}, {"Focus", false}, {"Shut", true}}));
  EXPECT_NE(shut.find(R"(<label class="slot slot--pick slot--shut">)"), std::string::npos) << shut;
  EXPECT_NE(shut.find(R"(<input type="text" name="item_name" value="Лимон" aria-label="Позиция" readonly>)"), std::string::npos);
  // A shut cell shows its name read-only and offers no button, so no press can pick another item
  // for it.
  EXPECT_EQ(shut.find("name=\"pick\""), std::string::npos);

  Waited w;
  w.At = "/office/stock/writeoffs";
  w.Paper = doc;
  w.Line = "l1";
  w.Row = 3;
  w.Typed = http::ParseQuery("quantity=2&price=1,5");
  // The fields bear the names that For reads, so posting them finds the same document again. The
  // comma of 1,5 is encoded for the inner query, and its & is then escaped for the attribute.
  EXPECT_EQ(set.Execute("away", templates::Value(w)),
            "<input type=\"hidden\" name=\"for\" value=\"/office/stock/writeoffs/" + doc + "\">\n"
            "<input type=\"hidden\" name=\"line\" value=\"l1\">\n"
            "<input type=\"hidden\" name=\"row\" value=\"3\">\n"
            "<input type=\"hidden\" name=\"typed\" value=\"price=1%2C5&amp;quantity=2\">");
}

}  // namespace
}  // namespace tarn::paper
