// Pages: every HTML page of the system is drawn from an area's template set built over the shared
// frame files, executed into memory, then post-processed as text in a fixed order (message,
// unsaved mark, office frame and network line, person, rights lock, open papers, remembered lists,
// place, bar name, banner, modal veil) by finding the marker elements the frame leaves. Areas only
// execute their templates through Screen.
//
// Frames read two fields of the page data, Title and Section, so every page data has both.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embed/embed.h"
#include "platform/templates/templates.h"
#include "platform/pages/say.h"
#include "platform/http/http.h"

namespace tarn::pages {

// An extra template file parsed into an office page set after the page (the period picker, a part
// of a card that another area draws).
struct Block {
  const embed::Tree* FS = nullptr;
  std::string Name{};
};

// A colour a till tile may take; drawn with the class "paint--" + Key.
struct Paint {
  std::string Key{};
  std::string Name{};
};
TARN_RECORD(Paint, Key, Name);
// The ten paints in their order, amber first, graphite last.
const std::vector<Paint>& Paints();

// `args`: a map from key, value pairs; a key that is not text becomes the empty key, an odd last
// argument is ignored.
templates::Value Args(std::span<const templates::Value> pairs);
// The functions every page may call: money, figure, tail, places, num, drawn, plus, said, args,
// paints.
templates::FuncMap Funcs();

// The frame's own files: "frame/layout.html", "frame/office.html", ...
const embed::Tree& FrameFiles();

// Registers the office menu: its files are parsed over the frame's empty rail places in every
// office set. Throws "меню офиса подключено дважды" on a second registration (a fault of
// start-up). Call before any office set is built.
void Menu(const embed::Tree& files, std::vector<std::string> names);
// For tests: forgets the registered menu.
void ForgetMenu();

// A new set named after the first file, with Funcs, parsed from the frame's `names` followed by
// wrong.html, done.html, window.html, papers.html, look.html, stamp.html, network.html,
// more.html. Throws tarn::Error on a parse failure.
templates::Set frame(const std::vector<std::string>& names);
// The till set: frame over layout.html.
templates::Set Layout();
// The office set: frame over office.html and menu.html, then the office menu's files.
templates::Set OfficeLayout();
// A fresh OfficeLayout with the page file `name` of `files`, then every block, parsed in.
templates::Set OfficePage(const embed::Tree& files, std::string_view name, const std::vector<Block>& blocks = {});

// Draws template `name` of `t` with `data`, post-processed, and writes it: 409 when a wrong
// message was shown, else 200. A template that fails answers 500 "render <name>: <failure>" and
// nothing of the page goes out.
void Screen(http::Response& w, http::Request& r, const templates::Set& t, std::string_view name, const templates::Value& data);
// The same with a status: 0 chooses as Screen does, anything else goes out unchanged.
void screen(http::Response& w, http::Request& r, const templates::Set& t, std::string_view name, const templates::Value& data,
            int status);

// Draws the request's message into the page: template "wrong" (heading and text) or "done" of
// `set` in place of the last `<div data-strip></div>`, every other such mark removed, and the
// title prefixed with what was said. A wrong message wins over a done one.
std::string stripped(const templates::Set& set, std::string page, const std::string& done,
                     const std::optional<Sentence>& wrong);

}  // namespace tarn::pages
