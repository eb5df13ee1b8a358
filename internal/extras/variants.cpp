// Variants: their list and writes, where they reach, and their surcharges.
#include "extras/extras.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"

namespace tarn::extras {

namespace {

// An empty string cast to uuid or numeric would fail in the database, so an argument that may be
// left out travels as null instead.
db::Arg Maybe(const std::string& text) { return text.empty() ? db::Arg() : db::Arg(text); }

}  // namespace

// Returns the id of the new variant. An empty "to" becomes null and means the product is dropped
// with no replacement, as in "без молока". The word and the rate go through as typed: trimming the
// word and refusing a negative or NaN rate are left to extras.add_variant.
std::string Service::AddVariant(const db::Ctx& ctx, const std::string& from, const std::string& to,
                                const std::string& word, const std::string& rate) {
  try {
    return pool.One(ctx, "add variant", "select extras.add_variant($1::uuid, $2::uuid, $3, $4::numeric)::text",
                    {from, Maybe(to), word, rate});
  } catch (...) {
    throw Error::Wrap("add variant " + Quote(word));
  }
}

// Word and rate are written together, so a caller changing one must pass the other as it stands. A
// rate equal in value, such as "300.00" over 300, leaves confirmed surcharges fresh; a different
// one makes them stale.
void Service::SaveVariant(const db::Ctx& ctx, const std::string& variant, const std::string& word,
                          const std::string& rate) {
  try {
    pool.One(ctx, "save variant", "select extras.save_variant($1::uuid, $2, $3::numeric)::text", {variant, word, rate});
  } catch (...) {
    throw Error::Wrap("save variant " + variant);
  }
}

// The flag works both ways: true takes the variant off sale, false brings it back. Bringing it
// back can be refused, for example when the units of the two products have come to differ
// meanwhile.
void Service::ArchiveVariant(const db::Ctx& ctx, const std::string& variant, bool archived) {
  try {
    pool.One(ctx, "archive variant", "select extras.archive_variant($1::uuid, $2::boolean)::text",
             {variant, archived ? "true" : "false"});
  } catch (...) {
    throw Error::Wrap("archive variant " + variant);
  }
}

// Archived variants are told apart by a flag in the row, not filtered out here. The seven columns
// fill Variant by position, so the select list and the order of the struct's fields must change
// together. Booleans arrive as text, "t" for true.
std::vector<Variant> Service::VariantList(const db::Ctx& ctx) {
  try {
    db::Rows rows = pool.Query(ctx, "variants",
                               "select variant_id::text, word, coalesce(from_name, ''), to_name, rate::text, archived, "
                               "coalesce(from_unit, '') from extras.variant_list()");
    std::vector<Variant> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3), rows.Text(i, 4),
                     rows.At(i, 5) == "t", rows.Text(i, 6)});
    return out;
  } catch (...) {
    throw Error::Wrap("variants");
  }
}

// Gives the words of variants that put this item in place of another. An archived variant is not
// among them, which lets the item's unit be changed while the variant is off sale.
std::vector<std::string> Service::SwappingIn(const db::Ctx& ctx, const std::string& item) {
  try {
    db::Rows rows = pool.Query(ctx, "swapping in", "select word from extras.swapping_in($1::uuid)", {item});
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.Text(i, 0));
    return out;
  } catch (...) {
    throw Error::Wrap("variants a position is swapped in by");
  }
}

// Exactly one of group and product is to be given and the other left empty. Both go through Maybe,
// so the SQL function sees which one is null and raises the refusal itself when neither is set.
std::string Service::AttachVariant(const db::Ctx& ctx, const std::string& variant, const std::string& group,
                                   const std::string& product) {
  try {
    return pool.One(ctx, "attach variant", "select extras.attach_variant($1::uuid, $2::uuid, $3::uuid)::text",
                    {variant, Maybe(group), Maybe(product)});
  } catch (...) {
    throw Error::Wrap("attach variant " + variant);
  }
}

// With a group it takes away that branch; with a product it stops the variant on that position
// even while a group above is still bound. Such a pair can no longer be given a surcharge.
void Service::DetachVariant(const db::Ctx& ctx, const std::string& variant, const std::string& group,
                            const std::string& product) {
  try {
    pool.One(ctx, "detach variant", "select extras.detach_variant($1::uuid, $2::uuid, $3::uuid)::text",
             {variant, Maybe(group), Maybe(product)});
  } catch (...) {
    throw Error::Wrap("detach variant " + variant);
  }
}

// Lists the groups the variant is bound to, each with its path; what those bindings come to on
// single products is the business of VariantReach.
std::vector<Branch> Service::VariantBranches(const db::Ctx& ctx, const std::string& variant) {
  try {
    db::Rows rows = pool.Query(ctx, "branches of a variant",
                               "select group_id::text, path from extras.variant_branches($1::uuid)", {variant});
    std::vector<Branch> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back({rows.Text(i, 0), rows.Text(i, 1)});
    return out;
  } catch (...) {
    throw Error::Wrap("branches of variant " + variant);
  }
}

