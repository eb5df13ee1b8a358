// Preps made by the batch: their door, saves, cancels and current batch, and what a new batch
// means for the dishes that take the prep.
#include <algorithm>

#include "platform/base/fail.h"
#include "platform/pages/money.h"
#include "recipes/inside.h"

namespace tarn::recipes {

// The callbacks keep their own copies of the id and names but hold a bare pointer to this service,
// so the service must outlive the door.
Door Service::PrepDoor(const std::string& id, const std::string& at, stock::Service* store, Names names) {
  Door d;
  d.Line = id;
  d.At = at;
  d.Prep = true;
  d.Store = store;
  d.Save = [this, id](const db::Ctx& ctx, const Hand& hand) { return SavePrep(ctx, id, hand); };
  d.Share = [this, id, names](const db::Ctx& ctx, recipes::Total total, const db::Arg& day) {
    return dishes(ctx, id, day, names, std::move(total));
  };
  return d;
}

bool Service::SavePrep(const db::Ctx& ctx, const std::string& id, const Hand& hand) {
  db::Args args = SheetArgs(id, hand);
  // The SQL binds by position: the id is $1, so the stamp goes in right behind it as $2 and pushes
  // the eight line arrays to $3–$10. The values appended below must stay in the order of $11–$15.
  args.insert(args.begin() + 1, hand.Stamp);
  args.push_back(hand.Starts());
  args.push_back(hand.Against);
  // A form without a batch field reaches SQL as empty text, not as null.
  args.push_back(hand.Batch.value_or(""));
  args.push_back(hand.By);
  args.push_back(hand.Restore);
  return pool.One(ctx, "save prep",
                  "select recipes.save_prep($1::uuid, $2, $3::uuid[], $4::text[], $5::text[], $6::text[], $7::text[],"
                  " $8::text[], $9::text[], $10::text[], $11, $12, $13, $14, $15)",
                  args) == "t";
}

std::string Service::CancelPrep(const db::Ctx& ctx, const std::string& id, const std::string& card,
                                const std::string& print) {
  return pool.One(ctx, "cancel prep", "select recipes.cancel_prep($1::uuid, $2::uuid, $3)", {id, card, print});
}

Batched Service::Batch(const db::Ctx& ctx, const std::string& id) {
  return WithContext("prep batch", [&] {
    // The two answers can disagree: after an empty composition is laid over one with a batch of 5,
    // Batch is still "5" while Composed is false.
    auto r = pool.Query(ctx, "prep batch",
                        "select coalesce(platform.number((select c.batch from recipes.cards c"
                        "                                  where c.id = recipes.batch_card($1::uuid))), ''),"
                        "       recipes.composed($1::uuid)",
                        {id});
    return Batched{r.Text(0, 0), r.At(0, 1) == "t"};
  });
}

recipes::Total Service::dishes(const db::Ctx& ctx, const std::string& prep, const db::Arg& day, const Names& names,
                               recipes::Total total) {
  // An unknown unit cost is empty text, which the numeric casts below would reject, so such totals
  // return untouched before any query.
  if (!names || !total.Changed || total.Exact.empty() || total.SavedExact.empty()) return total;
  return WithContext("dishes a prep goes into", [&] {
    // "is distinct from" also keeps a dish whose cost is known on one side only, and drops one
    // unknown on both.
    auto rows = pool.Query(ctx, "dishes a prep goes into",
                           "select a.line_id::text, a.cost::text, a.becomes::text"
                           "  from recipes.along($1::uuid, $2::numeric, $3::numeric, coalesce(recipes.start_of($4), now())) a"
                           " where a.cost is distinct from a.becomes",
                           {prep, total.SavedExact, total.Exact, day});
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) ids.push_back(rows.Text(i, 0));
    if (ids.empty()) return total;
    auto named = names(ctx, ids);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto it = named.find(rows.Text(i, 0));
      if (it == named.end()) continue;
      // Costs are for one portion: 0.05 kg of a prep going from 100 to 150 plus 1 ₽ of other
      // products gives 6 → 8,50. Rows are appended, so sharing the same total twice lists a dish
      // twice.
      total.Dishes.push_back({"«" + it->second + "» из новой партии", pages::Money(rows.Text(i, 1)), "₽",
                              pages::Money(rows.Text(i, 2)), "₽", false, true});
    }
    // Sorts the whole list by the bytes of Word, including dishes that were there before.
    std::sort(total.Dishes.begin(), total.Dishes.end(), [](const Change& a, const Change& b) { return a.Word < b.Word; });
    return total;
  });
}

}  // namespace tarn::recipes
