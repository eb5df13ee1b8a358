/*
 * Keeps the environment mark of a database and asks which rows a network owns. The querying
 * functions each send one statement through the caller's pool, keep nothing between calls, and
 * wrap a failed statement with what was being attempted. Lists pass through ArrayLiteral into
 * text[] parameters, so keys and table names never become part of the SQL text.
 */
#include "platform/db/mark.h"

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::db {

// The row's id is fixed at true, so a second mark hits the conflict and overwrites the first.
void MarkEnvironment(const Ctx& ctx, Pool& pool, const std::string& kind) {
  try {
    pool.Exec(ctx, "mark environment",
              "insert into platform.environment (id, kind) values (true, $1) "
              "on conflict (id) do update set kind = excluded.kind",
              {kind});
  } catch (...) {
    throw tarn::Error::Wrap("не поставить базе отметку " + kind);
  }
}

std::string Kind(const Ctx& ctx, Pool& pool) {
  try {
    return pool.Maybe(ctx, "read environment", "select kind from platform.environment where id").value_or("");
  } catch (...) {
    throw tarn::Error::Wrap("не прочитать отметку базы");
  }
}

void RequireKind(const Ctx& ctx, Pool& pool, const std::string& kind) {
  std::optional<std::string> found;
  try {
    found = pool.Maybe(ctx, "read environment", "select kind from platform.environment where id");
    // Thrown inside the try on purpose: the handler puts the "no mark" message in front of it.
    if (!found) throw tarn::Error("no rows in result set");
  } catch (...) {
    throw tarn::Error::Wrap("у базы нет отметки, значит она считается базой бара");
  }
  // Outside the try, so a wrong mark is not reported as a missing one.
  if (*found != kind)
    throw tarn::Error("это база с отметкой " + Quote(*found) + ", а нужна с отметкой " + Quote(kind) +
                ": пробные данные и тесты кладут только в учебную базу, см. RUN.md");
}

// Quoting each item keeps commas, braces, empty texts and the word NULL literal. The items a"b and
// c give {"a\"b","c"}; no items give {}.
std::string ArrayLiteral(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

bool OfNetwork(const Ctx& ctx, Pool& pool, const std::string& table, const std::vector<std::string>& key) {
  try {
    return pool.One(ctx, "network owns", "select platform.network_owns($1::regclass, $2::text[])",
                    {table, ArrayLiteral(key)}) == "t";
  } catch (...) {
    throw tarn::Error::Wrap("is " + table + " " + Bracketed(key) + " the network's");
  }
}

bool Networked(const Ctx& ctx, Pool& pool) {
  try {
    return pool.One(ctx, "networked", "select platform.networked()") == "t";
  } catch (...) {
    throw tarn::Error::Wrap("is the bar of a network");
  }
}

// to_regclass turns the name of a table that does not exist into null, which matches no row,
// whereas the cast in OfNetwork raises an error. Equal first key values from different tables
// merge into one entry.
std::set<std::string> NetworkKeys(const Ctx& ctx, Pool& pool, const std::vector<std::string>& tables) {
  try {
    Rows rows = pool.Query(ctx, "network keys",
                           "select r.key[1] from platform.network_rows r "
                           "where r.relation = any(array(select to_regclass(t) from unnest($1::text[]) t))",
                           {ArrayLiteral(tables)});
    std::set<std::string> out;
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows.Null(i, 0)) out.insert(rows.Text(i, 0));
    return out;
  } catch (...) {
    throw tarn::Error::Wrap("rows of " + Bracketed(tables) + " of the network");
  }
}

}  // namespace tarn::db
