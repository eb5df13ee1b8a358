// What the register's files share among themselves.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/http.h"

namespace tarn::reg {

// The print of the request's first "kitchen_screen" key, "" when it carries none.
std::string keyPrint(const http::Request& r);
// "кухни" or "бара" for a place, "" for anything else.
std::string genitiveOf(std::string_view place);
// Puts the area's style sheets on the static shelf under "/static/" (once per process, before
// the shelf is laid).
void shipFiles();
// A float's gap in words: "больше на 200 ₽", "меньше на 500 ₽".
std::string gapWords(const std::string& gap);

}  // namespace tarn::reg
