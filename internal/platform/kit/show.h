// The live showcase of the style kit's parts at "/kit/parts.html", and the route that serves the
// kit's files.
#pragma once

#include "platform/web/mux.h"
#include "platform/web/web.h"

namespace tarn::kit {

// Registers "GET /kit/": "parts.html" is the showcase, every other path the kit's file on the
// static shelf. Ships the kit's files (and the period picker's sheet and script) to the shelf at
// "/kit/" once per process, and parses the showcase set; a parse failure throws.
void Routes(web::Mux& mux);

// Draws the showcase with two period pickers taken from the request's query.
void showParts(web::Response& w, web::Request& r);

}  // namespace tarn::kit
