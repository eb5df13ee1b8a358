// The server side of the unsaved-form guard: a form that a refused press sent back with the typed
// input still in it is marked, so that leave.js asks before the page is left.
#pragma once

#include <string>

#include "platform/http/mux.h"
#include "platform/http/http.h"

namespace tarn::leave {

// Says whether the form a handler draws again holds input worth asking about: the form value
// "unsaved" becomes "true" or "false" (read the form first when it was not). The doors say false.
void Unsaved(http::Request& r, bool holds);

// For a POST whose "unsaved" is not exactly "false": every form whose action is the request's
// path (with or without a query) gets data-unsaved. Other pages come back unchanged.
std::string Marked(std::string page, http::Request& r);

// Registers "GET /leave.js", shipping the script to the static shelf at "/" (once per process,
// before the shelf is laid).
void Routes(http::Mux& mux);

}  // namespace tarn::leave
