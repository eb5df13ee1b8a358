// Small marks that make every page say where it is: the place (which venue and till, the cloud,
// a test database), the bar's short name in the title, the banner of dishes waiting at the pass.
// Each is carried by the request and drawn into a fixed marker of the frame by Screen. Also the
// office list a card was opened from, and the edit stamp of card forms.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/db/db.h"
#include "platform/http/http.h"

namespace tarn::pages {

// ---- Place mark ----

struct Place {
  std::string Kind;   // "bar", "cloud" or "test"; any other kind draws the fallback mark
  std::string Label;  // shown under the product's name
};
using PlaceFn = std::function<Place(http::Request& r)>;

// Puts the place function into the request, then calls next.
http::Handler Placed(http::Handler next, PlaceFn place);
// The request's place; the zero place when the request carries no function.
Place PlaceOf(http::Request& r);
// The cloud's place, kind "cloud", label "облако".
Place InCloud(http::Request& r);
// The mark: the kind's icon and the wordmark with the label, or the logo and the wordmark alone.
std::string DrawPlace(const Place& place);
// Every `<span data-place></span>` replaced by the request's place.
std::string placed(std::string page, http::Request& r);

// ---- Bar name in the title ----

// The bar's short name; throws on failure.
using BarName = std::function<std::string(const db::Ctx& ctx)>;
http::Handler Named(http::Handler next, BarName name);
// The first "</title>" preceded by " — " and the name; a failure leaves one log line and the page.
std::string named(std::string page, http::Request& r);

// ---- Banner ----

// The banner's HTML for the request; throws on failure.
using BannerDraw = std::function<std::string(http::Request& r)>;
http::Request& WithBanner(http::Request& r, BannerDraw draw);
// The first `<div data-banner></div>` replaced by the banner, or removed (no drawer, a failure).
std::string withBanner(std::string page, http::Request& r);

// ---- Company map (the cloud's copy of a venue) ----

http::Request& WithCompany(http::Request& r, std::string bytes);
std::string CompanyOf(const http::Request& r);

// ---- Office lists ----

// A known office list: its address in the table, its name and its section ("stock/receipts").
struct Listed {
  std::string At;
  std::string Name;
  std::string Section;
};
// The row of the list table that an address belongs to (equal to it, or continuing it with "?"
// or "/"); "/office/orders/…" reads as "/office/shifts". A zero Listed when none.
Listed listed(std::string_view address);
// The rail's section of an address; "" when it belongs to no list.
std::string Section(std::string_view address);

// The address of the list a page was opened from as its Referer gives it: a path under
// "/office/" of this host that names no paper, with its query kept ("wrong", "done", "saved" and
// "new" dropped); "" when the Referer does not count.
std::string refererList(const http::Request& r);
// The same for a Referer text and the request's host.
std::string listFrom(std::string_view referer, std::string_view host);
// True when the address is, as written, such a list address.
bool listAddress(std::string_view address);

// The office list the request came from: the Referer's list, else the list its open paper was
// opened from; three empty texts when none is a known list.
struct Origin {
  std::string At;
  std::string Name;
  std::string Section;
};
Origin Came(const http::Request& r);
// The list to go back to from a card at `at`: where the request came from, unless that is the
// card itself; else `list` and `name`.
std::pair<std::string, std::string> Fresh(const http::Request& r, std::string_view at, const std::string& list,
                                          const std::string& name);

// ---- Edit stamp ----

// The form value "stamp"; "" when the form cannot be read.
std::string Stamp(http::Request& r);
// The failure holds a PostgreSQL error whose detail is exactly "stale".
bool Stale(const std::exception& e);

}  // namespace tarn::pages
