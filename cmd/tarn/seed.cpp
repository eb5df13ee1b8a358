/*
 * Fills an empty training database with a trial bar. SeedBar passes the card's text to SeedMenu,
 * which parses it into a Card and then lays staff, groups, measures, goods, preparations, prices
 * and dishes in that order; SeedHalls then places tables from a plan held in the code. The order
 * matters: each step turns the card's names into database ids kept in maps, and later steps look
 * their names up there. Nothing here undoes earlier writes when a step throws, so a later start
 * takes up what it finds by name.
 */
#include "cmd/tarn/seed.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "halls/halls.h"
#include "menu/menu.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "platform/door/tries.h"
#include "portions/portions.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"

namespace tarn::app {

const embed::Tree& SeedFiles();

// Gives a view of the embedded text, not a copy; a program built without the card fails here with
// a message of its own.
std::string_view CardJSON() {
  const embed::File* f = SeedFiles().Find("seed/card.json");
  if (!f) throw Error("барной карты нет в программе");
  return f->body;
}

namespace {

using json = nlohmann::json;

// An absent key and a null both read as empty text, which is how a good can leave out its keeper
// or batch. Any other type is refused, not converted: a quantity must be written "0.5", as a bare
// 0.5 throws.
std::string TextOf(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return "";
  if (!it->is_string()) throw Error(std::string("«") + key + "» — не текст");
  return it->get<std::string>();
}

// No "parts" key gives an empty list, and SeedMenu takes an empty list as a good without a
// composition.
std::vector<Card::Part> PartsOf(const json& o) {
  std::vector<Card::Part> out;
  if (auto it = o.find("parts"); it != o.end())
    for (const auto& p : *it) out.push_back({TextOf(p, "item"), TextOf(p, "quantity")});
  return out;
}

// A stop is noticed only where this is called, between steps. It throws instead of returning, so
// that a half-laid bar ends the seed as a failure.
void Awake(std::stop_token stop) {
  if (stop.stop_requested()) throw Error("пробный бар не дописан: программа останавливается");
}

}  // namespace

// The sections are read with at(), so a card lacking one is refused even if it would be empty,
// while an absent field inside an entry becomes empty text through TextOf. Names are not matched
// to each other here; SeedMenu does that as it goes.
Card ReadCard(std::string_view text) {
  try {
    json j = json::parse(text);
    Card c;
    for (const auto& s : j.at("suppliers")) c.Suppliers.push_back({TextOf(s, "name"), TextOf(s, "inn"), TextOf(s, "note")});
    for (const auto& p : j.at("portions"))
      c.Portions.push_back({TextOf(p, "name"), TextOf(p, "quantity"), TextOf(p, "unit")});
    for (const auto& g : j.at("groups")) c.Groups.push_back(g.get<std::string>());
    for (const auto& g : j.at("shelf"))
      c.Shelf.push_back({TextOf(g, "name"), TextOf(g, "unit"), TextOf(g, "kind"), TextOf(g, "quantity"), TextOf(g, "cost"),
                         TextOf(g, "from"), TextOf(g, "keeper"), TextOf(g, "batch"), PartsOf(g)});
    const json& taps = j.at("taps");
    c.TapCount = TextOf(taps, "count");
    for (const auto& t : taps.at("sorts")) c.Taps.push_back({TextOf(t, "tap"), TextOf(t, "item")});
    for (const auto& p : j.at("draught"))
      c.Draught.push_back({TextOf(p, "item"), TextOf(p, "portion"), TextOf(p, "price")});
    // Bottles are sold by the piece, so the portion between item and price stays empty.
    for (const auto& p : j.at("packaged")) c.Packaged.push_back({TextOf(p, "item"), "", TextOf(p, "price")});
    for (const auto& d : j.at("dishes"))
      c.Dishes.push_back({TextOf(d, "name"), TextOf(d, "group"), TextOf(d, "price"), PartsOf(d)});
    return c;
  } catch (...) {
    throw Error::Wrap("прочитать барную карту");
  }
}

const std::vector<TrialPerson>& TrialStaff() {
  static const std::vector<TrialPerson> people = {
      {"Катя", "bartender", "1111"}, {"Миша", "bartender", "2222"}, {"Ольга", "manager", "3333"}};
  return people;
}

void SeedMenu(std::stop_token stop, const db::Ctx& ctx, db::Pool& pool, std::string_view cardJSON,
              menu::Service& menus, shelves::Service& tree, portions::Service& measures, stock::Service& store) {
  // Stands before the first write, so a database with another mark is left as it was.
  db::RequireKind(ctx, pool, "dev");
  Awake(stop);

  // The item stock counts as forgotten, there on every seeded start.
  const std::string forgotten = "Квас хлебный 0,5";
  stock::Pick everything;
  everything.Fit.Spent = true;
  everything.Joined = true;
  std::map<std::string, std::string> shelved;
  // A name absent from this map is taken as absent from stock and added below, so the listing has
  // to bring the items already there.
  for (const auto& i : store.Shelf(ctx, everything)) shelved[i.Name] = i.ID;
  if (!shelved.count(forgotten)) store.Forget(ctx, {store.AddItem(ctx, forgotten, "шт", "goods")});

  // Stock items that are not in the menu come back from the list as rows without a line.
  std::size_t lines = 0;
  for (const auto& p : menus.Products(ctx))
    if (!p.ID.empty()) ++lines;
  if (lines > 0) {
    Log(fmt::format("в меню уже {} позиций, пробные не добавляю", lines));
    return;
  }
  // Read after the skip, so a filled menu never depends on the card, and before the staff, so a
  // malformed card stops the seed with nothing of its own laid.
  Card card = ReadCard(cardJSON);

  // The staff, with a counter of wrong tries of its own: nobody types at this door.
  door::Tries tries;
  staff::Service people{pool, tries};
  if (people.People(ctx).empty()) {
    for (const auto& p : TrialStaff()) {
      std::string id = people.AddPerson(ctx, p.Name, p.Role);
      // SetPin answers a refusal as text, empty when the digits were accepted; the text has to be
      // turned into an error here or the person would stay without digits unnoticed.
      if (std::string refused = people.SetPin(ctx, id, p.Pin, "пробный бар"); !refused.empty())
        throw Error("цифры для «" + p.Name + "»: " + refused);
    }
    Log("в список сотрудников добавлены пробные люди");
  }
  Awake(stop);

  std::map<std::string, std::string> groups, portions, goods;
  std::string other;
  for (const auto& b : tree.Tree(ctx)) {
    groups[b.Name] = b.ID;
    // A fixed branch is entered under its fixed key as well as its name, so a dish may refer to it
    // by either. The id of "other" becomes the parent of the groups added next.
    if (!b.Fixed.empty()) groups[b.Fixed] = b.ID;
    if (b.Fixed == "other") other = b.ID;
  }
  for (const auto& g : card.Groups)
    if (!groups.count(g)) groups[g] = tree.AddGroup(ctx, g, other);
  // A seed cut short before its first menu line left measures and goods behind: they are taken
  // by name, as names are unique, so the next start completes the bar instead of refusing doubles.
  for (const auto& m : measures.List(ctx)) portions[m.Name] = m.ID;
  for (const auto& p : card.Portions)
    if (!portions.count(p.Name)) portions[p.Name] = measures.Add(ctx, p.Name, p.Quantity, p.Unit);
  Awake(stop);

  // The shelf. Its receipt notes, which bring the quantities and costs of the card, come with
  // the receipts area; until then the goods stand on the shelf with nothing received.
  std::map<std::string, bool> suppliers;
  for (const auto& s : card.Suppliers) suppliers[s.Name] = true;
  for (const auto& g : card.Shelf) {
    // Checked before the good is reused or added, so a good with an unknown supplier is never laid
    // by this run; the goods before it stay.
    if (!suppliers.count(g.From))
      throw Error("«" + g.Name + "» привезена от «" + g.From + "», а такого поставщика в карте нет");
    // A good already in stock is taken as it stands: its unit, kind and keeper are not written
    // again from the card.
    if (auto had = shelved.find(g.Name); had != shelved.end()) {
      goods[g.Name] = had->second;
      continue;
    }
    stock::About about;
    about.Keeper = g.Keeper;
    goods[g.Name] = store.AddItem(ctx, g.Name, g.Unit, g.Kind, g.Keeper.empty() ? nullptr : &about);
  }
  Awake(stop);

  // Turns a part's name into its item id; "of" serves only the message. It works from goods, so it
  // may be called only after the whole shelf is laid.
  auto part = [&](const std::string& of, const Card::Part& p) {
    auto it = goods.find(p.Item);
    if (it == goods.end()) throw Error("в «" + of + "» кладут «" + p.Item + "», а на полке такого нет");
    return it->second;
  };
  // A second pass over the shelf, because a preparation may name a good listed further down the
  // card.
  for (const auto& g : card.Shelf) {
    if (g.Parts.empty()) continue;
    std::vector<std::string> items, quantities;
    for (const auto& p : g.Parts) {
      // The two lists go to SQL as parallel arrays: the quantity at a position belongs to the item
      // at the same position. An unknown part throws here, outside the try, so its message gets no
      // «состав» prefix.
      items.push_back(part(g.Name, p));
      quantities.push_back(p.Quantity);
    }
    try {
      pool.Query(ctx, "set prep", "select recipes.set_prep($1::uuid, $2::numeric, $3::uuid[], $4::numeric[])",
                 {goods[g.Name], g.Batch, db::ArrayLiteral(items), db::ArrayLiteral(quantities)});
    } catch (...) {
      throw Error::Wrap("состав «" + g.Name + "»");
    }
  }
  Awake(stop);

  // The draught board waits for the taps area: no keg is put on a tap yet.

  // Draught by the measure and bottles by the piece go on the menu by being priced; each new line
  // lands at the root of its shelf («Розлив», «Фасовка»).
  for (const auto& p : card.Draught) {
    auto item = goods.find(p.Item);
    if (item == goods.end()) throw Error("наливают «" + p.Item + "», а на полке такой кеги нет");
    auto measure = portions.find(p.Portion);
    if (measure == portions.end())
      throw Error("«" + p.Item + "» наливают по «" + p.Portion + "», а такой порции в книге нет");
    menus.PriceStockItem(ctx, item->second, measure->second, p.Price, "", "");
  }
  Awake(stop);
  for (const auto& p : card.Packaged) {
    auto item = goods.find(p.Item);
    if (item == goods.end()) throw Error("продают «" + p.Item + "», а на полке её нет");
    menus.PriceStockItem(ctx, item->second, "", p.Price, "", "");
  }
  Awake(stop);

  for (const auto& d : card.Dishes) {
    auto g = groups.find(d.Group);
    if (g == groups.end()) throw Error("«" + d.Name + "» стоит в полке «" + d.Group + "», а такой полки в карте нет");
    std::string line;
    try {
      // The new line's id comes back as text, and the components below need it, so the dish is
      // added before its composition.
      line = pool.One(ctx, "add product", "select menu.add_product($1, $2::numeric, $3::uuid)::text",
                      {d.Name, d.Price, g->second});
    } catch (...) {
      throw Error::Wrap("add product " + Quote(d.Name));
    }
    for (const auto& p : d.Parts)
      pool.Query(ctx, "set component", "select recipes.set_component($1::uuid, $2::uuid, $3::numeric)",
                 {line, part(d.Name, p), p.Quantity});
  }
  Log(fmt::format("меню заполнено барной картой: {} позиций на полке", card.Shelf.size()));
}

namespace {

// A hall's size is in cells. Rows holds one list for each row of the plan, top row first, with
// table numbers from left to right.
struct TrialHall {
  std::string Name;
  int Width, Height;
  std::vector<std::vector<int>> Rows;
  int Counter;  // the one table two cells wide; 0 for none
};

// Both ends are included: Span(101, 110) gives ten numbers. With from above to the list is empty.
std::vector<int> Span(int from, int to) {
  std::vector<int> out;
  for (int n = from; n <= to; ++n) out.push_back(n);
  return out;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The widths in a row must fit the hall's width. In «1 этаж», 10 cells wide, the numbers 101 to
// 110 fill row 2 exactly, while the counter 22 has row 1 to itself.
const std::vector<TrialHall>& TrialHalls() {
  static const std::vector<TrialHall> halls = {
      {"1 этаж", 10, 6, {{22}, Span(101, 110), Span(301, 310), Span(311, 314)}, 22},
      {"2 этаж", 6, 4, {Span(201, 206), Span(207, 212), Joined(Span(213, 217), {220})}, 0},
      {"Веранда", 6, 3, {Span(401, 406), Span(407, 411)}, 0},
      {"Фестиваль",
       8,
       5,
       {{502, 503, 507, 508, 509, 511, 512, 513},
        Span(514, 521),
        Joined(Span(522, 528), {530}),
        {531, 533, 535, 542, 544, 545, 546, 549}},
       0},
  };
  return halls;
}

}  // namespace

void SeedHalls(std::stop_token stop, const db::Ctx& ctx, db::Pool& pool, halls::Service& rooms) {
  db::RequireKind(ctx, pool, "dev");
  if (std::size_t n = rooms.Halls(ctx).size(); n > 0) {
    Log(fmt::format("в баре уже {} залов, пробные не добавляю", n));
    return;
  }
  // The stop is checked before each hall, not before each table, so a hall once begun is laid to
  // its end unless an operation fails.
  for (const auto& h : TrialHalls()) {
    Awake(stop);
    std::string hall = rooms.AddHall(ctx, h.Name, std::to_string(h.Width), std::to_string(h.Height));
    for (std::size_t r = 0; r < h.Rows.size(); ++r) {
      int x = 1;
      for (int number : h.Rows[r]) {
        int width = number == h.Counter ? 2 : 1;
        // The table first gets its cell, then its number and width under the id just given. Cells
        // count from 1: the counter 22 starts at x = 1 with width 2, so x moves on to 3.
        std::string table = rooms.PlaceTable(ctx, hall, std::to_string(x), std::to_string(r + 1));
        rooms.SaveTable(ctx, hall, table, std::to_string(number), std::to_string(width), "1");
        x += width;
      }
    }
  }
  Log("залы бара расставлены");
}

void SeedBar(std::stop_token stop, const db::Ctx& ctx, db::Pool& pool, menu::Service& menus,
             portions::Service& measures, stock::Service& store, halls::Service& rooms) {
  // The two sides skip independently: a filled menu does not keep the halls from being laid. A
  // failure on the menu side does, since it passes straight through.
  shelves::Service tree{pool};
  SeedMenu(stop, ctx, pool, CardJSON(), menus, tree, measures, store);
  SeedHalls(stop, ctx, pool, rooms);
}

}  // namespace tarn::app
