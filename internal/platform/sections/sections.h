// The office's sections as the rail on the left of every office page and the tabs of the settings
// pages: templates that the page frame parses over its own empty places.
#pragma once

#include "platform/embed/embed.h"

namespace tarn::sections {

// Registers "rail.html" and "tabs.html" as the office menu of the page frame; once per process,
// at start-up, before any office set is built (a second registration throws).
void Register();

// The package's files: "web/rail.html", "web/tabs.html".
const embed::Tree& Files();

}  // namespace tarn::sections
