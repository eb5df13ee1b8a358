/*
 * Reads and edits halls and their tables through the database schema "halls", and lays a hall out
 * as a grid of cells. Writing methods pass text on to SQL functions that hold the rules; reading
 * methods turn rows into Hall, Table or Stand, and failures gain the name of the operation on the
 * way out. For drawing, a Hall and the tables from Plan go into Lay, and FirstFree searches the
 * rows Lay returns. Those last two work on memory alone and touch no database.
 */
#include "halls/halls.h"

#include <set>

#include "platform/base/fail.h"

namespace tarn::halls {

// Migrations and code come from the same file set. The area keeps its address and not a copy, so
// the object behind Files() must outlive the area.
db::Area Area() {
  db::Area a;
  a.Name = "halls";
  a.Schema = "halls";
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

namespace {

// std::stoll needs a std::string, hence the copy. It throws on empty or non-numeric text and on
// overflow; callers run it inside their try, so such a failure gets their context too.
std::int64_t Whole(std::string_view v) { return std::stoll(std::string(v)); }

// Fields are filled by position: id, name, width, height, tables. The order must match the select
// in listHalls.
halls::Hall HallOf(const db::Rows& rows, std::size_t i) {
  return {rows.Text(i, 0), rows.Text(i, 1), Whole(rows.At(i, 2)), Whole(rows.At(i, 3)), Whole(rows.At(i, 4))};
}

// Expects id, number, cell_x, cell_y, width, height in that order; the queries in Plan and Table
// both have to keep to it.
halls::Table TableOf(const db::Rows& rows, std::size_t i) {
  return {rows.Text(i, 0),       Whole(rows.At(i, 1)), Whole(rows.At(i, 2)),
          Whole(rows.At(i, 3)),  Whole(rows.At(i, 4)), Whole(rows.At(i, 5))};
}

// Shared by Halls and Hall. Hall appends a where clause to it, so the text must end right after
// the from part, with no filter or ordering of its own.
const char* const listHalls = "select id::text, name, width, height, tables from halls.list_halls()";

// A value typed by hand; blank after trimming travels as null.
db::Arg Typed(const std::string& v) {
  // For "  12 " the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2
  // and "12" is sent. Text of blanks alone finds no start and becomes null.
  auto b = v.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  return v.substr(b, v.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

// Keeps the order in which halls.list_halls() returns the rows; no halls gives an empty list, not
// an error.
std::vector<halls::Hall> Service::Halls(const db::Ctx& ctx) {
  try {
    db::Rows rows = pool.Query(ctx, "list halls", listHalls);
    std::vector<halls::Hall> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(HallOf(rows, i));
    return out;
  } catch (...) {
    throw Error::Wrap("list halls");
  }
}

halls::Hall Service::Hall(const db::Ctx& ctx, const std::string& id) {
  try {
    db::Rows rows = pool.Query(ctx, "hall", std::string(listHalls) + " where id = $1::uuid", {id});
    // An unknown id gives no rows, which must become an error before row 0 is read.
    if (rows.size() != 1) throw Error("no rows in result set");
    return HallOf(rows, 0);
  } catch (...) {
    throw Error::Wrap("hall " + id);
  }
}

// Width and height stay text until the cast in SQL, so a value that is not a whole number comes
// back as a database failure under "add hall". Returns the id of the new hall.
std::string Service::AddHall(const db::Ctx& ctx, const std::string& name, const std::string& width,
                             const std::string& height) {
  try {
    return pool.One(ctx, "add hall", "select halls.add_hall($1, $2::integer, $3::integer)::text", {name, width, height});
  } catch (...) {
    throw Error::Wrap("add hall");
  }
}

// Writes name and both sizes in one call; RenameHall and ResizeHall exist for changing one part
// without having to send the other.
void Service::SaveHall(const db::Ctx& ctx, const std::string& id, const std::string& name, const std::string& width,
                       const std::string& height) {
  try {
    pool.One(ctx, "save hall", "select halls.save_hall($1::uuid, $2, $3::integer, $4::integer)::text",
             {id, name, width, height});
  } catch (...) {
    throw Error::Wrap("save hall " + id);
  }
}

void Service::RenameHall(const db::Ctx& ctx, const std::string& id, const std::string& name) {
  try {
    pool.One(ctx, "rename hall", "select halls.rename_hall($1::uuid, $2)::text", {id, name});
  } catch (...) {
    throw Error::Wrap("rename hall " + id);
  }
}

// The sizes pass through Typed, so surrounding spaces are dropped and a blank field arrives as
// null; what null means is up to halls.resize_hall.
void Service::ResizeHall(const db::Ctx& ctx, const std::string& id, const std::string& width,
                         const std::string& height) {
  try {
    pool.One(ctx, "resize hall", "select halls.resize_hall($1::uuid, $2::integer, $3::integer)::text",
             {id, Typed(width), Typed(height)});
  } catch (...) {
    throw Error::Wrap("resize hall " + id);
  }
}

// Nothing is checked here beforehand, so a hall that may not be removed has to be refused by the
// SQL function.
void Service::RemoveHall(const db::Ctx& ctx, const std::string& id) {
  try {
    pool.One(ctx, "remove hall", "select halls.remove_hall($1::uuid)::text", {id});
  } catch (...) {
    throw Error::Wrap("remove hall " + id);
  }
}

// Gives the tables of one hall with their cells and sizes, in the form that Lay takes.
std::vector<halls::Table> Service::Plan(const db::Ctx& ctx, const std::string& hall) {
  try {
    db::Rows rows = pool.Query(ctx, "plan of hall",
                               "select id::text, number, cell_x, cell_y, width, height from halls.plan($1::uuid)", {hall});
    std::vector<halls::Table> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(TableOf(rows, i));
    return out;
  } catch (...) {
    throw Error::Wrap("plan of hall " + hall);
  }
}

// Looks the table up by its id alone, so the caller need not know the hall; an unknown id is an
// error, as in Hall.
halls::Table Service::Table(const db::Ctx& ctx, const std::string& id) {
  try {
    db::Rows rows = pool.Query(ctx, "table",
                               "select id::text, number, cell_x, cell_y, width, height from halls.tables "
                               "where id = $1::uuid",
                               {id});
    if (rows.size() != 1) throw Error("no rows in result set");
    return TableOf(rows, 0);
  } catch (...) {
    throw Error::Wrap("table " + id);
  }
}

// Joins the table with its hall to build a readable title: hall "Веранда" and table number 5 give
// "Веранда, стол 5". The cell is returned as numbers beside it.
Stand Service::Where(const db::Ctx& ctx, const std::string& table) {
  try {
    db::Rows rows = pool.Query(ctx, "where table stands",
                               "select t.hall_id::text, h.name, t.number, t.cell_x, t.cell_y "
                               "from halls.tables t join halls.halls h on h.id = t.hall_id where t.id = $1::uuid",
                               {table});
    if (rows.size() != 1) throw Error("no rows in result set");
    return {rows.Text(0, 0), rows.Text(0, 1) + ", стол " + rows.Text(0, 2), Whole(rows.At(0, 3)), Whole(rows.At(0, 4))};
  } catch (...) {
    throw Error::Wrap("where table " + table + " stands");
  }
}

// Fetches the names of the tables of all halls in one query, keyed by table id, so a caller with
// many tables need not ask for them one at a time. The wording comes from halls.name_of_table and
// not from the title built in Where.
std::map<std::string, std::string> Service::Names(const db::Ctx& ctx) {
  db::Rows rows;
  try {
    rows = pool.Query(ctx, "names of the tables", "select t.id::text, halls.name_of_table(t.id) from halls.tables t");
  } catch (...) {
    throw Error::Wrap("names of the tables");
  }
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < rows.size(); ++i) out.emplace(rows.Text(i, 0), rows.Text(i, 1));
  return out;
}

// The caller gives just the hall and the cell; number and size are not passed, so they are settled
// by the database and changed later through SaveTable. Returns the new table's id.
std::string Service::PlaceTable(const db::Ctx& ctx, const std::string& hall, const std::string& x,
                                const std::string& y) {
  try {
    return pool.One(ctx, "place table", "select halls.place_table($1::uuid, $2::integer, $3::integer)::text",
                    {hall, x, y});
  } catch (...) {
    throw Error::Wrap("place table in hall " + hall);
  }
}

// Changes number and size but not position, which is the part of MoveTable. The hall is sent with
// the table in both, so the SQL function can tell which hall the caller is working in.
void Service::SaveTable(const db::Ctx& ctx, const std::string& hall, const std::string& table,
                        const std::string& number, const std::string& width, const std::string& height) {
  try {
    pool.One(ctx, "save table",
             "select halls.save_table($1::uuid, $2::uuid, $3::integer, $4::integer, $5::integer)::text",
             {hall, table, number, width, height});
  } catch (...) {
    throw Error::Wrap("save table " + table);
  }
}

void Service::MoveTable(const db::Ctx& ctx, const std::string& hall, const std::string& table, const std::string& x,
                        const std::string& y) {
  try {
    pool.One(ctx, "move table", "select halls.move_table($1::uuid, $2::uuid, $3::integer, $4::integer)::text",
             {hall, table, x, y});
  } catch (...) {
    throw Error::Wrap("move table " + table);
  }
}

// Whether the table is busy or booked is told by the caller, as nothing here looks it up;
// halls.remove_table receives both facts and decides.
void Service::RemoveTable(const db::Ctx& ctx, const std::string& hall, const std::string& table, bool busy,
                          const std::string& booked) {
  try {
    pool.One(ctx, "remove table", "select halls.remove_table($1::uuid, $2::uuid, $3::boolean, $4)::text",
             {hall, table, busy ? "true" : "false", booked});
  } catch (...) {
    throw Error::Wrap("remove table " + table);
  }
}

// Rows and cells count from 1. A table appears once, at its top left cell, and the other cells it
// covers are left out, so a row may be shorter than the hall is wide: in a hall 3 wide, a 2×1
// table at (1, 1) gives row 1 the cells (1, 1) and (3, 1). The cells point into "tables", so that
// vector must outlive the result and stay unchanged.
std::vector<std::vector<Cell>> Lay(const halls::Hall& hall, const std::vector<halls::Table>& tables) {
  std::set<std::pair<std::int64_t, std::int64_t>> covered;
  std::map<std::pair<std::int64_t, std::int64_t>, const halls::Table*> starts;
  for (const auto& t : tables) {
    // only the cells of the sheet matter: a span beyond it is never visited
    for (std::int64_t y = t.CellY; y < t.CellY + t.Height && y <= hall.Height; ++y)
      for (std::int64_t x = t.CellX; x < t.CellX + t.Width && x <= hall.Width; ++x) covered.insert({x, y});
    // Needs the loop variable to be a reference: the address of a copy would be dead after the
    // iteration. If two tables start in the same cell, the later one is kept.
    starts[{t.CellX, t.CellY}] = &t;
  }
  std::vector<std::vector<Cell>> rows;
  // A negative height converted to an unsigned size would be enormous and make reserve throw, so
  // it is taken as zero; the loop below then adds no rows.
  rows.reserve(hall.Height > 0 ? hall.Height : 0);
  for (std::int64_t y = 1; y <= hall.Height; ++y) {
    std::vector<Cell> row;
    for (std::int64_t x = 1; x <= hall.Width; ++x) {
      // The start is looked up before the covered set because a table's own first cell is in both;
      // the other way round the table would vanish from the plan.
      if (auto s = starts.find({x, y}); s != starts.end()) row.push_back({x, y, s->second});
      else if (!covered.count({x, y})) row.push_back({x, y, nullptr});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Goes row by row from the left, so it finds the topmost free cell and, within that row, the
// leftmost. Cells made by Lay start at 1, so {0, 0} cannot be a real cell and tells the caller
// that there is no free one.
std::pair<std::int64_t, std::int64_t> FirstFree(const std::vector<std::vector<Cell>>& rows) {
  for (const auto& row : rows)
    for (const auto& c : row)
      if (c.Free()) return {c.X, c.Y};
  return {0, 0};
}

}  // namespace tarn::halls
