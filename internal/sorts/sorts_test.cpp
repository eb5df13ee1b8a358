// What other areas read of the directory: a sort's live key and its card, over the tables as
// the directory keeps them (own, catalogue and merged sorts; twins by the folded name).
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "sorts/sorts.h"

namespace tarn::sorts {
namespace {

const db::Ctx ctx;
db::Pool& Pool() { return dbtest::SharedPool({Area()}); }
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
// Serves both as a unique piece of text and as a key that no sort has.
std::string Key() { return One("select gen_random_uuid()::text"); }

// Writes to the table directly, so a refusal seen by a test comes from the table's own rules.
std::string Producer(const std::string& name) {
  return One("insert into sorts.producers (id, name) values (gen_random_uuid(), $1) returning id::text", {name});
}
// An empty `untappd` or `merged` goes in as null, which makes an own, unmerged sort. Style and
// strength are the same for all, so the cards below differ in the other columns.
std::string Sort(const std::string& producer, const std::string& name, const std::string& untappd = "",
                 const std::string& merged = "") {
  return One("insert into sorts.sorts (id, name, producer_id, style, abv, untappd_id, merged_into) "
             "values (gen_random_uuid(), $1, $2::uuid, 'Гозе', 4.5, $3::bigint, $4::uuid) returning id::text",
             {name, producer, untappd.empty() ? db::Arg() : db::Arg(untappd), merged.empty() ? db::Arg() : db::Arg(merged)});
}

TEST(Sorts, TwinsAreOneNameFolded) {
  // Producers' names are unique, so a random mark keeps this one apart from rows left by other
  // runs.
  std::string mark = Key().substr(0, 8);
  std::string brewery = Producer("Пивоварня " + mark);
  Sort(brewery, "Тёмный «эль»");
  // 23505 is PostgreSQL's code for a unique violation. The two names meet once case, "ё" and "е",
  // the quotes and the extra spaces are evened out.
  EXPECT_EQ(dbtest::Said([&] { Sort(brewery, "  темный   ЭЛЬ "); }).substr(0, 5), "23505");
  // a catalogue sort of the same name stands beside the own one, to be merged into it later
  EXPECT_NE(Sort(brewery, "Темный эль", "9" + std::to_string(std::rand() % 1000000)), "");
  EXPECT_EQ(dbtest::Said([&] { Producer(" ПИВОВАРНЯ  " + mark); }).substr(0, 5), "23505");
}

TEST(Sorts, KnownAndCardLeadAMergedSortToItsCatalogueSort) {
  std::string brewery = Producer("Варница " + Key().substr(0, 8));
  std::string catalogue = Sort(brewery, "Манго гозе", std::to_string(100000 + std::rand() % 100000));
  // An own sort merged into the catalogue one: its row stays, and `merged_into` holds the other's
  // key.
  std::string own = Sort(brewery, "Гозе манго", "", catalogue);
  std::string live = Sort(brewery, "Светлое");
  One("insert into sorts.labels (sort_id, body, type) values ($1::uuid, 'x', 'image/png') returning ''", {catalogue});
  // The spaces around and inside the found name are there on purpose: the card is expected to show
  // it trimmed and with single spaces.
  One("insert into sorts.matches (sort_id, untappd_id, found) values ($1::uuid, 7, "
      "'{\"name\": \" Светлое  нефильтрованное \", \"brewery\": {\"brewery_id\": 3, \"name\": \"Варница\"}}') returning ''",
      {live});
  struct Case {
    std::string asked, known, card;
  } cases[] = {
      {catalogue, catalogue, "Манго гозе|Гозе|4.50|t|"},
      {own, catalogue, "Гозе манго|Гозе|4.50|f|"},
      {live, live, "Светлое|Гозе|4.50|f|Светлое нефильтрованное · Варница"},
      {Key(), "", ""},
  };
  for (const Case& c : cases) {
    // A merged sort answers with the key of its catalogue sort, a live one with its own, and an
    // unknown key with null, turned into "" here.
    EXPECT_EQ(One("select coalesce(sorts.known($1::uuid)::text, '')", {c.asked}), c.known) << c.asked;
    // The card of the merged sort keeps its own name and shows no label, though the catalogue sort
    // has one. concat_ws skips nulls, so `found` is made "" to keep the last separator in place.
    EXPECT_EQ(One("select coalesce((select concat_ws('|', name, style, abv, labelled, coalesce(found, '')) "
                  "from sorts.card($1::uuid)), '')",
                  {c.asked}),
              c.card)
        << c.asked;
  }
  EXPECT_EQ(One("select producer from sorts.card($1::uuid)", {own}), One("select name from sorts.producers where id = $1::uuid", {brewery}));
}

}  // namespace
}  // namespace tarn::sorts
