/*
 * Checks the colours of the kit's stylesheet: the test reads each tile's ground and ink out of the
 * text of base.css and compares their luminances as a contrast ratio. A missing sheet, rule or
 * property comes through as an empty string, so it fails the length checks.
 */
#include "platform/kit/kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

namespace {

std::string_view Sheet(std::string_view name) {
  const auto* f = tarn::kit::Files().Find(name);
  return f ? f->body : std::string_view{};
}

// The value of a custom property inside the rule that starts at `selector`, such as "#b45309".
std::string ValueIn(std::string_view css, std::string_view selector, std::string_view property) {
  // The space and brace keep a longer selector with the same beginning from matching.
  size_t rule = css.find(std::string(selector) + " {");
  if (rule == std::string_view::npos) return "";
  size_t end = css.find('}', rule);
  size_t at = css.find(std::string(property) + ":", rule);
  // A property found past the closing brace belongs to a later rule.
  if (at == std::string_view::npos || at > end) return "";
  at += property.size() + 1;
  while (css[at] == ' ') ++at;
  return std::string(css.substr(at, css.find(';', at) - at));
}

double Luminance(const std::string& hex) {
  double sum = 0;
  const double weight[] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    // Undoes the sRGB curve, because the weights apply to linear light.
    c = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    sum += weight[i] * c;
  }
  return sum;
}

// The ten tile paints keep the text on them readable: a contrast of at least 4.5 to 1.
TEST(Kit, TilePaintsKeepTheirTextReadable) {
  std::string_view base = Sheet("base.css");
  for (const char* key : {"amber", "red", "orange", "yellow", "green", "teal", "blue", "violet", "pink", "graphite"}) {
    std::string selector = std::string(".paint--") + key;
    std::string ground = ValueIn(base, selector, "--paint"), ink = ValueIn(base, selector, "--paint-ink");
    // Seven characters is "#" and six hex digits, the form Luminance slices into pairs.
    ASSERT_EQ(ground.size(), 7u) << key;
    ASSERT_EQ(ink.size(), 7u) << key;
    // Black on white gives 1.05 / 0.05, or 21.
    double a = Luminance(ground) + 0.05, b = Luminance(ink) + 0.05;
    EXPECT_GE(std::max(a, b) / std::min(a, b), 4.5) << key << ": " << ground << " / " << ink;
  }
}

}  // namespace
