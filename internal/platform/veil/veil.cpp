/*
 * Marks as inert what lies beside the last veil window and beside its ancestors. Over first finds
 * where the window starts, then walks the page once, recording every start tag with its parent and
 * keeping a stack of the open ones. When the walk reaches the window, the stack at that moment
 * gives its ancestors. A second pass over the recorded tags copies the page and inserts the
 * attribute, so positions found by the walk stay valid throughout.
 */
#include "platform/veil/veil.h"

#include <algorithm>
#include <set>
#include <vector>

namespace tarn::veil {
namespace {

// These elements have no end tag. If they went on the stack they would stay open, and the siblings
// after them would be taken for their children.
const std::set<std::string, std::less<>> voids = {"area", "base", "br",   "col",   "embed", "hr",  "img",
                                                  "input", "link", "meta", "source", "track", "wbr"};
// Their content is text, where a "<" starts no tag, so the walk jumps straight to the end tag.
const std::set<std::string, std::less<>> raws = {"script", "style", "textarea", "title"};

struct Tag {
  std::string name;
  std::size_t after;  // right after the name: where an attribute goes
  long parent;        // index of the enclosing open tag, -1 at the top
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The position right after the ">" that ends the tag, quotes honoured; the end of the page when none.
std::size_t PastTag(std::string_view page, std::size_t at) {
  // Holds the quote that opened the value, so the other kind inside it is an ordinary character
  // and a ">" there does not end the tag.
  char quote = 0;
  for (; at < page.size(); ++at) {
    char c = page[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at + 1;
    }
  }
  return page.size();
}

// The next "</name" at or after `at`, letter case ignored; the end of the page when none.
std::size_t CloserOf(std::string_view page, std::size_t at, std::string_view name) {
  // Only the page's letters are lowered, so `name` must already be in lower case, as tagName gives
  // it.
  for (std::size_t i = page.find("</", at); i != std::string_view::npos; i = page.find("</", i + 2)) {
    if (i + 2 + name.size() > page.size()) break;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = Lower(page[i + 2 + k]) == name[k];
    if (same) return i;
  }
  return page.size();
}

// The later of the two ways a window's veil is written.
std::size_t VeilAt(std::string_view page) {
  std::size_t plain = page.rfind("<div class=\"veil\">");
  std::size_t side = page.rfind("<div class=\"veil veil--side\">");
  if (plain == std::string_view::npos) return side;
  if (side == std::string_view::npos) return plain;
  return std::max(plain, side);
}

}  // namespace

std::pair<std::string, std::size_t> tagName(std::string_view page, std::size_t at) {
  std::string name;
  for (; at < page.size(); ++at) {
    char c = page[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>') break;
    name += Lower(c);
  }
  return {name, at};
}

std::string Over(std::string page) {
  std::size_t veil = VeilAt(page);
  if (veil == std::string::npos) return page;

  std::vector<Tag> tags;
  std::vector<long> open;  // indices into tags
  // Stays -1 when the veil's text was found but the walk met no tag there, as inside a comment or
  // a script. The page then comes back unchanged.
  long window = -1;
  std::vector<long> ancestors;
  std::size_t at = 0;
  while ((at = page.find('<', at)) != std::string::npos) {
    if (page.compare(at, 4, "<!--") == 0) {
      std::size_t end = page.find("-->", at + 4);
      // A comment that is never closed takes the rest of the page.
      at = end == std::string::npos ? page.size() : end + 3;
      continue;
    }
    if (at + 1 < page.size() && page[at + 1] == '/') {
      auto [name, end] = tagName(page, at + 2);
      at = PastTag(page, end);
      // Closes the nearest open element of that name together with everything left open inside it:
      // with body, p, b open, "</p>" leaves body. An end tag that matches nothing leaves the stack
      // alone.
      for (std::size_t k = open.size(); k-- > 0;) {
        if (tags[open[k]].name == name) {
          open.resize(k);
          break;
        }
      }
      continue;
    }
    // A "<" without a letter after it, as in "a < b" or a doctype, is not a start tag; one step
    // forward keeps the search moving.
    if (at + 1 >= page.size() || !Letter(page[at + 1])) {
      ++at;
      continue;
    }
    std::size_t start = at;
    auto [name, end] = tagName(page, at + 1);
    at = PastTag(page, end);
    long index = static_cast<long>(tags.size());
    tags.push_back({name, end, open.empty() ? -1 : open.back()});
    if (start == veil) {
      window = index;
      // Copied now because the stack goes on changing as the walk continues.
      ancestors = open;
    }
    bool inForeign = name == "svg" || std::any_of(open.begin(), open.end(), [&](long k) {
                       return tags[k].name == "svg" || tags[k].name == "math";
                     });
    bool selfClosed = inForeign && at >= 2 && page.compare(at - 2, 2, "/>") == 0;
    if (voids.count(name) || selfClosed) continue;
    if (raws.count(name)) {
      at = CloserOf(page, at, name);
      continue;
    }
    open.push_back(index);
  }
  if (window < 0) return page;

  // With html left out, its direct children are not siblings of the lineage. That is what keeps
  // the head untouched.
  std::set<long> lineage;
  for (long k : ancestors)
    if (tags[k].name != "html") lineage.insert(k);
  std::string out;
  out.reserve(page.size() + 64);
  std::size_t copied = 0;
  for (long k = 0; k < static_cast<long>(tags.size()); ++k) {
    const Tag& t = tags[k];
    // Skips the window, its ancestors and every tag whose parent is not an ancestor. Descendants
    // of an inert element need no mark of their own, since inert covers the whole subtree.
    if (k == window || lineage.count(k) || !lineage.count(t.parent)) continue;
    // Tags are stored in page order, so `after` only grows and each piece starts where the last
    // one ended. `<p class="x">` becomes `<p inert class="x">`.
    out.append(page, copied, t.after - copied);
    out += " inert";
    copied = t.after;
  }
  out.append(page, copied, std::string::npos);
  return out;
}

}  // namespace tarn::veil
