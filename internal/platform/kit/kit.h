// The style kit: the design code every till, kitchen and office screen is built from.
#pragma once

#include "platform/embed/embed.h"

namespace tarn::kit {

// The files the static shelf lays out under "/kit/", by their paths after that prefix:
// "base.css", "parts.css", "facet.css", "marks.css", "blocks.css", "talk.css", "talk.html".
const tarn::embed::Tree& Files();

}  // namespace tarn::kit
