// The trial bar: a training database filled in one start with staff, a menu tree, measures, the
// shelf's goods, preparations, draught and bottle prices and dishes with their compositions from
// the bar card carried inside the program, and four halls with numbered tables. Every
// write goes through the areas' own operations and SQL functions, so the trial bar obeys the
// rules of one typed by hand. Each side seeds only an empty database and refuses any database
// that is not marked "dev".
#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"

namespace tarn::menu {
struct Service;
}
namespace tarn::shelves {
struct Service;
}
namespace tarn::portions {
struct Service;
}
namespace tarn::stock {
struct Service;
}
namespace tarn::halls {
struct Service;
}

namespace tarn::app {

// The bar card; names refer to each other throughout, numbers are decimal texts with a point.
struct Card {
  struct Supplier {
    std::string Name, INN, Note;
  };
  struct Portion {
    std::string Name, Quantity, Unit;
  };
  struct Part {
    std::string Item, Quantity;
  };
  struct Good {
    std::string Name, Unit, Kind, Quantity, Cost, From, Keeper, Batch;
    std::vector<Part> Parts;
  };
  struct Tap {
    std::string Number, Item;
  };
  struct Price {
    std::string Item, Portion, Price;
  };
  struct Dish {
    std::string Name, Group, Price;
    std::vector<Part> Parts;
  };
  std::vector<Supplier> Suppliers;
  std::vector<Portion> Portions;
  std::vector<std::string> Groups;
  std::vector<Good> Shelf;
  std::string TapCount;
  std::vector<Tap> Taps;
  std::vector<Price> Draught, Packaged;
  std::vector<Dish> Dishes;
};

// The card carried inside the program.
std::string_view CardJSON();
// Throws "прочитать барную карту: …" for a malformed card.
Card ReadCard(std::string_view json);

// The trial staff in the order they are added, with the digits each enters the till with.
struct TrialPerson {
  std::string Name, Role, Pin;
};
const std::vector<TrialPerson>& TrialStaff();

// The menu side over the card: the item stock counts as forgotten (on every start), then staff,
// groups, measures, the shelf, preparations, draught and bottle prices and dishes. Skips all but
// the forgotten item (a log line, no failure) when the menu has any product; before that, the
// measures and goods a seed cut short left are taken by name. Throws the refusal of a database not marked "dev", the card's
// reading, an unresolved name and any failure of the areas' operations, unchanged.
void SeedMenu(std::stop_token stop, const db::Ctx& ctx, db::Pool& pool, std::string_view cardJSON,
              menu::Service& menus, shelves::Service& tree, portions::Service& measures, stock::Service& store);

// The four trial halls. Skips (a log line) when the bar has any hall.
void SeedHalls(std::stop_token stop, const db::Ctx& ctx, db::Pool& pool, halls::Service& rooms);

// Start-up's step when the program is started with -seed: the menu side, then the halls, over
// the card carried inside the program.
void SeedBar(std::stop_token stop, const db::Ctx& ctx, db::Pool& pool, menu::Service& menus,
             portions::Service& measures, stock::Service& store, halls::Service& rooms);

}  // namespace tarn::app
