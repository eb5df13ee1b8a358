// Files carried inside the program: each package's migrations, SQL code and web files.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::embed {

struct File {
  std::string_view path;  // inside the package, such as "sql/01-shared.sql"
  std::string_view body;
};

// A read-only tree of files, sorted by path in byte order.
struct Tree {
  std::span<const File> files;

  // The file at exactly this path, or nullptr.
  const File* Find(std::string_view path) const;
  // Files directly inside `folder` (no deeper) whose names end in `suffix`, in path order.
  std::vector<File> In(std::string_view folder, std::string_view suffix) const;
};

// A tree with no files.
const Tree& Empty();

}  // namespace tarn::embed
