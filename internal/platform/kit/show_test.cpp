/*
 * Drives the showcase and the kit's shelf through a real mux, without a network. Get builds a
 * request, passes it to the one mux that Served sets up, and hands back the recorded answer. The
 * tests then search the HTML for headings, classes, picker inputs and links, and check which paths
 * are answered by files.
 */
#include "platform/kit/show.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "platform/http/shelf.h"

namespace tarn::kit {
namespace {

http::Mux& Served() {
  static http::Mux mux;
  // Routes returns nothing, so the comma expression supplies the value for a static whose
  // initialiser runs once. The mux is declared above it and so exists by then, and later calls
  // reuse the same routes.
  static bool routed = (Routes(mux), true);
  (void)routed;
  return mux;
}

http::Recorder Get(const std::string& target) {
  auto r = http::Request::Make("GET", target);
  http::Recorder w;
  Served()(w, r);
  return w;
}

TEST(Showcase, DrawsEverySectionAndEveryPart) {
  http::Recorder w = Get("/kit/parts.html");
  // Stops here on a failed page and prints its body, instead of reporting every missing section
  // and part one by one.
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_EQ(w.Head.Get("Content-Type"), "text/html; charset=utf-8");
  // Each title has to fill the text from a ">" up to "</h2>", so the same words in a paragraph or
  // a longer heading don't count.
  for (const char* section :
       {"Кнопки — выбирают по последствию, а не по виду", "Поля — во что пишут", "Колонки — поля листа в три столбца",
        "Выбор — что включают и переключают", "Списки — чем отбирают и как упорядочивают", "Метки — чем помечают строку",
        "Сообщения — что программа говорит в ответ", "Числа над списком", "Два списка рядом", "Строки и карточки",
        "Бумага: лист из клеток, позицию берут в строке", "Путь, страницы, свёрнутое",
        "Окна и шторки — то, что появляется поверх", "Выбор периода", "Зал — лист в клетку, столы правят рукой",
        "Поиск по программе и карточка по наведению", "График — строками, а не столбиками",
        "Лента вбок, строка меню, две части", "Ответ на нажатую кнопку", "Черта, место под картинку, шторка сбоку",
        "Письмо справа налево", "Переписка и анкета", "Чего здесь нет и почему"})
    EXPECT_NE(w.Body.find(std::string(">") + section + "</h2>"), std::string::npos) << section;
  EXPECT_NE(w.Body.find("href=\"/kit/talk.html\""), std::string::npos);

  // Every part of the kit stands on the page as a class of a live element.
  const char* parts[] = {
      "btn", "btn--primary", "btn--danger", "btn--destructive", "btn--quiet", "btn--link", "btn--secondary", "btn--xs",
      "btn--sm", "btn--lg", "btn--icon", "btn--round", "btn--wide", "btn-group", "spinner", "field", "group", "seek",
      "slot", "slot--num", "slot--shut", "slot--standing", "slot--pick", "slot--field", "unit", "unit--measure",
      "readout", "otp", "kbd", "hint", "inline", "qty", "row", "note", "wrong", "check", "radio", "choice", "choices",
      "when-say", "when-now", "when-tomorrow", "when-monday", "when-exact", "switch", "switcher", "slider", "swatches",
      "sw", "sw--none", "pic", "pic-box", "file", "pick", "pick--on", "fact", "combo", "palette", "palette-group",
      "palette-foot", "calendar", "calendar-head", "day", "day--off", "day--now", "day--on", "day--in", "plan", "seat",
      "seat--busy", "seat--held", "planner", "plan-aim", "plan-aim--wrong", "seat-grip", "plan-wide", "plan-tall",
      "grip-bar", "grip-step", "plan-say", "plan-say--wrong", "plan-empty", "facet-wrap", "facet", "facet-label",
      "facet-value", "facet--on", "facet-wrap--on", "facet-off", "facet-card", "facet-card--short", "all", "badge",
      "badge--good", "badge--warn", "badge--info", "badge--bad", "badge--solid", "badge--outline", "badge--open",
      "badge--closed", "badge--dot", "badge--office", "count-badge", "alert", "alert--good", "alert--warn",
      "alert--bad", "toast", "empty", "avatar", "avatar--sm", "who", "progress--good", "progress--warn",
      "progress--bad", "skeleton", "rule", "rule--up", "tip", "stats", "stat", "stat--total", "sub", "item",
      "item--flat", "body", "doing", "marker", "marker--row", "marker--split", "card", "elsewhere", "chart",
      "chart-row", "spark", "legend", "card-head", "card-foot", "stack", "pair", "cols", "wide", "whole", "facts",
      "ratio", "ratio--square", "scroll", "on", "grouped", "part", "tabs", "tab", "tab--on", "tabs--soft", "path",
      "opens", "pages", "fold", "pop", "menu", "confirm", "ask", "veil", "veil-off", "window", "window-head",
      "window-foot", "window-doing", "window--wide", "veil--side", "shelf", "shelf-head", "paper-work", "paper-sheet",
      "tick", "then", "c-take", "c-left", "c-came", "hints", "prose", "carousel", "carousel-doing", "menubar",
      "split2", "split", "split-bar", "head", "head-text", "spacer", "lede", "section", "gap", "hide", "skip", "brand",
      "place-mark", "place-mark--cloud", "place-mark--test", "place-mark--bar", "place-name", "place-where--cloud",
      "place-where--test", "menu-place", "to-office", "to-till"};
  for (const char* part : parts) {
    // Matches the part as a whole word of a class attribute: for "btn", class="btn btn--primary"
    // passes, but class="btn--primary" alone doesn't, since the name must end at a space or the
    // closing quote. QuoteMeta keeps the name's own characters literal.
    std::string pattern = "class=\"(?:[^\"]* )?" + RE2::QuoteMeta(part) + "(?: [^\"]*)?\"";
    EXPECT_TRUE(RE2::PartialMatch(w.Body, pattern)) << part;
  }
}

TEST(Showcase, TwoPickersWorkApart) {
  // Only the first picker's names are in the query. Its dates must show in its own field, while
  // the second picker's report_from stays empty.
  http::Recorder w = Get("/kit/parts.html?from=2026-03-01&to=2026-03-10");
  ASSERT_EQ(w.Code, 200);
  // The search is for exact text, so the order and spacing of the attributes in the picker's
  // template matter here.
  EXPECT_NE(w.Body.find("name=\"from\" value=\"2026-03-01\" data-period-from"), std::string::npos);
  EXPECT_NE(w.Body.find("name=\"report_from\" value=\"\" data-period-from"), std::string::npos);
  // the second picker's links carry the first one's values
  EXPECT_TRUE(RE2::PartialMatch(w.Body, "href=\"/kit/parts.html\\?from=2026-03-01&amp;report_period=week&amp;to=2026-03-10#period\""))
      << w.Body.substr(w.Body.find("Период отчёта"), 2000);
}

TEST(Showcase, OtherPathsAreTheKitsFiles) {
  http::Recorder css = Get("/kit/base.css");
  EXPECT_EQ(css.Code, 200);
  // The type is expected to follow from the file's extension, here css.
  EXPECT_EQ(css.Head.Get("Content-Type"), "text/css; charset=utf-8");
  EXPECT_FALSE(css.Head.Get("ETag").empty());
  // Unlike parts.html, talk.html is a plain file of the kit and goes through the shelf.
  EXPECT_EQ(Get("/kit/talk.html").Code, 200);
  // This one comes from the period picker's own files, where it lies under "web/"; the prefix is
  // cut when the shelf's tree is built.
  EXPECT_EQ(Get("/kit/period.js").Code, 200);
  // Looks at the shelf directly, because a GET of this path would be answered by the showcase
  // handler and prove nothing.
  EXPECT_EQ(http::Current().files.count("/kit/parts.html"), 0u);  // the showcase's template is no file
  http::Recorder none = Get("/kit/nothing.css");
  // A name under "/kit/" that no file has falls through to the shelf's own plain-text answer.
  EXPECT_EQ(none.Code, 404);
  EXPECT_EQ(none.Body, "404 page not found\n");
}

}  // namespace
}  // namespace tarn::kit
