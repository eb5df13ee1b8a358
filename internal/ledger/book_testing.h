// What the book's tests share: the pool over a database of the stock and the book, and short
// readers of entries by their source keys.
#pragma once

#include <string>

#include "ledger/ledger.h"
#include "platform/dbtest/dbtest.h"
#include "stock/stock.h"

namespace tarn::ledger::booktest {

inline db::Pool& Pool() { return dbtest::SharedPool({stock::Area(), Area()}); }

inline const db::Ctx ctx;

inline std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

inline std::string Key() { return One("select gen_random_uuid()::text"); }

// The postings of the entry under a source key, by account and amount; "=doc" marks a posting
// whose document is `doc`, "doc" one with another document.
// The text of postings `p` against a document given as $n: account and amount, and a mark of
// the document.
inline std::string LegsText(const std::string& doc) {
  return "string_agg(p.account || ' ' || p.amount::text || case when p.document_id is null then ''"
         " when p.document_id::text = " + doc + " then ' =doc' else ' doc' end, '; ' order by p.account, p.amount)";
}

inline std::string Postings(const std::string& kind, const std::string& source, const std::string& doc = "") {
  return One("select coalesce(" + LegsText("$3") + ", '')"
             "  from ledger.entries e join ledger.postings p on p.entry_id = e.id"
             " where e.source_kind = $1 and e.source_id = $2::uuid",
             {kind, source, doc});
}

inline std::string Words(const std::string& kind, const std::string& source) {
  return One("select description from ledger.entries where source_kind = $1 and source_id = $2::uuid", {kind, source});
}

// How many entries the book holds under any kind for this source key.
inline std::string EntriesOf(const std::string& source) {
  return One("select count(*)::text from ledger.entries where source_id = $1::uuid", {source});
}

// The postings of one entry, as Postings gives them.
inline std::string Legs(const std::string& entry, const std::string& doc = "") {
  return One("select coalesce(" + LegsText("$2") + ", '') from ledger.postings p where p.entry_id = $1::uuid",
             {entry, doc});
}

// Every entry of a kind whose postings carry the document, each as Legs gives it, in the order
// of their texts, joined by " | ".
inline std::string Moves(const std::string& kind, const std::string& doc) {
  return One("select coalesce(string_agg(t.legs, ' | ' order by t.legs), '')"
             "  from (select " + LegsText("$2") + " as legs"
             "          from ledger.entries e join ledger.postings p on p.entry_id = e.id"
             "         where e.source_kind = $1"
             "           and e.id in (select d.entry_id from ledger.postings d where d.document_id = $2::uuid)"
             "         group by e.id) t",
             {kind, doc});
}

// A new stock item with a name of its own, so tests share one database.
inline std::string NewItem(const std::string& kind = "draught", const std::string& unit = "л") {
  return One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(),"
             " 'позиция ' || gen_random_uuid(), $1, $2, 'bar') returning id::text",
             {unit, kind});
}

inline std::string Unbalanced() { return One("select count(*)::text from ledger.unbalanced"); }

// The SQLSTATE, message and column of running sql on `pool`; all empty when it ran.
struct Refusal {
  std::string state, message, column;
};
inline Refusal RefusedOn(db::Pool& pool, const std::string& sql, const db::Args& args = {}) {
  try {
    pool.One(ctx, "test", sql, args);
  } catch (const std::exception& e) {
    if (auto d = db::DbErrorOf(e)) return {d->State, d->Message, d->Column};
    return {"?", e.what(), ""};
  }
  return {};
}
inline Refusal Refused(const std::string& sql, const db::Args& args = {}) { return RefusedOn(Pool(), sql, args); }

}  // namespace tarn::ledger::booktest
