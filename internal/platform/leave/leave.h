// The unsaved-form guard: asks before a page with typed input the bar does not have is left.
#pragma once

#include "platform/embed/embed.h"

namespace tarn::leave {

// The guard's script, laid on the static shelf at the mount "/": "leave.js".
const tarn::embed::Tree& Files();

}  // namespace tarn::leave
