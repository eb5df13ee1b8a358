// What the printer package's files share: one reader of UTF-8 code points.
#pragma once

#include <string_view>
#include <vector>

namespace tarn::printer {

inline constexpr char32_t invalid = 0xFFFFFFFF;  // a byte that is not UTF-8

struct Point {
  char32_t cp;             // `invalid` for a byte that is not UTF-8
  std::string_view bytes;  // where it stands in the text
};

// The text as code points; each byte that is not valid UTF-8 stands alone.
std::vector<Point> points(std::string_view s);

}  // namespace tarn::printer
