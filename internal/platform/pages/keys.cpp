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

}  // namespace tarn::pages
