/*
 * Marks forms in a finished page by scanning its text, and serves the script that reads the mark.
 * A handler may first record its verdict with Unsaved; Marked reads it from the same request
 * afterwards.
 */
#include "platform/leave/unsaved.h"

#include <mutex>

#include "platform/leave/leave.h"
#include "platform/http/shelf.h"

namespace tarn::leave {

void Unsaved(http::Request& r, bool holds) { r.SetFormValue("unsaved", holds ? "true" : "false"); }

std::string Marked(std::string page, http::Request& r) {
  if (r.Method != "POST") return page;
  std::string unsaved;
  try {
    unsaved = r.FormValue("unsaved");
  } catch (const std::exception&) {
    // an unreadable form still came back with whatever was typed
  }
  // An absent or unreadable value isn't "false", so the page is marked when in doubt.
  if (unsaved == "false") return page;
  const std::string action = " action=\"" + r.Path;
  std::string out;
  out.reserve(page.size() + 64);
  std::size_t copied = 0;
  for (std::size_t at = page.find(action); at != std::string::npos; at = page.find(action, at + action.size())) {
    std::size_t next = at + action.size();
    // For "/new" this skips "/newer", whose path merely begins the same.
    if (next >= page.size() || (page[next] != '"' && page[next] != '?')) continue;
    std::size_t form = page.rfind("<form", at);
    // Skips an action outside a form's opening tag, or in a form already marked.
    if (form == std::string::npos || form < copied || page.find('>', form) < at) continue;
    out.append(page, copied, form + 5 - copied);
    out += " data-unsaved";
    copied = form + 5;
  }
  out.append(page, copied, std::string::npos);
  return out;
}

void Routes(http::Mux& mux) {
  static std::once_flag shipped;
  std::call_once(shipped, [] { http::Ship("/", Files()); });
  mux.Handle("GET /leave.js", http::Files("/"));
}

}  // namespace tarn::leave
