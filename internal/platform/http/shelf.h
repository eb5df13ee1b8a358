// The static shelf: style sheets, scripts, icons, fonts and pictures carried inside the program.
// Packages ship their file trees under a mount ("/static/", "/kit/", "/") while the program
// starts; the first use lays every file out once (content mark, type, a gzip copy where it pays,
// style sheets' links versioned), and serving is then a lookup and a few headers: an ETag with
// 304 revalidation, a year of immutable caching when the address carries "?v=<mark>", gzip for
// clients that take it. Kept finishes the answers of the inner handlers the same way.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embed/embed.h"
#include "platform/http/http.h"

namespace tarn::http {

struct ShelfFile {
  std::string body;                   // as served
  std::optional<std::string> packed;  // gzip of the body, when shorter
  std::string mark;                   // the first 8 bytes of the body's SHA-256, in hex
  std::string kind;                   // content type
};

// Marks learned from answers of area handlers, by request path; at most 1024 paths.
class Memo {
 public:
  std::string MarkOf(std::string_view path) const;
  void Learn(const std::string& path, const std::string& mark);

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::string, std::less<>> marks_;
};

struct Shipment {
  std::string at;  // the mount: "/static/", "/kit/" or "/"
  embed::Tree files;
};

struct Shelf {
  std::map<std::string, ShelfFile, std::less<>> files;  // by address: mount + path in the tree

  // The mark to version a link to `address` with: the shelf file's, else the learned one; none
  // ("") for an address without an extension or with ".html" or ".webmanifest".
  std::string MarkAt(std::string_view address, const Memo* learned) const;
  // The text with "?v=<mark>" put after every href=, src= and url( address that has a mark and
  // no query of its own.
  std::string Versioned(std::string_view text, const Memo* learned) const;
};

// Lays the shipments out; throws "looks: <address> is shipped twice".
Shelf Lay(const std::vector<Shipment>& shipments);

// Ships a tree under a mount; after the shelf was laid this stops the program.
void Ship(std::string at, const embed::Tree& files);
// The shelf of everything shipped, laid on first call; a laying failure stops the program.
const Shelf& Current();

using ShelfOf = std::function<const Shelf&()>;

// Serves the shelf file at mount + the request path without its leading "/"; 404 when none.
// Routes cut their prefix first: mux.Handle("GET /static/", StripPrefix("/static/", Files("/static/"))).
Handler Files(std::string mount, ShelfOf shelf = Current);

// An area's own file (a style sheet of its pages, "web/list.css") answered 200 with its content
// type and no caching headers, so that Kept marks and gives it like a shelf file. Throws
// "<path> is not carried" at start when the tree lacks it.
Handler AreaFile(const embed::Tree& files, const std::string& path, const std::string& kind);

// Answers with a shelf file: ETag, Cache-Control, 304 on a matching If-None-Match, gzip when
// accepted, no body for HEAD.
void Give(const ShelfFile& f, Response& w, Request& r);

// The answer buffer: holds pages ("no-store" HTML) to version their links and compress them,
// JSON answers to compress them, and area files (.css, .js, .svg answered 200 to a GET without
// caching headers) to mark, learn and give them like shelf files; everything else passes
// through unbuffered. Kept learns marks (a memo of its own); KeptShelf does not.
Link Kept(ShelfOf shelf = Current);
Link KeptShelf(ShelfOf shelf = Current);

// Parts of the shelf that Kept shares.
std::string MarkOf(std::string_view body);
std::string KindOf(std::string_view address);
bool Packable(std::string_view kind);
bool Accepts(const Request& r);
std::string Squeeze(std::string_view bytes, int level);
bool Matches(std::string_view ifNoneMatch, std::string_view mark);

}  // namespace tarn::http
