// The fit of a field that takes one stock item: the same test for the hints under the field,
// the picker behind it and the reading of the posted form.
#include <algorithm>

#include "platform/pages/papers.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

// Turns a field's limits on stock items into query words, and applies them to lists of ids, to
// kinds and to a loaded item. An empty limit leaves its side open, whereas an Items list that is
// present but empty admits nothing. Malformed keys drop out of the hint and the id lists, while
// takes compares ids as they stand.
bool Among(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::string Fit::Hint() const {
  http::Values words;
  for (const auto& k : Kinds) words.Add("kinds", k);
  if (!Unit.empty()) words.Add("unit", Unit);
  if (!Keeper.empty()) words.Add("keeper", Keeper);
  for (const auto& key : except()) words.Add("not", key);
  if (Spent) words.Add("spent", "1");
  return http::Encode(words);
}

std::vector<std::string> Fit::except() const {
  std::vector<std::string> out;
  std::copy_if(Except.begin(), Except.end(), std::back_inserter(out),
               [](const std::string& k) { return pages::Key(k); });
  return out;
}

std::optional<std::vector<std::string>> Fit::items(const std::optional<std::vector<std::string>>& asked) const {
  if (!Items && !asked) return std::nullopt;
  std::vector<std::string> out;
  // With both lists present the result is their overlap in the order of Items: {a, b} asked for
  // {b, c} gives {b}.
  for (const auto& key : Items ? *Items : *asked)
    if (pages::Key(key) && (!Items || !asked || Among(*asked, key))) out.push_back(key);
  return out;
}

std::vector<Kind> Fit::offered() const {
  std::vector<Kind> out;
  for (const auto& k : stock::Kinds())
    if (Kinds.empty() || Among(Kinds, k.ID)) out.push_back(k);
  return out;
}

bool offers(const std::vector<Kind>& kinds, const std::string& id) {
  return std::any_of(kinds.begin(), kinds.end(), [&](const Kind& k) { return k.ID == id; });
}

bool Fit::takes(const Item& item) const {
  if (!Kinds.empty() && !Among(Kinds, item.Kind)) return false;
  if (!Unit.empty() && item.Unit != Unit) return false;
  if (!Keeper.empty() && item.About.Keeper != Keeper) return false;
  if (Among(Except, item.ID)) return false;
  if (Items && !Among(*Items, item.ID)) return false;
  // Spent widens the fit rather than narrowing it: without it a spent item is refused even when
  // its kind, unit and id all match.
  return Spent || !item.About.Spent;
}

}  // namespace tarn::stock
