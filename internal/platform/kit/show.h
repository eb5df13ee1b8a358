// The live showcase of the style kit's parts at "/kit/parts.html", and the route that serves the
// kit's files.
#pragma once

#include "platform/http/mux.h"
#include "platform/http/http.h"

namespace tarn::kit {

// Registers "GET /kit/": "parts.html" is the showcase, every other path the kit's file on the
// static shelf. Ships the kit's files (and the period picker's sheet and script) to the shelf at
// "/kit/" once per process, and parses the showcase set; a parse failure throws.
void Routes(http::Mux& mux);

// Draws the showcase with two period pickers taken from the request's query.
void showParts(http::Response& w, http::Request& r);

}  // namespace tarn::kit
