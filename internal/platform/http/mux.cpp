/*
 * Parses route patterns into segments and picks the route for a request by comparing what the
 * patterns match. Handle compares a new route with the registered ones and refuses equals and
 * partial overlaps, so routes that match the same request can be ranked. Find relies on that: it
 * scans the routes, keeps the most specific match, and decides between serving, redirecting, 405
 * and 404. The call operator acts on that decision, while Lookup only reports it.
 */
#include "platform/http/mux.h"

#include <algorithm>
#include <optional>
#include <set>

#include "platform/base/text.h"
#include "platform/http/inside.h"

namespace tarn::http {
namespace {

// "{$}" compares as a literal trailing slash; a pattern's trailing "/" is a nameless multi.
enum class Kind { literal, wild, multi, end };

struct Segment {
  Kind kind;
  std::string text;  // the literal, or the wildcard's name
};

// How the requests matched by the left side relate to those of the right: moreGeneral means the
// left matches all of the right's and others too.
enum class Rel { equivalent, moreGeneral, moreSpecific, disjoint, overlaps };

Rel Inverse(Rel r) {
  if (r == Rel::moreGeneral) return Rel::moreSpecific;
  if (r == Rel::moreSpecific) return Rel::moreGeneral;
  return r;
}

// Folds the relations of two independent parts, such as two segments or method and path, into one.
// One disjoint part makes the whole disjoint, equivalent changes nothing, and opposite directions
// give overlaps.
Rel Combine(Rel a, Rel b) {
  switch (a) {
    case Rel::equivalent: return b;
    case Rel::disjoint: return Rel::disjoint;
    case Rel::overlaps: return b == Rel::disjoint ? Rel::disjoint : Rel::overlaps;
    case Rel::moreGeneral:
    case Rel::moreSpecific:
      if (b == Rel::equivalent) return a;
      // "/{resource}/latest" against "/posts/{id}" is more general in the first segment and more
      // specific in the second, so each matches requests the other does not.
      if (b == Inverse(a)) return Rel::overlaps;
      return b;
  }
  return Rel::disjoint;
}

bool IsName(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  // Read as unsigned so that bytes from 0x80 up fall under the c >= 0x7f test instead of comparing
  // as negative.
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7f || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// The segments of an escaped, clean path: "/" → [""], "/a/" → ["a", ""], "/a" → ["a"].
std::vector<std::string> SegmentsOf(std::string_view path) {
  std::vector<std::string> out;
  // Starts past the leading slash, so the path must not be empty.
  std::size_t i = 1;
  for (;;) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) {
      out.emplace_back(path.substr(i));
      return out;
    }
    out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
}

}  // namespace

struct Mux::Route {
  std::string text;
  std::string method;
  std::vector<Segment> segs;
  Handler h;

  // Needs at least one segment, which ParsePattern ensures: even "/" yields a nameless multi.
  bool Multi() const { return segs.back().kind == Kind::multi; }

  Rel CompareMethods(const Route& o) const {
    if (method == o.method) return Rel::equivalent;
    if (method.empty()) return Rel::moreGeneral;
    if (o.method.empty()) return Rel::moreSpecific;
    // GET routes also answer HEAD, so GET covers HEAD here just as it does in MethodMatches; the
    // two must agree.
    if (method == "GET" && o.method == "HEAD") return Rel::moreGeneral;
    if (method == "HEAD" && o.method == "GET") return Rel::moreSpecific;
    return Rel::disjoint;
  }

  static Rel CompareSegments(const Segment& a, const Segment& b) {
    if (a.kind == Kind::multi && b.kind == Kind::multi) return Rel::equivalent;
    // This holds against {$} as well, since a multi also matches an empty last segment. Wildcard
    // names play no part in any of these comparisons.
    if (a.kind == Kind::multi) return Rel::moreGeneral;
    if (b.kind == Kind::multi) return Rel::moreSpecific;
    if (a.kind == Kind::wild && b.kind == Kind::wild) return Rel::equivalent;
    // A single wildcard never matches the trailing slash.
    if (a.kind == Kind::wild) return b.kind == Kind::end ? Rel::disjoint : Rel::moreGeneral;
    if (b.kind == Kind::wild) return a.kind == Kind::end ? Rel::disjoint : Rel::moreSpecific;
    return a.kind == b.kind && a.text == b.text ? Rel::equivalent : Rel::disjoint;
  }

