// The web frame's shared static files: the till's app shell and the web-app manifests and icons,
// the till's and the office's style sheets and scripts, the Geist typeface and the icon sprite.
#pragma once

#include "platform/embed/embed.h"

namespace tarn::assets {

// The files the static shelf lays out under "/static/", by their paths after that prefix:
// "app/till.html", "fonts/geist-latin.woff2", "icons.svg", "office.css", ...
const tarn::embed::Tree& Files();

}  // namespace tarn::assets
