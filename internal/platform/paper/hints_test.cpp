// The hint list under item fields, the barcode rule and the ordering of found names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/paper/paper.h"

namespace tarn::paper {
namespace {

// One call of the finder, kept so that tests can check what was asked. Inside this unnamed
// namespace the name hides the package's own Asked.
struct Asked {
  std::string query;
  http::Values fit;
};

// The stock in the test: what the finder is asked and answers.
struct Stock {
  std::vector<Asked> asked;
  std::function<std::vector<Hint>(const std::string&, const http::Values&)> answer;
  // The finder holds a pointer to this Stock, so the Stock must outlive the mux. It looks answer
  // up at each call, which lets a test swap the answer after Routes has run.
  Find find() {
    return [this](const db::Ctx&, const std::string& q, const http::Values& fit) {
      // Noted before answering, so a search that throws is counted as well.
      asked.push_back({q, fit});
      return answer(q, fit);
    };
  }
};

// Sends one GET through the mux and returns what was recorded; an empty range means no Range
// header at all.
http::Recorder Get(http::Mux& mux, const std::string& target, const std::string& range = "") {
  http::Request r = http::Request::Make("GET", target);
  if (!range.empty()) r.Header.Set("Range", range);
  http::Recorder w;
  mux(w, r);
  return w;
}

// Parses the answer and keeps the names in their order; notes and offers have names too, so they
// show up here like items.
std::vector<std::string> Names(const std::string& body) {
  std::vector<std::string> out;
  for (const auto& h : nlohmann::json::parse(body)) out.push_back(h["name"]);
  return out;
}

Hint Item(std::string name) { return {"key-" + name, name, "товар", "3 шт"}; }
// The filled Spend field is what makes the list treat this hint as a spending article and not as
// an item.
Hint Spend(std::string name) {
  Hint h{"", name, "", ""};
  h.Spend = "article-" + name;
  h.Group = "Расходы";
  return h;
}

TEST(Hints, AnswerAsTyped) {
  Stock stock;
  stock.answer = [](const std::string& q, const http::Values& fit) {
    std::vector<Hint> out;
    // Twelve items, five more than the list lets through, so the cut to seven shows.
    for (int i = 1; i <= 12; ++i) out.push_back(Item(q + " " + std::to_string(i)));
    if (fit.Get("spend") == "1")
      for (auto n : {"Аренда", "Вывоз", "Мойка"}) out.push_back(Spend(n));
    return out;
  };
  http::Mux mux;
  Routes(mux, stock.find());

  // nothing typed: nothing asked, even the whole-stock line stays away
  for (auto target : {"/office/paper/hints", "/office/paper/hints?q=+&whole=1"}) {
    auto w = Get(mux, target);
    EXPECT_EQ(w.Code, 200);
    EXPECT_EQ(w.Head.Get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(w.Body, "[]\n");
  }
  EXPECT_TRUE(stock.asked.empty());

  // one letter sent by hand is answered; twelve items and three articles: seven, three, whole
  auto w = Get(mux, "/office/paper/hints?q=+%D1%81+&spend=1&whole=1&kinds=goods&new_item=1");
  ASSERT_EQ(stock.asked.size(), 1u);
  EXPECT_EQ(stock.asked[0].query, "с");
  EXPECT_EQ(stock.asked[0].fit.Get("kinds"), "goods");
  // Items fill places 0 to 6, the new item is 7, the articles are 8 to 10 and the whole stock is
  // 11; the indices checked below rest on this.
  EXPECT_EQ(Names(w.Body), (std::vector<std::string>{"с 1", "с 2", "с 3", "с 4", "с 5", "с 6", "с 7",
                                                     "Новая позиция «с»", "Аренда", "Вывоз", "Мойка",
                                                     "Весь склад — с отбором и галочками"}));
  // Parsed as ordered JSON so that the dumps below compare the order of the fields too, and show
  // that unset flags are left out.
  auto list = nlohmann::ordered_json::parse(w.Body);
  EXPECT_EQ(list[0].dump(), R"({"key":"key-с 1","name":"с 1","kind":"товар","left":"3 шт"})");
  EXPECT_EQ(list[7].dump(), R"({"key":"","name":"Новая позиция «с»","kind":"","left":"","new":true})");
  EXPECT_EQ(list[8].dump(),
            R"({"key":"","name":"Аренда","kind":"","left":"","spend":"article-Аренда","group":"Расходы"})");
  EXPECT_EQ(list[11].dump(), R"({"key":"","name":"Весь склад — с отбором и галочками","kind":"","left":"","whole":true})");
}

TEST(Hints, ABarcodeNoItemOfTheFieldCarries) {
  Stock stock;
  bool elsewhere = false;
  stock.answer = [&](const std::string& q, const http::Values& fit) -> std::vector<Hint> {
    // An empty set of words marks the second search, the one over the whole stock; the field's own
    // search finds nothing in this test.
    if (fit.size() == 0 && elsewhere) return {Item("Пиво светлое")};
    return {};
  };
  http::Mux mux;
  Routes(mux, stock.find());

  // Thirteen digits are a barcode, so new_item=1 brings no offer, only the note.
  auto w = Get(mux, "/office/paper/hints?q=4600000000017&kinds=draught&new_item=1");
  EXPECT_EQ(w.Body, R"([{"key":"","name":"Штрихкод 4600000000017 не стоит ни у одной позиции","kind":"","left":"","note":true}])"
                    "\n");
  ASSERT_EQ(stock.asked.size(), 2u);  // asked again with no words at all
  EXPECT_EQ(stock.asked[1].query, "4600000000017");
  EXPECT_EQ(stock.asked[1].fit.size(), 0u);

  elsewhere = true;
  // Decodes to "(01)04600000000017!21abc"; the note must name the 14 digits alone, not the text as
  // scanned.
  w = Get(mux, "/office/paper/hints?q=%2801%2904600000000017%2121abc&kinds=draught");
  EXPECT_EQ(Names(w.Body), std::vector<std::string>{"Штрихкод 04600000000017 стоит у «Пиво светлое» — сюда её не берут"});

  // the other search failing reads as nobody carrying the code
  stock.answer = [](const std::string&, const http::Values& fit) -> std::vector<Hint> {
    if (fit.size() == 0) throw Error("list stock: broken");
    return {};
  };
  EXPECT_EQ(Names(Get(mux, "/office/paper/hints?q=12345678&kinds=draught").Body),
            std::vector<std::string>{"Штрихкод 12345678 не стоит ни у одной позиции"});

  // a code the field's items carry adds nothing; a new item is never offered for a code
  stock.answer = [](const std::string&, const http::Values&) -> std::vector<Hint> { return {Item("Квас")}; };
  // One item carries the code, so there is neither a note nor a second line, though a new item was
  // asked for.
  EXPECT_EQ(Names(Get(mux, "/office/paper/hints?q=12345678&new_item=1").Body), std::vector<std::string>{"Квас"});
}

TEST(Hints, FailuresAnswer500AndTheTextIsSafeForPages) {
  Stock stock;
  stock.answer = [](const std::string& q, const http::Values&) -> std::vector<Hint> {
    if (q == "сбой") throw Error("list stock: connection lost");
    return {Item("<b>Чай & кофе</b>\u2028")};
  };
  http::Mux mux;
  Routes(mux, stock.find());
  // The encoded word is "сбой", on which the finder throws.
  auto w = Get(mux, "/office/paper/hints?q=%D1%81%D0%B1%D0%BE%D0%B9");
  EXPECT_EQ(w.Code, 500);
  EXPECT_EQ(w.Body, "");

  w = Get(mux, "/office/paper/hints?q=чай");
  EXPECT_EQ(w.Code, 200);
  EXPECT_NE(w.Body.find(R"("name":"\u003cb\u003eЧай \u0026 кофе\u003c/b\u003e\u2028")"), std::string::npos) << w.Body;
  // Parsing undoes the escapes, so the script sees the name unchanged.
  EXPECT_EQ(Names(w.Body), std::vector<std::string>{"<b>Чай & кофе</b>\u2028"});
}

TEST(Hints, TheScriptIsServedAsAFile) {
  http::Mux mux;
  // The script's route does not call the finder, so an empty one will do.
  Routes(mux, [](const db::Ctx&, const std::string&, const http::Values&) { return std::vector<Hint>{}; });
  const std::string_view script = Files().Find("web/hints.js")->body;
  auto w = Get(mux, "/office/paper/hints.js");
  EXPECT_EQ(w.Code, 200);
  EXPECT_EQ(w.Head.Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(w.Body, script);

  // Both ends of a byte range are included, so 2-11 is ten bytes, from offset 2.
  w = Get(mux, "/office/paper/hints.js", "bytes=2-11");
  EXPECT_EQ(w.Code, 206);
  EXPECT_EQ(w.Body, script.substr(2, 10));
  EXPECT_EQ(w.Head.Get("Content-Range"), "bytes 2-11/" + std::to_string(script.size()));
  // Without a start the number counts from the end: the last five bytes.
  w = Get(mux, "/office/paper/hints.js", "bytes=-5");
  EXPECT_EQ(w.Body, script.substr(script.size() - 5));
  // A start past the end cannot be served. This holds while the script is shorter than 999999
  // bytes.
  w = Get(mux, "/office/paper/hints.js", "bytes=999999-");
  EXPECT_EQ(w.Code, 416);
}

TEST(Scanned, Barcodes) {
  struct Case {
    std::string query;
    std::optional<std::string> code;
  };
  // Covers the allowed lengths and their neighbours (9, 11 and 15 digits), the brackets in whole
  // and in part, and the need for something without blanks after the 14 digits.
  std::vector<Case> cases = {
      {"12345678", "12345678"},
      {"123456789012", "123456789012"},
      {"4600000000017", "4600000000017"},
      {"04600000000017", "04600000000017"},
      {"12345678901", std::nullopt},  // eleven digits
      {"123456789", std::nullopt},
      {"123456789012345", std::nullopt},
      {"010460000000001721abc", "04600000000017"},
      {"(01)04600000000017(21)abc", "04600000000017"},
      {"(0104600000000017x", "04600000000017"},
      {"01)04600000000017x", "04600000000017"},
      {"0104600000000017", std::nullopt},  // nothing after the 14 digits: 16 digits, no barcode
      {"0104600000000017 x", std::nullopt},
      {"02046000000000171", std::nullopt},
      {"пиво", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Scanned(c.query), c.code) << c.query;
}

// The text is trimmed and compared without regard to case, Cyrillic included. Rows within each
// group keep their order, and a name that only contains the text, such as "Pale IPA", is not moved
// up.
TEST(StartsFirst, NamesStartingWithTheTextComeFirst) {
  std::vector<std::string> names = {"Пиво светлое", "IPA Double", "ipa pale", "Pale IPA", "пиво тёмное"};
  auto self = [](const std::string& s) { return s; };
  auto rows = names;
  StartsFirst(rows, " IPA ", self);
  EXPECT_EQ(rows, (std::vector<std::string>{"IPA Double", "ipa pale", "Пиво светлое", "Pale IPA", "пиво тёмное"}));
  rows = names;
  StartsFirst(rows, "ПИВО", self);
  EXPECT_EQ(rows, (std::vector<std::string>{"Пиво светлое", "пиво тёмное", "IPA Double", "ipa pale", "Pale IPA"}));
  // Blank text would match the start of any name; the rows must stay as they were.
  rows = names;
  StartsFirst(rows, "  ", self);
  EXPECT_EQ(rows, names);
}

}  // namespace
}  // namespace tarn::paper