  Rel ComparePaths(const Route& o) const {
    // Without a multi a route matches paths of one exact segment count, so different counts share
    // no path.
    if (segs.size() != o.segs.size() && !Multi() && !o.Multi()) return Rel::disjoint;
    Rel rel = Rel::equivalent;
    std::size_t i = 0;
    for (; i < segs.size() && i < o.segs.size(); ++i) {
      rel = Combine(rel, CompareSegments(segs[i], o.segs[i]));
      if (rel == Rel::disjoint) return rel;
    }
    if (i == segs.size() && i == o.segs.size()) return rel;
    // The shorter route's multi takes in whatever further segments the longer one asks for, as
    // with "/a/" against "/a/b/c".
    if (segs.size() < o.segs.size() && Multi()) return Combine(rel, Rel::moreGeneral);
    if (o.segs.size() < segs.size() && o.Multi()) return Combine(rel, Rel::moreSpecific);
    // Here the shorter route has a fixed length, and the longer one's multi still needs a segment
    // of its own: "/a" and "/a/{x...}" share no path, because "/a/" already has two segments.
    return Rel::disjoint;
  }

  Rel Compare(const Route& o) const {
    Rel m = CompareMethods(o);
    if (m == Rel::disjoint) return m;
    // "/a/b" against "GET /a/{x}" is more general by method and more specific by path, which
    // combines to overlaps.
    return Combine(m, ComparePaths(o));
  }

  bool MethodMatches(std::string_view m) const {
    return method.empty() || method == m || (method == "GET" && m == "HEAD");
  }

  // The wildcards' values when the path's (unescaped) segments match.
  std::optional<std::vector<std::pair<std::string, std::string>>> Match(const std::vector<std::string>& path) const {
    std::vector<std::pair<std::string, std::string>> values;
    std::size_t i = 0;
    for (const auto& s : segs) {
      switch (s.kind) {
        case Kind::literal:
          if (i >= path.size() || path[i] != s.text) return std::nullopt;
          ++i;
          break;
        case Kind::wild:
          if (i >= path.size() || path[i].empty()) return std::nullopt;
          values.emplace_back(s.text, path[i]);
          ++i;
          break;
        case Kind::end:
          // Takes only an empty segment in last place, so "/a/{$}" matches "/a/" but neither "/a"
          // nor "/a/b".
          if (i + 1 != path.size() || !path[i].empty()) return std::nullopt;
          ++i;
          break;
        case Kind::multi: {
          // One segment must be left, though it may be empty: "/any/" splits into "any" and "",
          // and {rest...} then gets the value "".
          if (i >= path.size()) return std::nullopt;
          if (!s.text.empty()) {
            std::string rest;
            for (std::size_t k = i; k < path.size(); ++k) rest += (k > i ? "/" : "") + path[k];
            values.emplace_back(s.text, std::move(rest));
          }
          i = path.size();
          break;
        }
      }
    }
    // Segments left over mean the path goes deeper than the pattern.
    if (i != path.size()) return std::nullopt;
    return values;
  }

