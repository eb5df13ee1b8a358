/*
 * Turns a request's query into a reduced view and derives links from it. Narrowing filters the
 * query into a Narrow; Href copies those values, applies changes and encodes them, and Pick,
 * Toggle and Sorter build on Href without altering the Narrow.
 */
#include "platform/lists/lists.h"

#include <algorithm>
#include <utility>

namespace tarn::lists {
namespace {

// The map's ordering gives the same view the same address, whatever order the query came in.
std::string Encode(const std::map<std::string, std::vector<std::string>>& values) {
  std::string out;
  for (const auto& [name, all] : values)
    for (const auto& v : all) {
      if (!out.empty()) out += '&';
      out += http::QueryEscape(name);
      out += '=';
      out += http::QueryEscape(v);
    }
  return out;
}

}  // namespace


Narrow Narrowing(std::string base, const http::Values& asked, const std::vector<std::string>& keep) {
  Narrow n;
  n.base_ = std::move(base);
  for (const auto& name : keep) {
    if (!asked.Has(name)) continue;
    std::string first = asked.Get(name);
    if (!first.empty()) n.asked_[name] = {std::move(first)};
  }
  return n;
}

std::string Narrow::Asked(std::string_view name) const {
  auto it = asked_.find(std::string(name));
  return it == asked_.end() || it->second.empty() ? "" : it->second.front();
}

std::string Narrow::Href(const std::vector<std::string>& changes) const {
  auto values = asked_;
  // Needs a full pair: with five entries, i takes 0 and 2 and the fifth is ignored.
  for (std::size_t i = 0; i + 1 < changes.size(); i += 2) {
    if (changes[i + 1].empty())
      values.erase(changes[i]);
    else
      values[changes[i]] = {changes[i + 1]};
  }
  std::string query = Encode(values);
  return query.empty() ? base_ : base_ + "?" + query;
}

Choice Narrow::Pick(const std::string& name, const std::string& value, const std::string& label) const {
  // With an empty value this is the "show all" choice: Asked gives "" for an absent name, so it is
  // On.
  return {label, Href({name, value}), Asked(name) == value};
}

Choice Narrow::Toggle(const std::string& name, const std::string& value, const std::string& label) const {
  Choice c = Pick(name, value, label);
  if (c.On) c.Href = Href({name, ""});
  return c;
}

Column Narrow::Sorter(const std::string& key, const std::string& label, bool num) const {
  Column c;
  c.Name = label;
  c.Key = key;
  c.Num = num;
  c.On = Asked("sort") == key;
  c.Desc = c.On && Asked("dir") == "desc";
  // A numeric column goes descending, ascending, descending; a text column starts ascending.
  // Ascending is written by leaving "dir" out.
  bool wantsDesc = c.On ? !c.Desc : num;
  c.Href = Href({"sort", key, "dir", wantsDesc ? "desc" : ""});
  return c;
}

std::string Titled(std::string name, const std::vector<std::vector<Choice>>& strips) {
  for (const auto& strip : strips)
    for (const auto& c : strip)
      if (c.On) name += " · " + c.Name;
  return name;
}

}  // namespace tarn::lists
