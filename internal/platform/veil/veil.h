// The modal veil: a window drawn over a page keeps its promise to be modal without any script.
// Everything outside the window is made inert, so focus, tabbing and screen readers stay inside.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tarn::veil {

// The page with " inert" put on every element outside the last window: the window is the last
// `<div class="veil">` or `<div class="veil veil--side">` (exactly so written). Every sibling of the
// window and of each of its ancestors below html becomes inert; the head is left alone. A page
// without a veil comes back byte for byte. Tags are found by a small walk, not an HTML parser:
// comments and the text of script, style, textarea and title are skipped, quotes inside a tag are
// honoured, and "/>" closes an element only inside svg or math, as browsers read it.
std::string Over(std::string page);

// The tag name that starts at `at` (up to a blank, tab, line break, form feed, "/" or ">"), in
// lower case, and the position where it ends.
std::pair<std::string, std::size_t> tagName(std::string_view page, std::size_t at);

}  // namespace tarn::veil
