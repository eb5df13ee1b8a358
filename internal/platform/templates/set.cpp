/*
 * Holds the function map and the analysed trees behind shared pointers to const data, so copies of
 * a Set share both until one of them changes. A change builds a new map or analysis and swaps the
 * pointer in. Parsing runs from path lookup through Add, which merges the trees and has the whole
 * set analysed again; drawing only reads the analysis.
 */
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/templates/escape.h"
#include "platform/templates/exec.h"
#include "platform/templates/templates.h"

namespace tarn::templates {

std::string EscapeHTML(std::string_view s) { return detail::EscapeHTML(s); }

Set::Set(std::string name)
    : name_(std::move(name)),
      funcs_(std::make_shared<const FuncMap>()),
      analysis_(detail::Analyse({}, funcs_)) {}

Set& Set::Funcs(const FuncMap& funcs) {
  // Copies the map instead of editing it, since clones of this set may share the current one.
  auto merged = std::make_shared<FuncMap>(*funcs_);
  for (const auto& [name, f] : funcs) (*merged)[name] = f;
  funcs_ = std::move(merged);
  analysis_ = detail::Analyse(analysis_->trees, funcs_);  // templates already parsed call the new ones
  return *this;
}

void Set::Add(const std::vector<std::pair<std::string, std::string_view>>& files) {
  auto funcs = funcs_;
  std::function<bool(std::string_view)> known = [&funcs](std::string_view name) {
    return funcs->count(name) > 0 || detail::IsBuiltin(name);
  };
  // Works on a copy of the trees, so a throw from Parse or Analyse leaves analysis_ unchanged.
  detail::Trees trees = analysis_->trees;
  for (const auto& [path, text] : files) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (auto& [name, tree] : detail::Parse(path, base, text, known)) {
      auto it = trees.find(name);
      // An empty definition is still stored when its name is new or the present one is empty too.
      if (it != trees.end() && tree->empty && !it->second->empty) continue;
      trees[name] = tree;
    }
  }
  analysis_ = detail::Analyse(std::move(trees), funcs_);
}

Set& Set::Parse(const embed::Tree& files, std::initializer_list<std::string_view> paths) {
  return Parse(files, std::vector<std::string>(paths.begin(), paths.end()));
}

Set& Set::Parse(const embed::Tree& files, const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string_view>> texts;
  for (const auto& p : paths) {
    // Every path is looked up before Add runs, so a missing file fails before anything is parsed.
    const embed::File* f = files.Find(p);
    if (!f) throw Error("templates " + Quote(name_) + ": no file " + p);
    texts.emplace_back(p, f->body);
  }
  Add(texts);
  return *this;
}

Set& Set::ParseText(std::string_view file, std::string_view text) {
  Add({{std::string(file), text}});
  return *this;
}

bool Set::Has(std::string_view name) const { return analysis_->trees.count(name) > 0; }

std::string Set::Execute(std::string_view name, const Value& data) const {
  std::string out;
  detail::Execute(*analysis_, name, data, out);
  return out;
}

void Set::Execute(std::string& out, std::string_view name, const Value& data) const {
  // Drawn apart from out, because a failure can come after part of the page is written.
  std::string page;
  detail::Execute(*analysis_, name, data, page);
  out += page;
}

}  // namespace tarn::templates
