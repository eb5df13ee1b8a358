#include "platform/sections/sections.h"

#include "platform/web/page.h"

namespace tarn::sections {

void Register() { web::Menu(Files(), {"web/rail.html", "web/tabs.html"}); }

}  // namespace tarn::sections
