// The drop-down filters above the list of rests: the keeper where bar and kitchen items meet, the
// producer and the style (a tree of families) on the beer tabs. Each counts the rows behind each
// choice, lights the chosen one, and past eight choices gets a search box of its own.
#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <sstream>

#include "platform/base/fail.h"
#include "stock/picked.h"
#include "stock/stocklist.h"

namespace tarn::stocklist {
namespace {

// "IPA - Imperial / Double New England / Hazy": the family is cut at the first " - " only.
std::string familyOf(const std::string& style) { return style.substr(0, style.find(" - ")); }
// Skips the three bytes of " - ". A style without that separator gives an empty string, and tree
// then shows the full style.
std::string subOf(const std::string& style) {
  auto at = style.find(" - ");
  return at == std::string::npos ? "" : style.substr(at + 3);
}

// Text of blanks alone gives no words, which searched takes as no search.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The entries of one style family.
std::vector<Entry> tree(const Address& a, const std::string& family, const std::vector<std::string>& styles,
                        const std::map<std::string, std::int64_t>& counts, const std::string& chosenFamily,
                        const std::string& chosenStyle) {
  std::vector<std::string> own;
  for (const auto& st : styles)
    if (familyOf(st) == family) own.push_back(st);
  // A style can be listed with no rows behind it, when it was chosen and the other filter leaves
  // none; it then counts zero.
  auto count = [&](const std::string& st) {
    auto it = counts.find(st);
    return it == counts.end() ? std::int64_t{0} : it->second;
  };
  std::vector<Entry> out;
  // A family of one style gets a single plain entry instead of a head and a child. It lights up
  // for the chosen family too, since there is no head to show that choice.
  if (own.size() == 1) {
    Entry e{own[0], "", a.Href({"style", own[0], "family", ""}), count(own[0])};
    e.On = own[0] == chosenStyle || family == chosenFamily;
    e.family = family;
    out.push_back(e);
    return out;
  }
  // The head picks the whole family and lifts the style. Its count is the sum of its styles: 3 and
  // 2 rows give 5.
  Entry head{family, "все ", a.Href({"family", family, "style", ""}), 0, family == chosenFamily, "family", family};
  for (const auto& st : own) head.Count += count(st);
  out.push_back(head);
  for (const auto& st : own) {
    std::string sub = subOf(st);
    // The family goes into the lead and the rest into the name. A style that is just the family's
    // name has no rest, so it stands whole without a lead.
    Entry e{sub.empty() ? st : sub, sub.empty() ? "" : family + " - ", a.Href({"style", st, "family", ""}), count(st),
            st == chosenStyle, "kin", family};
    out.push_back(e);
  }
  return out;
}

// Three word lists through stocklist.words in one query: blanks and repeats dropped, in order.
std::array<std::vector<std::string>, 3> words(db::Pool& pool, const db::Ctx& ctx,
                                              const std::array<std::vector<std::string>, 3>& lists) {
  std::array<std::vector<std::string>, 3> out;
  try {
    db::Rows r = pool.Query(ctx, "words of the lists over beer",
                            "select 0, w, o from unnest(stocklist.words($1::text[])) with ordinality as t(w, o)"
                            " union all select 1, w, o from unnest(stocklist.words($2::text[])) with ordinality as t(w, o)"
                            " union all select 2, w, o from unnest(stocklist.words($3::text[])) with ordinality as t(w, o)"
                            " order by 1, 3",
                            {stock::inside::ArrayOf(lists[0]), stock::inside::ArrayOf(lists[1]), stock::inside::ArrayOf(lists[2])});
    // The first column says which of the three lists the word belongs to, and the query's ordering
    // keeps the words of each in sequence.
    for (std::size_t i = 0; i < r.size(); ++i) out[std::stoul(r.Text(i, 0))].push_back(r.Text(i, 1));
  } catch (...) {
    throw Error::Wrap("words of the lists over beer");
  }
  return out;
}

}  // namespace

// The level and the lit state share one class string: a chosen family head gives "family on", an
// unlit child "kin".
std::string Entry::Class() const {
  if (level.empty()) return On ? "on" : "";
  return On ? level + " on" : level;
}

// Narrows the caller's rows as well as counting them: after the call rows holds just those that
// match both choices. The predicate runs once per row, which is what lets it count while it
// removes.
std::vector<Facet> faceted(const db::Ctx& ctx, db::Pool& pool, const Address& a, std::vector<Line>& rows) {
  std::string producer = a.here.Asked("producer"), family = a.here.Asked("family"), style = a.here.Asked("style");
  Facet makers{"producer", "Производитель"};
  makers.Hint = "Найти производителя";
  makers.Off = a.Href({"producer", ""});
  Facet styles{"style", "Стиль"};
  styles.Hint = "Найти стиль";
  styles.Off = a.Href({"family", "", "style", ""});
  std::map<std::string, std::int64_t> byMaker, byStyle;
  // each facet counts the rows narrowed by the other facet's choice, not by its own
  std::erase_if(rows, [&](const Line& l) {
    // A row without a face counts under the empty producer and style, and drops out once a
    // producer, family or style is chosen.
    auto f = l.Face();
    std::string p = f ? f->Producer : "", st = f ? f->Style : "";
    bool inMaker = producer.empty() || p == producer;
    bool inStyle = (style.empty() || st == style) && (family.empty() || familyOf(st) == family);
    // Take A/IPA, A/Stout and B/IPA with producer A and style IPA chosen: the producers count A 1
    // and B 1, the styles IPA 1 and Stout 1, and A/IPA alone stays.
    if (inStyle) {
      ++makers.Total;
      ++byMaker[p];
    }
    if (inMaker) {
      ++styles.Total;
      ++byStyle[st];
    }
    return !(inMaker && inStyle);
  });

  std::array<std::vector<std::string>, 3> asked;
  for (const auto& [p, n] : byMaker) asked[0].push_back(p);
  // The chosen value is added even when no row has it, so that its entry stays in the list. Blanks
  // and repeats are dropped later by words.
  asked[0].push_back(producer);
  for (const auto& [st, n] : byStyle) asked[1].push_back(st);
  asked[1].push_back(style);
  asked[2].push_back(family);
  // Runs after asked[1] is complete, so the chosen style's family is among the families too.
  for (const auto& st : asked[1]) asked[2].push_back(familyOf(st));
  auto [makerWords, styleWords, familyWords] = words(pool, ctx, asked);

  for (const auto& p : makerWords) {
    auto it = byMaker.find(p);
    makers.Items.push_back({p, "", a.Href({"producer", p}), it == byMaker.end() ? 0 : it->second, p == producer});
  }
  if (!producer.empty()) {
    makers.Value = producer;
    makers.Picked = true;
  }
  for (const auto& fam : familyWords)
    for (Entry& e : tree(a, fam, styleWords, byStyle, family, style)) styles.Items.push_back(std::move(e));
  if (!style.empty()) {
    styles.Value = style;
    styles.Picked = true;
  } else if (!family.empty()) {
    styles.Value = "все " + family;
    styles.Picked = true;
  }
  std::vector<Facet> out;
  // A list without entries is left out, as when no row has a producer and none is chosen.
  for (Facet* f : {&makers, &styles})
    if (!f->Items.empty()) out.push_back(std::move(*f));
  return out;
}

// Counts in one of two ways. With no keeper chosen the rows hold both keepers and are counted
// directly; with one chosen they hold that keeper alone, so the store is asked again without the
// keeper to learn the other's number.
std::optional<Facet> keepers(Service& s, const db::Ctx& ctx, const Address& a, const std::vector<Line>& rows,
                             const stock::Pick& pick) {
  std::string chosen = a.here.Asked("keeper");
  std::map<std::string, std::int64_t> counts;
  Facet f{"keeper", "Склад"};
  if (chosen.empty()) {
    for (const auto& l : rows) ++counts[l.Item.About.Keeper];
    f.Total = static_cast<std::int64_t>(rows.size());
  } else {
    // not narrowed to what runs short, and without the supplies kept without rests
    stock::Pick all{.Kind = pick.Kind, .Query = pick.Query, .Assortment = pick.Assortment, .All = pick.All};
    for (const auto& t : s.store.Tallies(ctx, all)) {
      counts[t.Keeper] += t.Count;
      f.Total += t.Count;
    }
  }
  f.Off = a.Href({"keeper", ""});
  for (const auto& [id, name] : {std::pair<std::string, std::string>{"bar", "Бар"}, {"kitchen", "Кухня"}}) {
    std::int64_t n = counts[id];
    // The chosen keeper stays even at zero, so the page can show what it is narrowed to.
    if (id != chosen && n == 0) continue;
    f.Items.push_back({name, "", a.Href({"keeper", id}), n, id == chosen});
    if (id == chosen) {
      f.Value = name;
      f.Picked = true;
    }
  }
  // One keeper with nothing chosen leaves nothing to pick between, so there is no facet.
  if (f.Items.size() < 2 && !f.Picked) return std::nullopt;
  return f;
}

// Works on a finished facet: nine entries or more get a search box, and the typed words thin out
// the facet that is open.
void searched(Facet& f, const Address& a, const std::string& open, const std::string& find) {
  // Decided before the entries are thinned, so the box stays when the search leaves only two.
  f.Search = f.Items.size() > 8;
  if (!f.Search) return;
  // The form carries the whole address plus open, so the answer comes back with this same facet
  // open.
  f.Kept = fields(a.Href({"open", f.Key}));
  f.Open = open == f.Key;
  std::vector<std::string> words = Split(folded(find));
  if (!f.Open || words.empty()) return;
  f.Find = find;
  auto matches = [&](const Entry& e) {
    // Lead, name and family are joined, and the words may match in any order: "hazy ipa" finds an
    // entry with the lead "IPA - " and Hazy in its name.
    std::string text = folded(e.Lead + e.Name + " " + e.family);
    return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; });
  };
  // Collected in a pass of its own because a head stands before its children: it must stay when
  // one of them matches, even if its own text does not.
  std::set<std::string> kin;
  for (const auto& e : f.Items)
    if (e.level == "kin" && matches(e)) kin.insert(e.family);
  std::erase_if(f.Items, [&](const Entry& e) { return !(matches(e) || (e.level == "family" && kin.count(e.family))); });
}

}  // namespace tarn::stocklist