// One row per product reached, with the state of its surcharge and the money it brings. Columns
// are read by index from 0 to 16, so adding or moving one in the select means renumbering the
// assignments below.
std::vector<VariantPlace> Service::VariantReach(const db::Ctx& ctx, const std::string& variant) {
  try {
    db::Rows rows = pool.Query(
        ctx, "variant reach",
        "select product_id::text, name, coalesce(from_group_id::text, ''), from_path, detached, "
        "coalesce(platform.number(quantity), ''), coalesce(surcharge::text, ''), coalesce(counted::text, ''), stale, "
        "todo, coalesce(price_id::text, ''), coalesce(cost::text, ''), coalesce(gain::text, ''), "
        "coalesce(percent::text, ''), loss, coalesce(food_cost::text, ''), over from extras.variant_reach($1::uuid)",
        {variant});
    // Nullable figures were coalesced to empty strings in the query, so an empty field in a
    // VariantPlace means there is no value, which differs from "0.00".
    std::vector<VariantPlace> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      VariantPlace p;
      p.ID = rows.Text(i, 0);
      p.Name = rows.Text(i, 1);
      p.FromGroupID = rows.Text(i, 2);
      p.FromPath = rows.Text(i, 3);
      // Taken comes from the detached column: the row stays in the list although the variant is
      // not offered on that product.
      p.Taken = rows.At(i, 4) == "t";
      p.Quantity = rows.Text(i, 5);
      p.Surcharge = rows.Text(i, 6);
      // Counted is what the present rate gives, Surcharge what was confirmed. They may differ:
      // after a rate goes from 300 to 400, a pair with 0.2 l shows 80.00 counted beside 60.00
      // confirmed.
      p.Counted = rows.Text(i, 7);
      p.Stale = rows.At(i, 8) == "t";
      p.Todo = rows.At(i, 9) == "t";
      p.PriceID = rows.Text(i, 10);
      p.Cost = rows.Text(i, 11);
      p.Gain = rows.Text(i, 12);
      p.Percent = rows.Text(i, 13);
      p.Loss = rows.At(i, 14) == "t";
      p.FoodCost = rows.Text(i, 15);
      p.Over = rows.At(i, 16) == "t";
      out.push_back(std::move(p));
    }
    return out;
  } catch (...) {
    throw Error::Wrap("variant reach " + variant);
  }
}

// The two optional arguments choose the mode. Both empty recounts all pairs still to do or stale;
// a product with an amount sets that amount by hand; an amount without a product is refused by the
// database.
void Service::SetSurchargeBy(const db::Ctx& ctx, const std::string& variant, const std::string& product,
                             const std::string& surcharge, const std::string& by) {
  try {
    // Checked before the query because a null signature has its own meaning in
    // extras.set_surcharge, used by SetSurcharge. Thrown inside the try, it gets the same context
    // as a database failure.
    if (by.find_first_not_of(" \t\r\n") == std::string::npos) throw Error("a surcharge is confirmed by a person: the signature is blank");
    pool.One(ctx, "set surcharge", "select extras.set_surcharge($1::uuid, $2::uuid, $3::numeric, $4)::text",
             {variant, Maybe(product), Maybe(surcharge), by});
  } catch (...) {
    throw Error::Wrap("surcharge of variant " + variant);
  }
}

// Calls the same SQL function with null for the signature, so no person is named from here; the
// rest of the arguments work as in SetSurchargeBy.
void Service::SetSurcharge(const db::Ctx& ctx, const std::string& variant, const std::string& product,
                           const std::string& surcharge) {
  try {
    pool.One(ctx, "set surcharge", "select extras.set_surcharge($1::uuid, $2::uuid, $3::numeric, null)::text",
             {variant, Maybe(product), Maybe(surcharge)});
  } catch (...) {
    throw Error::Wrap("surcharge of variant " + variant);
  }
}

// Lists own positions that are unarchived, priced, sold by themselves and have something this
// variant replaces. The query has no condition on bindings, so a position can be listed before the
// variant is attached to it. The final sort by id keeps the order stable when names are equal.
std::vector<Host> Service::Hosts(const db::Ctx& ctx, const std::string& variant) {
  try {
    db::Rows rows = pool.Query(ctx, "hosts of a variant",
                               "select l.id::text, l.name from menu.listing_of() l "
                               "where l.kind = 'own' and not l.archived and l.price is not null "
                               "and not l.with_parent_only and extras.replaced_in($1::uuid, l.id) is not null "
                               "order by l.ord nulls last, l.sort_order, l.name collate \"ru-RU-x-icu\", l.id",
                               {variant});
    std::vector<Host> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back({rows.Text(i, 0), rows.Text(i, 1)});
    return out;
  } catch (...) {
    throw Error::Wrap("hosts of variant " + variant);
  }
}

// The map is keyed by the id of the variant price. An id with no such row has no entry, so callers
// should look it up with find and not count on one entry per id asked for.
std::map<std::string, VariantPriceLabel> Service::VariantPriceLabels(const db::Ctx& ctx,
                                                                    const std::vector<std::string>& ids) {
  std::map<std::string, VariantPriceLabel> out;
  // With nothing to look up, the database is not asked at all.
  if (ids.empty()) return out;
  try {
    // All ids travel as one array parameter used twice: to pick the distinct products whose names
    // are needed, and to pick the prices. The left join keeps a price whose product has no name,
    // with an empty string in its place.
    db::Rows rows = pool.Query(ctx, "variant price labels",
                               "select vp.id::text, v.id::text, v.word, coalesce(n.name, '') "
                               "from extras.variant_prices vp join extras.variants v on v.id = vp.variant_id "
                               "left join menu.names_of(array(select distinct x.product_id from extras.variant_prices x "
                               "where x.id = any ($1::uuid[]))) n on n.product_id = vp.product_id "
                               "where vp.id = any ($1::uuid[])",
                               {db::ArrayLiteral(ids)});
    for (std::size_t i = 0; i < rows.size(); ++i)
      out[rows.Text(i, 0)] = {rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3)};
  } catch (...) {
    throw Error::Wrap("variant price labels");
  }
  return out;
}

}  // namespace tarn::extras
