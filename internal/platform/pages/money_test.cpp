/*
 * Pins the money texts down with tables of input and expected output: first the plain text
 * functions, then the ones that return HTML, then the width of a column, and last the same
 * functions called from a template. The expected strings are put together from the four shared
 * constants below, so a wrong space, minus or span shows as a plain text difference.
 */
#include "platform/pages/money.h"

#include <gtest/gtest.h>

#include "platform/base/fail.h"

namespace tarn::pages {
namespace {

using templates::Value;

// Spelled as bytes because in an editor it looks like an ordinary space, and the tables use both.
const std::string S = "\xC2\xA0";    // no-break space
const std::string M = "\xE2\x88\x92";  // minus sign
const std::string Kop = "<span class=\"kop\">";
const std::string Tl = "<span class=\"tail\" aria-hidden=\"true\">";

TEST(Money, Texts) {
  // Edges to keep: "-0.00" loses its fraction but not its sign, ".5" gets no zero in front, and a
  // sign or a point without a digit is not a number. An amount already shown comes out the same,
  // so Money may be applied twice.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"1234.50", "1" + S + "234,50"},
      {"1234.00", "1" + S + "234"},
      {"-1234567.5", M + "1" + S + "234" + S + "567,5"},
      {"0.00", "0"},
      {"-0.00", M + "0"},
      {"12,5", "12,5"},
      {"1 000", "1" + S + "000"},
      {"+5", "+5"},
      {"12345678901234", "12" + S + "345" + S + "678" + S + "901" + S + "234"},
      {"123456", "123" + S + "456"},
      {"123", "123"},
      {"5.5", "5,5"},
      {"5.50", "5,50"},
      {"1.05", "1,05"},
      {".5", ",5"},
      {M + "1" + S + "234,5", M + "1" + S + "234,5"},
      {"abc", "abc"},
      {"1.2.3", "1.2.3"},
      {"12a", "12a"},
      {"", ""},
      {"-", "-"},
      {".", "."},
      {"+.", "+."},
  };
  for (const auto& c : cases) EXPECT_EQ(Money(c.in), c.want) << c.in;
}

TEST(Money, NumberAndPlus) {
  EXPECT_EQ(Number(M + "1" + S + "234,5"), "-1234.5");
  // Number does not check that the result is a number: the last comma still becomes a point after
  // letters.
  EXPECT_EQ(Number(" 12 абв,"), "12абв.");
  // The sign goes in front of the text as given, with no regrouping: the ordinary space in "1
  // 234,50" stays ordinary.
  struct Case {
    std::string in, want;
  } plus[] = {
      {"1 234,50", "+1 234,50"}, {"1" + S + "234,50", "+1" + S + "234,50"}, {"5", "+5"}, {"0.5", "+0.5"},
      {"0", "0"},                {"0.00", "0.00"},                          {M + "5", M + "5"}, {"-5", "-5"},
      {"+5", "+5"},              {"", ""},                                  {"abc", "abc"},  {"1e5", "1e5"},
  };
  for (const auto& c : plus) EXPECT_EQ(Plus(c.in), c.want) << c.in;
}

TEST(Money, QuietKopecksAndTails) {
  // In Said, "1,2,3" is matched as "1,2", so the ",3" left over has no whole part of its own and
  // stays loud. Tail brings the comma only when the amount has none: "1 234" needs ",00" but "1
  // 234,5" just "0".
  struct Case {
    std::string got, want;
  } cases[] = {
      {Num("1234.50").text, "1" + S + "234" + Kop + ",50</span>"},
      {Num("1234").text, "1" + S + "234"},
      {Num("-0.5").text, M + "0" + Kop + ",5</span>"},
      {Num("<b>").text, "&lt;b&gt;"},
      {Num("abc,5").text, "abc,5"},
      {Drawn("7.25").text, "7<tspan class=\"kop\">,25</tspan>"},
      {Said("Недостача 1" + S + "234,50 ₽, проверьте").text,
       "Недостача 1" + S + "234" + Kop + ",50</span> ₽, проверьте"},
      {Said("<a> 5,5 и 1,2,3").text, "&lt;a&gt; 5" + Kop + ",5</span> и 1" + Kop + ",2</span>,3"},
      {Said("слова, слова").text, "слова, слова"},
      {Tail("1" + S + "234", 2).text, Tl + ",00</span>"},
      {Tail("1" + S + "234,5", 2).text, Tl + "0</span>"},
      {Tail("1" + S + "234,50", 2).text, ""},
      {Tail(M + "5", 3).text, Tl + ",000</span>"},
      {Tail("1" + S + "234", 0).text, ""},
      {Tail("abc", 2).text, ""},
      {Tail(",5", 2).text, ""},
      {Figure("1234", 2).text, "1" + S + "234" + Tl + ",00</span>"},
      {Figure("1234.5", 2).text, "1" + S + "234" + Kop + ",5</span>" + Tl + "0</span>"},
      {Figure("1234.50", 2).text, "1" + S + "234" + Kop + ",50</span>"},
      {Figure("abc", 2).text, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

struct Row {
  std::string Sum;
  int64_t Count = 0;
};
TARN_RECORD(Row, Sum, Count);
struct Line {
  Row Total;
  std::vector<Row> Parts;
};
TARN_RECORD(Line, Total, Parts);

TEST(Money, PlacesOfAColumn) {
  // Money drops the zeros of "10.00", so it asks for 0 decimals; "12.50" asks for 2 and "abc" for
  // none, which makes 2.
  std::vector<Row> rows = {{"10.00", 1}, {"12.50", 2}, {"abc", 3}};
  Value v(rows);
  // A limit can only lower the width: 1 cuts the 2 to 1, while 3 leaves it at 2.
  const int64_t one[] = {1}, three[] = {3};
  EXPECT_EQ(Places(Value(std::vector<Row>{}), "Sum"), 0);
  EXPECT_EQ(Places(v, "Sum"), 2);
  EXPECT_EQ(Places(v, "Sum", one), 1);
  EXPECT_EQ(Places(v, "Sum", three), 2);
  EXPECT_EQ(Places(v, "Count"), 0);  // only texts count
  // Parts is a list inside each record of a list: "2.125" gives 3, and the empty Parts of the
  // second line adds nothing.
  std::vector<Line> lines = {{{"1.5", 0}, {{"2.125", 0}}}, {{"3", 0}, {}}};
  EXPECT_EQ(Places(Value(lines), "Total.Sum"), 1);
  EXPECT_EQ(Places(Value(lines), "Parts.Sum"), 3);
  EXPECT_EQ(Places(Value(templates::List{"1.25", nullptr, "7"}), ""), 0);  // a text with names left
  // Stays empty if nothing is thrown, so the comparison below fails in that case too.
  std::string failure;
  try {
    Places(v, "Nope");
  } catch (const Error& e) {
    failure = e.what();
  }
  EXPECT_EQ(failure, "places: у Row нет столбца Nope");
}

TEST(Money, TemplateFunctions) {
  templates::Set s("money");
  s.Funcs(MoneyFuncs());
  // The line breaks inside the literal count: "bad" stands on its third line, which the expected
  // error names. For "10" and "2.5" places gives 1, so "10" is padded with ",0".
  s.ParseText("t.html", R"({{define "t"}}{{$p := places .Rows "Sum"}}
{{- range .Rows}}<td>{{figure .Sum $p}}</td>{{end}} {{money "-5"}} {{num "1.5"}} {{plus "5"}} {{said "Итого 1,50 <b>"}}
{{- end}}{{define "bad"}}{{places .Rows "Nope"}}{{end}})");
  templates::Value data(templates::Map{{"Rows", Value(std::vector<Row>{{"10", 0}, {"2.5", 0}})}});
  EXPECT_EQ(s.Execute("t", data), "<td>10" + Tl + ",0</span></td><td>2" + Kop + ",5</span></td> " + M + "5 1" + Kop +
                                       ",5</span> +5 Итого 1" + Kop + ",50</span> &lt;b&gt;");
  std::string failure;
  try {
    s.Execute("bad", data);
  } catch (const Error& e) {
    failure = e.what();
  }
  EXPECT_EQ(failure, "template \"bad\" (t.html:3): error calling places: places: у Row нет столбца Nope");
}

}  // namespace
}  // namespace tarn::pages
