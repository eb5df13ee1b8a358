/*
 * Compares whole pages before and after Over, so a missing mark, an extra one or any other changed
 * byte fails the case. The first test holds pages with a window, the second near misses that must
 * come back untouched, and the last checks tagName alone, on which the walk rests.
 */
#include "platform/veil/veil.h"

#include <gtest/gtest.h>

namespace tarn::veil {
namespace {

struct Case {
  // Printed when a case fails, since the pages themselves are hard to tell apart.
  const char* name;
  std::string in, out;
};

TEST(Over, MakesEverythingOutsideTheWindowInert) {
  // The marks fall only on siblings of the window and of its ancestors: in the first page h1 gets
  // none because its header already has one. In the case with "<div/>" the span is inside that
  // still open div, which makes the span a sibling of the window and the div an ancestor.
  const Case cases[] = {
      {"window inside main inside body",
       "<html><head><title>a</title><meta charset=\"utf-8\"></head><body><a class=\"skip\">x</a><header><h1>T</h1>"
       "</header><main><p>list</p><div class=\"veil\"><div class=\"window\"><input name=\"q\"></div></div></main>"
       "<footer>bar</footer></body></html>",
       "<html><head><title>a</title><meta charset=\"utf-8\"></head><body><a inert class=\"skip\">x</a><header inert>"
       "<h1>T</h1></header><main><p inert>list</p><div class=\"veil\"><div class=\"window\"><input name=\"q\"></div>"
       "</div></main><footer inert>bar</footer></body></html>"},
      {"two windows: the later stays live",
       "<body><div class=\"veil\"><i>1</i></div><div class=\"veil veil--side\"><i>2</i></div></body>",
       "<body><div inert class=\"veil\"><i>1</i></div><div class=\"veil veil--side\"><i>2</i></div></body>"},
      {"a window inside another keeps the outer one live",
       "<body><p>x</p><div class=\"veil\"><b>a</b><div class=\"veil\"><i>b</i></div></div></body>",
       "<body><p inert>x</p><div class=\"veil\"><b inert>a</b><div class=\"veil\"><i>b</i></div></div></body>"},
      {"quotes, comments and raw text do not disturb the walk",
       "<body><p title=\"a>b\">x</p><!-- <div --><script>if (a) '</div>';</script><div class=\"veil\">w</div></body>",
       "<body><p inert title=\"a>b\">x</p><!-- <div --><script inert>if (a) '</div>';</script><div class=\"veil\">w</div>"
       "</body>"},
      {"a div closed with /> is still open, as browsers read it",
       "<body><div/><span>s</span><div class=\"veil\">w</div></div></body>",
       "<body><div/><span inert>s</span><div class=\"veil\">w</div></div></body>"},
      {"svg children closed with /> are closed",
       "<body><svg><use href=\"#x\"/></svg><div class=\"veil\">w</div></body>",
       "<body><svg inert><use href=\"#x\"/></svg><div class=\"veil\">w</div></body>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Over(c.in), c.out) << c.name;
}

TEST(Over, LeavesPagesWithoutAVeilByteForByte) {
  // The veil is matched as exact text: another class name, a second class other than veil--side or
  // a doubled blank is enough to make it no veil.
  const std::string pages[] = {
      "<body><div class=\"veil-off\">x</div></body>",
      "<body><div class=\"veil window\">x</div></body>",
      "<body><div  class=\"veil\">x</div></body>",
      "",
  };
  for (const auto& p : pages) EXPECT_EQ(Over(p), p);
}

TEST(TagName, StopsAtBlanksSlashesAndTheEnd) {
  // The position counts from the start of the page, not of the name: "div" fills 1 to 3, so it
  // ends at 4.
  EXPECT_EQ(tagName("<DIV class=x>", 1), std::make_pair(std::string("div"), std::size_t(4)));
  EXPECT_EQ(tagName("<br/>", 1), std::make_pair(std::string("br"), std::size_t(3)));
  EXPECT_EQ(tagName("<p", 1), std::make_pair(std::string("p"), std::size_t(2)));
}

}  // namespace
}  // namespace tarn::veil
