// The bar's halls and tables (schema `halls`): a hall is a sheet of square cells, a table a
// numbered rectangle of cells on one hall's sheet, its number the one painted on the real table.
// The area knows nothing of bills, menus or bookings; others reach it through its SQL functions
// (halls.name_of_table, halls.has_table, halls.all_tables) and this Service.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"

namespace tarn::halls {

// The area's migrations and SQL code.
const embed::Tree& Files();

// The area for the migration run: schema `halls`, depending on no other area.
db::Area Area();

struct Hall {
  std::string ID;
  std::string Name;
  std::int64_t Width = 0, Height = 0;
  std::int64_t Tables = 0;  // how many tables stand in it
};
TARN_RECORD(Hall, ID, Name, Width, Height, Tables);

// Cells count from 1 at the left (X) and at the top (Y).
struct Table {
  std::string ID;
  std::int64_t Number = 0;
  std::int64_t CellX = 0, CellY = 0;
  std::int64_t Width = 0, Height = 0;
};
TARN_RECORD(Table, ID, Number, CellX, CellY, Width, Height);

// Where a table stands. Label is the table's name, "Веранда, стол 3".
struct Stand {
  std::string HallID;
  std::string Label;
  std::int64_t CellX = 0, CellY = 0;
};
TARN_RECORD(Stand, HallID, Label, CellX, CellY);

// One drawn cell of a laid sheet; Table points into the list that was laid, nullptr for a free
// cell, so it lives only as long as that list.
struct Cell {
  std::int64_t X = 0, Y = 0;
  const halls::Table* Table = nullptr;
  bool Free() const { return Table == nullptr; }
  // For templates: a copy of the table, a zero one for a free cell.
  halls::Table Drawn() const { return Table ? *Table : halls::Table{}; }
};
TARN_RECORD(Cell, X, Y, Free, Drawn);

// The rows of cells to draw, exactly Height rows: a table's cell stands at its top-left cell and
// spans Width columns and Height rows, cells under a table's span are left out. Of two tables
// with the same top-left cell the later in the list wins; a table starting outside the sheet does
// not appear.
std::vector<std::vector<Cell>> Lay(const Hall& hall, const std::vector<Table>& tables);

// The column and row of the first free cell, rows top to bottom and cells left to right; 0 and 0
// when every cell is taken.
std::pair<std::int64_t, std::int64_t> FirstFree(const std::vector<std::vector<Cell>>& rows);

// Every operation runs one statement over the pool; numbers travel as text and are cast by the
// database (a malformed one fails with 22P02, one beyond the integer range with 22003). Refusals
// are ZB001 with the Russian text staff read, reachable inside the wrapped failure.
struct Service {
  db::Pool& pool;

  // Every hall, by name as a Russian reader orders it. Throws "list halls: …".
  std::vector<halls::Hall> Halls(const db::Ctx& ctx);
  // One hall; none is a no-rows failure. Throws "hall <id>: …".
  halls::Hall Hall(const db::Ctx& ctx, const std::string& id);
  // Throws "add hall: …".
  std::string AddHall(const db::Ctx& ctx, const std::string& name, const std::string& width, const std::string& height);
  // Throws "save hall <id>: …".
  void SaveHall(const db::Ctx& ctx, const std::string& id, const std::string& name, const std::string& width,
                const std::string& height);
  // Keeps the stored size. Throws "rename hall <id>: …".
  void RenameHall(const db::Ctx& ctx, const std::string& id, const std::string& name);
  // A side blank after trimming keeps its stored value. Throws "resize hall <id>: …".
  void ResizeHall(const db::Ctx& ctx, const std::string& id, const std::string& width, const std::string& height);
  // Only an empty hall. Throws "remove hall <id>: …".
  void RemoveHall(const db::Ctx& ctx, const std::string& id);
  // The hall's tables top to bottom, left to right. Throws "plan of hall <id>: …".
  std::vector<halls::Table> Plan(const db::Ctx& ctx, const std::string& hall);
  // One table; none is a no-rows failure. Throws "table <id>: …".
  halls::Table Table(const db::Ctx& ctx, const std::string& id);
  // Throws "where table <id> stands: …"; none is a no-rows failure.
  Stand Where(const db::Ctx& ctx, const std::string& table);
  // Every table's name by its key. Throws "names of the tables: …".
  std::map<std::string, std::string> Names(const db::Ctx& ctx);
  // A 1 × 1 table with the hall's next number. Throws "place table in hall <hall>: …".
  std::string PlaceTable(const db::Ctx& ctx, const std::string& hall, const std::string& x, const std::string& y);
  // Number and size; the cell stays. Throws "save table <table>: …".
  void SaveTable(const db::Ctx& ctx, const std::string& hall, const std::string& table, const std::string& number,
                 const std::string& width, const std::string& height);
  // Throws "move table <table>: …".
  void MoveTable(const db::Ctx& ctx, const std::string& hall, const std::string& table, const std::string& x,
                 const std::string& y);
  // `busy`: a bill is open on the table (the bills area says); `booked`: the words of the booking
  // ahead on it, empty when none (the bookings area says). Throws "remove table <table>: …".
  void RemoveTable(const db::Ctx& ctx, const std::string& hall, const std::string& table, bool busy,
                   const std::string& booked);
};

}  // namespace tarn::halls
