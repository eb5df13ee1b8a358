// The route of the list place script.
#pragma once

#include "platform/http/mux.h"

namespace tarn::place {

// Registers "GET /place.js", shipping the script to the static shelf at "/" (once per process,
// before the shelf is laid).
void Routes(http::Mux& mux);

}  // namespace tarn::place
