/*
 * Applies one key press to a text and returns the new text, counting and erasing by UTF-8
 * character.
 */
#include "platform/pages/keys.h"

namespace tarn::pages {

const std::vector<std::vector<std::string>>& KeyRows() {
  static const std::vector<std::vector<std::string>> rows = {
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", ",", "."},
      {"й", "ц", "у", "к", "е", "н", "г", "ш", "щ", "з", "х", "ъ"},
      {"ф", "ы", "в", "а", "п", "р", "о", "л", "д", "ж", "э", "ё"},
      {"я", "ч", "с", "м", "и", "т", "ь", "б", "ю", "-", "+"},
  };
  return rows;
}

std::size_t Chars(std::string_view s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "ёж" is four bytes and
  // gives 2.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::optional<std::string> Keyed(const http::Values& q, const std::string& text, std::size_t most) {
  if (q.Has("clear")) return "";
  if (q.Has("erase")) {
    // Steps back over continuation bytes to just after the lead byte, which the next line drops
    // too: "аб" goes from four bytes to two.
    std::size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
    return end > 0 ? text.substr(0, end - 1) : "";
  }
  if (!q.Has("key")) return std::nullopt;
  return Chars(text) < most ? text + q.Get("key") : text;
}

}  // namespace tarn::pages
