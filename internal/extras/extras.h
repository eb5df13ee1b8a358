// Additions and variants of the menu (schema `extras`): where an addition or a variant is
// offered (bindings to a branch of the menu tree or to one position, refusals on a position),
// variants with their confirmed surcharges, and the price, write-off and print of a bill line
// with what was chosen on it. The bills read the line questions in SQL (extras.line_price,
// extras.line_stock, extras.line_key, extras.choices_of, extras.chosen, extras.attached_to).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"

namespace tarn::extras {

// The area's migrations and SQL code.
const embed::Tree& Files();

// The area for the migration run: schema `extras`, after the menu, stock and tech cards whose
// functions its code asks.
db::Area Area();

// An addition offered as a tick on one position. Money is decimal text.
struct Extra {
  std::string ID, Name, Price;
  std::string FromGroupID;  // empty when bound to the position directly
  bool Out = false;         // out of stock: a warning, never a ban
};
TARN_RECORD(Extra, ID, Name, Price, FromGroupID, Out);

// An addition of the menu; Price empty when it has none.
struct Addition {
  std::string ID, Name, Price;
  bool Stop = false;  // on the stop list
};
TARN_RECORD(Addition, ID, Name, Price, Stop);

// A group something is bound to, with its path in the tree.
struct Branch {
  std::string ID, Path;
};
TARN_RECORD(Branch, ID, Path);

// A position something reaches, and how.
struct Place {
  std::string ID, Name;
  std::string FromGroupID, FromPath;  // empty when bound directly
  bool Taken = false;                 // a refusal stands on the position
};
TARN_RECORD(Place, ID, Name, FromGroupID, FromPath, Taken);

// A variant of the list: the word the guest reads, the item it replaces now and its unit, the
// replacement (empty for a drop) and the rate per unit as decimal text.
struct Variant {
  std::string ID, Word, FromName, ToName, Rate;
  bool Archived = false;
  std::string FromUnit;
};
TARN_RECORD(Variant, ID, Word, FromName, ToName, Rate, Archived, FromUnit);

// What a variant does on one position it reaches. Money is decimal text, empty when unknown;
// Quantity is the replaced quantity in stock units as people read it.
struct VariantPlace {
  std::string ID, Name, FromGroupID, FromPath;
  bool Taken = false;
  std::string Quantity, Surcharge, Counted;
  bool Stale = false;
  bool Todo = false;  // offered there and its surcharge is missing or stale
  std::string PriceID, Cost, Gain, Percent;
  bool Loss = false;
  std::string FoodCost;
  bool Over = false;
};
TARN_RECORD(VariantPlace, ID, Name, FromGroupID, FromPath, Taken, Quantity, Surcharge, Counted, Stale, Todo, PriceID,
            Cost, Gain, Percent, Loss, FoodCost, Over);

// A position a variant can stand on.
struct Host {
  std::string ID, Name;
};
TARN_RECORD(Host, ID, Name);

// What names a variant's price entry in the journal: the word and the position.
struct VariantPriceLabel {
  std::string VariantID, Word, Product;
};
TARN_RECORD(VariantPriceLabel, VariantID, Word, Product);

// The shared pool. Each operation runs one statement and throws its failure wrapped with the
// words given, the SQL refusal reachable inside. Empty keys travel as none.
struct Service {
  db::Pool& pool;
  // The network office of a chain of bars: no product has a price, so additions without one
  // are listed too.
  bool common = false;

  Service& Common() {
    common = true;
    return *this;
  }

  // Binds an addition to a group or to one position (exactly one of the two); binding again is
  // the same row, and binding where a refusal stood turns it back into an offer. Throws
  // "attach extra <id>: …".
  std::string Attach(const db::Ctx& ctx, const std::string& extra, const std::string& group, const std::string& product);
  // Takes an addition back from a group (its row goes) or from one position (a refusal stays
  // there). Throws "detach extra <id>: …".
  void Detach(const db::Ctx& ctx, const std::string& extra, const std::string& group, const std::string& product);
  // The ticks the till offers on a position, in menu order. Throws "extras of <id>: …".
  std::vector<Extra> AttachedTo(const db::Ctx& ctx, const std::string& product);
  // Every addition of the menu with its stop mark. Throws "additions: …".
  std::vector<Addition> Additions(const db::Ctx& ctx);
  // The groups an addition is bound to, in tree order. Throws "branches of <id>: …".
  std::vector<Branch> BranchesOf(const db::Ctx& ctx, const std::string& extra);
  // The positions an addition reaches, refusals included. Throws "reach of <id>: …".
  std::vector<Place> ReachOf(const db::Ctx& ctx, const std::string& extra);

  // ---- variants ----

  // A new variant replacing `from` by `to` (empty: a drop) at a rate per unit of `from`
  // (decimal text). Throws "add variant "<word>": …".
  std::string AddVariant(const db::Ctx& ctx, const std::string& from, const std::string& to, const std::string& word,
                         const std::string& rate);
  // New word and rate; the rate's moment moves only when the rate changes. Throws "save variant <id>: …".
  void SaveVariant(const db::Ctx& ctx, const std::string& variant, const std::string& word, const std::string& rate);
  // Off sale or back on sale; bindings and surcharges stay. Throws "archive variant <id>: …".
  void ArchiveVariant(const db::Ctx& ctx, const std::string& variant, bool archived);
  // Every variant, those off sale too. Throws "variants: …".
  std::vector<Variant> VariantList(const db::Ctx& ctx);
  // The words of the variants on sale that put this stock item into cards. Throws "variants a
  // position is swapped in by: …".
  std::vector<std::string> SwappingIn(const db::Ctx& ctx, const std::string& item);
  // As Attach and Detach, for a variant; only own positions and groups of «Кухня и прочее».
  std::string AttachVariant(const db::Ctx& ctx, const std::string& variant, const std::string& group,
                            const std::string& product);
  void DetachVariant(const db::Ctx& ctx, const std::string& variant, const std::string& group,
                     const std::string& product);
  std::vector<Branch> VariantBranches(const db::Ctx& ctx, const std::string& variant);
  // The positions a variant reaches whose card holds what it replaces, with the pair's figures.
  // Throws "variant reach <id>: …".
  std::vector<VariantPlace> VariantReach(const db::Ctx& ctx, const std::string& variant);
  // Confirms a surcharge: typed (decimal text) on one position, or by the rate on one position or
  // (empty product) on every pair still to do. The office signs with `by`; a blank signature is
  // refused here, and only the trial seed calls SetSurcharge without one. Throws "surcharge of
  // variant <id>: …".
  void SetSurchargeBy(const db::Ctx& ctx, const std::string& variant, const std::string& product,
                      const std::string& surcharge, const std::string& by);
  void SetSurcharge(const db::Ctx& ctx, const std::string& variant, const std::string& product,
                    const std::string& surcharge);
  // The own positions on sale where the variant has something to replace, in menu order.
  // Throws "hosts of variant <id>: …".
  std::vector<Host> Hosts(const db::Ctx& ctx, const std::string& variant);
  // Price entry keys of variant prices to their labels; other keys are left out, and an empty list
  // asks nothing. Throws "variant price labels: …".
  std::map<std::string, VariantPriceLabel> VariantPriceLabels(const db::Ctx& ctx, const std::vector<std::string>& ids);
};

}  // namespace tarn::extras
