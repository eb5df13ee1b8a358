/*
 * Looks up carried files by scanning the tree's span. Results point to or view the tree's own
 * data, so its storage must outlive them.
 */
#include "platform/embed/embed.h"

#include <algorithm>

namespace tarn::embed {

const File* Tree::Find(std::string_view path) const {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

std::vector<File> Tree::In(std::string_view folder, std::string_view suffix) const {
  std::vector<File> out;
  for (const auto& f : files) {
    std::string_view p = f.path;
    // Requires a slash right after the folder and a name after it, so "sql" does not match
    // "sql2/a.sql". The length test also guards the index.
    if (p.size() <= folder.size() + 1 || p.substr(0, folder.size()) != folder || p[folder.size()] != '/') continue;
    std::string_view rest = p.substr(folder.size() + 1);
    if (rest.find('/') != std::string_view::npos) continue;
    if (rest.size() < suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix) continue;
    out.push_back(f);
  }
  std::sort(out.begin(), out.end(), [](const File& a, const File& b) { return a.path < b.path; });
  return out;
}

const Tree& Empty() {
  static const Tree tree{};
  return tree;
}

}  // namespace tarn::embed
