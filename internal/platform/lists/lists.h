// List narrowing: an office list keeps its whole view (filters, search, sort, page) in its
// address, and every link that changes one part of the view keeps the rest. A list page makes one
// Narrow per request from its query and derives its chips, tabs, column headers and page strip
// from it; nobody assembles query strings by hand.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/templates/value.h"
#include "platform/http/http.h"

namespace tarn::lists {

// One link of a strip of choices: a chip, a tab, a preset, a page number.
struct Choice {
  std::string Name;  // what the link says
  std::string Href;  // where it leads; "" for an entry that is no link (the current page, a gap)
  bool On = false;   // the choice in force
  bool operator==(const Choice&) const = default;
};

// One sortable column header.
struct Column {
  std::string Name;   // the header's words
  std::string Href;   // what a press on the header opens
  std::string Key;    // the sort key the column stands for
  bool On = false;    // the list is sorted by this column now
  bool Desc = false;  // ... descending
  bool Num = false;   // the column holds numbers: aligned right, first press sorts descending
  bool operator==(const Column&) const = default;
};

// The address of a list with its current view. A small value, copied freely.
class Narrow {
 public:
  Narrow() = default;

  // The list's path, without query or fragment.
  const std::string& Base() const { return base_; }
  // The first value of the name, or "".
  std::string Asked(std::string_view name) const;
  // The list's address with the changes applied: name, value pairs in order; a non-empty value
  // replaces every value of its name, an empty one removes the name; a lone name at the end is
  // ignored. Names come out in ascending byte order; no names leave the bare path.
  std::string Href(const std::vector<std::string>& changes = {}) const;
  // A choice that sets name to value (removes it for ""), On while the name's first value is value.
  Choice Pick(const std::string& name, const std::string& value, const std::string& label) const;
  // Like Pick, but a choice in force links to the address without the name.
  Choice Toggle(const std::string& name, const std::string& value, const std::string& label) const;
  // The header of a column sorted by key over the query names "sort" and "dir" ("desc").
  Column Sorter(const std::string& key, const std::string& label, bool num) const;

 private:
  friend Narrow Narrowing(std::string base, const http::Values& asked, const std::vector<std::string>& keep);
  std::string base_;
  std::map<std::string, std::vector<std::string>> asked_;
};

// The Narrow of a list at base: for each kept name, its first value in asked when that value is
// not empty; everything else of asked is dropped.
Narrow Narrowing(std::string base, const http::Values& asked, const std::vector<std::string>& keep);

// A title naming the choices in force: name, then " · " and the Name of every choice that is On,
// strip by strip.
std::string Titled(std::string name, const std::vector<std::vector<Choice>>& strips);

// Templates draw choices and headers, and may ask a Narrow for its choices.
TARN_RECORD(Choice, Name, Href, On);
TARN_RECORD(Column, Name, Href, Key, On, Desc, Num);
TARN_RECORD(Narrow, Base, Asked, Pick, Toggle, Sorter);


}  // namespace tarn::lists
