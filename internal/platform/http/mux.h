// The router: patterns "[METHOD ]/path" where a segment may be a wildcard "{name}", the last one
// "{name...}" (the rest of the path) or "{$}" (the path ends with the slash before it); a path
// ending in "/" names its whole subtree. A pattern with GET also answers HEAD; one without a
// method answers every method. Of the patterns that match a request the most specific wins (the
// one that matches a strict subset of the other's requests); two patterns that can match the same
// request with neither more specific conflict, and registering the second throws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/http/http.h"

namespace tarn::http {

class Mux {
 public:
  Mux();
  ~Mux();
  Mux(const Mux&) = delete;
  Mux& operator=(const Mux&) = delete;

  // Registers before serving starts (the router takes no lock). Throws tarn::Error for a
  // malformed pattern, a duplicate or a conflict, naming both patterns.
  void Handle(const std::string& pattern, Handler h);

  // Routes the request: the handler of the most specific pattern, with the pattern and the
  // wildcards' values put on the request; a path that is not clean ("..", ".", "//", also when
  // escaped) is redirected 301 to its clean form, "/tree" to "/tree/" when only the subtree is
  // registered; 405 with "Allow" when only other methods match; otherwise 404
  // "404 page not found". Use as a Handler through std::ref(mux) or a lambda.
  void operator()(Response& w, Request& r) const;

  // The pattern whose handler would answer this request, "" when none would (a redirect,
  // 404 or 405). Serves nothing and leaves the request as it is.
  std::string Lookup(const Request& r) const;

  // Every registered pattern as it was given, in registration order.
  std::vector<std::string> Patterns() const;

  // The router's inside, opaque here.
  struct Route;
  struct Found;

 private:
  Found Find(const Request& r) const;
  std::vector<std::unique_ptr<Route>> routes_;
};

}  // namespace tarn::http
