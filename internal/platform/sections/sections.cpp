/*
 * Hands the two menu templates to the page frame.
 */
#include "platform/sections/sections.h"

#include "platform/pages/page.h"

namespace tarn::sections {

void Register() { pages::Menu(Files(), {"web/rail.html", "web/tabs.html"}); }

}  // namespace tarn::sections