  // Whether the match of `path` takes the whole path (a multi that matched nothing counts).
  bool Exact(std::string_view path) const {
    if (!Multi()) return true;
    if (path.empty() || path.back() != '/') return false;
    // For "/static/" the two segments, the literal and the multi, equal the two slashes of the
    // path. "/static/x/" has three slashes, so there the multi took something. The path must still
    // be escaped, or a slash inside a segment would be counted.
    return segs.size() == static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
  }
};

namespace {

// Splits off the optional method at the first blank, then turns the path into segments one slash
// at a time. Throws on the first problem, so a returned route is complete except for its handler.
std::unique_ptr<Mux::Route> ParsePattern(const std::string& pattern) {
  auto bad = [&](const std::string& why) { return Error("web: pattern " + Quote(pattern) + ": " + why); };
  auto route = std::make_unique<Mux::Route>();
  route->text = pattern;
  std::string_view rest = pattern;
  if (rest.empty()) throw bad("empty");
  if (rest[0] != '/') {
    auto gap = rest.find_first_of(" \t");
    if (gap == std::string_view::npos) throw bad("the path must begin with \"/\"");
    route->method = std::string(rest.substr(0, gap));
    if (!IsToken(route->method)) throw bad("bad method");
    rest = TrimBlanks(rest.substr(gap));
  }
  if (rest.empty() || rest[0] != '/') throw bad("the path must begin with \"/\"");
  if (rest.find_first_of(" \t") != std::string_view::npos) throw bad("blank in the path");
  std::set<std::string> names;
  rest.remove_prefix(1);
  for (;;) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    // Only the last segment may be empty; it stands for a trailing slash and so for the whole
    // subtree.
    if (seg.empty()) {
      if (!last) throw bad("empty segment");
      route->segs.push_back({Kind::multi, ""});
      break;
    }
    // A brace anywhere makes the segment a wildcard candidate, so "b{x}" is refused rather than
    // taken as a literal. Something like "{a}{b}" gets through here but fails IsName on the inner
    // braces.
    if (seg.find('{') != std::string_view::npos || seg.find('}') != std::string_view::npos) {
      if (seg.front() != '{' || seg.back() != '}' || seg.size() < 3)
        throw bad("a wildcard must be a whole segment");
      std::string_view name = seg.substr(1, seg.size() - 2);
      if (name == "$") {
        if (!last) throw bad("{$} must be at the end");
        route->segs.push_back({Kind::end, ""});
        break;
      }
      bool multi = name.ends_with("...");
      if (multi) name.remove_suffix(3);
      if (!IsName(name)) throw bad("bad wildcard name " + Quote(name));
      if (!names.insert(std::string(name)).second) throw bad("wildcard " + Quote(name) + " appears twice");
      if (multi && !last) throw bad("{" + std::string(name) + "...} must be at the end");
      route->segs.push_back({multi ? Kind::multi : Kind::wild, std::string(name)});
    } else {
      // Stored unescaped because Match compares it with unescaped path segments.
      auto lit = PathUnescape(seg);
      if (!lit) throw bad("bad escape");
      route->segs.push_back({Kind::literal, std::move(*lit)});
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  return route;
}

std::vector<std::string> Unescaped(const std::vector<std::string>& segs) {
  std::vector<std::string> out;
  out.reserve(segs.size());
  // Unescaping comes after the split, so "a%2Fb" stays one segment with the value "a/b". A segment
  // with a bad escape is kept as it came.
  for (const auto& s : segs) out.push_back(PathUnescape(s).value_or(s));
  return out;
}

}  // namespace

struct Mux::Found {
  enum { serve, redirect, notAllowed, notFound } what = notFound;
  // Borrowed from routes_; the route lives as long as the router.
  const Route* route = nullptr;
  std::vector<std::pair<std::string, std::string>> values;
  std::string to;     // of a redirect
  std::string allow;  // of a 405
};

Mux::Mux() = default;
Mux::~Mux() = default;

std::vector<std::string> Mux::Patterns() const {
  std::vector<std::string> out;
  for (const auto& r : routes_) out.push_back(r->text);
  return out;
}

void Mux::Handle(const std::string& pattern, Handler h) {
  if (!h) throw Error("web: pattern " + Quote(pattern) + ": no handler");
  auto route = ParsePattern(pattern);
  // The checks run before the route is stored, so a refused pattern leaves the router unchanged. A
  // more general or more specific relation is fine in any registration order.
  for (const auto& r : routes_) {
    Rel rel = route->Compare(*r);
    if (rel == Rel::equivalent)
      throw Error("web: pattern " + Quote(pattern) + " matches the same requests as pattern " + Quote(r->text));
    if (rel == Rel::overlaps)
      throw Error("web: pattern " + Quote(pattern) + " conflicts with pattern " + Quote(r->text) +
                  ": some requests match both and neither is more specific");
  }
  route->h = std::move(h);
  routes_.push_back(std::move(route));
}

Mux::Found Mux::Find(const Request& r) const {
  Found f;
  std::string raw = r.RawPath.empty() ? EscapePathKeepingSlashes(r.Path) : r.RawPath;
  std::string query = r.RawQuery.empty() ? "" : "?" + r.RawQuery;
  std::string clean = CleanPath(raw);
  std::vector<std::string> segs = Unescaped(SegmentsOf(clean));

  // Dots that were escaped are dots all the same: they are cleaned away before any handler.
  if (std::any_of(segs.begin(), segs.end(), [](const std::string& s) { return s == "." || s == ".."; })) {
    // For "/office/staff/%2e%2e/%2E%2E/etc" this builds "/office/staff/../../etc", which cleans to
    // "/etc".
    std::string decoded;
    for (const auto& s : segs) decoded += "/" + s;
    f.what = Found::redirect;
    f.to = EscapePathKeepingSlashes(CleanPath(decoded)) + query;
    return f;
  }

  auto best = [&](const std::vector<std::string>& path, std::string_view method, Found& into) {
    const Route* top = nullptr;
    for (const auto& route : routes_) {
      if (!route->MethodMatches(method)) continue;
      auto values = route->Match(path);
      if (!values) continue;
      // Two routes matching the same request are never equivalent or overlapping, thanks to
      // Handle, so one is always more specific and the scan order does not affect the winner.
      if (!top || route->Compare(*top) == Rel::moreSpecific) {
        top = route.get();
        into.values = std::move(*values);
      }
    }
    into.route = top;
  };

  best(segs, r.Method, f);
  // Tried even when a wider subtree matched: with "/" and "/static/" registered, "/static" matches
  // "/" but not exactly, so it is sent to "/static/". Coming before the clean check, this lets one
  // redirect both clean the path and add the slash.
  if (!(f.route && f.route->Exact(clean)) && clean.back() != '/') {
    Found slashed;
    auto more = segs;
    more.emplace_back();
    best(more, r.Method, slashed);
    if (slashed.route && slashed.route->Exact(clean + "/")) {
      f.what = Found::redirect;
      f.to = clean + "/" + query;
      return f;
    }
  }
  // Applies whether or not a route matched, so an unclean path is redirected even when its clean
  // form then gets a 404.
  if (clean != raw) {
    f.what = Found::redirect;
    f.to = clean + query;
    return f;
  }
  if (f.route) {
    f.what = Found::serve;
    return f;
  }
  // Routes without a method need no look here: had one matched the path, it would have been found
  // above. The set sorts the names and drops repeats, giving for example "GET, HEAD, POST".
  std::set<std::string> methods;
  for (const auto& route : routes_)
    if (!route->method.empty() && route->Match(segs)) methods.insert(route->method);
  if (methods.empty()) return f;
  if (methods.count("GET")) methods.insert("HEAD");
  f.what = Found::notAllowed;
  f.allow = Join(std::vector<std::string>(methods.begin(), methods.end()), ", ");
  return f;
}

void Mux::operator()(Response& w, Request& r) const {
  Found f = Find(r);
  switch (f.what) {
    case Found::serve:
      r.SetPattern(f.route->text);
      for (auto& [k, v] : f.values) r.SetPathValue(k, std::move(v));
      f.route->h(w, r);
      return;
    case Found::redirect: return Redirect(w, r, f.to, 301);
    case Found::notAllowed:
      w.Header().Set("Allow", f.allow);
      return Plain(w, 405, "Method Not Allowed");
    case Found::notFound: return NotFound(w, r);
  }
}

std::string Mux::Lookup(const Request& r) const {
  // Shares Find with the call operator, so the answer is the route that would really serve.
  Found f = Find(r);
  return f.what == Found::serve ? f.route->text : "";
}

}  // namespace tarn::http
