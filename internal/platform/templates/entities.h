// The named character references of HTML (inside the package only).
#pragma once

#include <span>
#include <string_view>

namespace tarn::templates::detail {

struct Entity {
  std::string_view name;  // as written after "&", with its ";" (legacy names also come without)
  std::string_view text;  // what it stands for, in UTF-8
};

// The whole table of the standard, sorted by name (byte order).
std::span<const Entity> Entities();

}  // namespace tarn::templates::detail
