// The list place: brings a person back to the row of an office list they left.
#pragma once

#include "platform/embed/embed.h"

namespace tarn::place {

// The script, laid on the static shelf at the mount "/": "place.js".
const tarn::embed::Tree& Files();

}  // namespace tarn::place
