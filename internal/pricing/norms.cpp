// The food-cost norms and rounding steps, and their settings screen "Норма фудкоста".
#include <memory>

#include "platform/base/fail.h"
#include "platform/db/mark.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "pricing/pricing.h"

namespace tarn::pricing {

namespace {

// Serves both as the page's Back value and as the address a successful save returns to.
const char* const at = "/office/settings/food-cost";

// One row of the screen: the rule as typed or stored, and which of its cells a refusal marks.
struct normRow {
  std::string Category, Title, RoundTo, FoodCost;
  bool WrongStep = false, WrongNorm = false;
};
TARN_RECORD(normRow, Category, Title, RoundTo, FoodCost, WrongStep, WrongNorm);

// What a person types for a number, as the database reads it: no blanks, a point for the comma,
// a hyphen for the minus sign.
std::string cleaned(const std::string& typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size();) {
    // The no-break space takes two bytes in UTF-8 and the minus sign three, so they are compared
    // as byte runs before the single-byte cases. Near the end compare looks only at the bytes
    // left.
    if (typed.compare(i, 2, "\u00a0") == 0) {
      i += 2;
    } else if (typed.compare(i, 3, "\u2212") == 0) {
      out += '-', i += 3;
    } else if (typed[i] == ' ' || typed[i] == '\t') {
      ++i;
    } else {
      // Anything else passes unchanged, letters too, so the database is the one to refuse "abc".
      // "1 0,5" becomes "10.5" and "−1" becomes "-1".
      out += typed[i] == ',' ? '.' : typed[i];
      ++i;
    }
  }
  return out;
}

// `marked` is a cell name such as "own:food_cost", the form in which a refusal's detail arrives;
// an empty one marks no cell.
void drawNorms(http::Response& w, http::Request& r, const templates::Set& page, const std::vector<Rule>& rules,
               const std::string& marked) {
  std::vector<normRow> rows;
  for (const auto& x : rules)
    rows.push_back({x.Category, x.Title, x.RoundTo, x.FoodCost, marked == x.Category + ":round_to",
                    marked == x.Category + ":food_cost"});
  templates::Map data{{"Title", "Норма фудкоста"}, {"Section", "settings/sale"}, {"Back", at}, {"Rules", rows}};
  pages::Screen(w, r, page, "office", data);
}

}  // namespace

std::vector<Rule> Service::Rules(const db::Ctx& ctx) {
  try {
    db::Rows rows = pool.Query(ctx, "pricing rules",
                               "select category, title, platform.number(round_to), platform.number(food_cost_limit) "
                               "from pricing.rules()");
    std::vector<Rule> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3)});
    return out;
  } catch (...) {
    throw Error::Wrap("pricing rules");
  }
}

void Service::SaveRules(const db::Ctx& ctx, const std::vector<Rule>& rules) {
  // Three parallel arrays: the same index in each belongs to one rule, so they must be filled
  // together. Title is not sent. The numbers go as text, which lets the SQL function answer a
  // misspelt one with the name of its cell.
  std::vector<std::string> categories, steps, norms;
  for (const auto& x : rules) {
    categories.push_back(x.Category);
    steps.push_back(x.RoundTo);
    norms.push_back(x.FoodCost);
  }
  try {
    pool.One(ctx, "save food cost norms", "select pricing.save_rules($1::text[], $2::text[], $3::text[])::text",
             {db::ArrayLiteral(categories), db::ArrayLiteral(steps), db::ArrayLiteral(norms)});
  } catch (...) {
    throw Error::Wrap("save food cost norms");
  }
}

void Service::OfficeRoutes(http::Mux& mux) const {
  // Parsed once at registration and shared by both handlers, which keep it alive.
  auto page = std::make_shared<const templates::Set>(pages::OfficePage(Files(), "web/settings.html"));
  pages::Words({{"POST /office/settings/food-cost", "Не сохранено"}});
  // The handlers hold a copy because the Service they are registered from may be a temporary. The
  // copy still refers to the same pool, which must outlive the mux. The lambdas are mutable
  // because Rules and SaveRules are not const.
  Service s = *this;
  mux.Handle("GET /office/settings/food-cost/norms.css",
             http::AreaFile(Files(), "web/norms.css", "text/css; charset=utf-8"));

  mux.Handle("GET /office/settings/food-cost", [s, page](http::Response& w, http::Request& r) mutable {
    std::vector<Rule> rules;
    try {
      rules = s.Rules(r);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    drawNorms(w, r, *page, rules, "");
  });

  mux.Handle("POST /office/settings/food-cost", [s, page](http::Response& w, http::Request& r) mutable {
    std::vector<Rule> typed, clean;
    try {
      // The categories come from the database and not from the form, so fields for other
      // categories are ignored.
      std::vector<Rule> rules = s.Rules(r);
      http::Values& f = r.Form();
      for (const auto& x : rules) {
        Rule t{x.Category, x.Title, f.Get("round_to_" + x.Category), f.Get("food_cost_" + x.Category)};
        // `typed` keeps the person's own spelling for redrawing the form, and `clean` holds what
        // is saved.
        typed.push_back(t);
        clean.push_back({t.Category, t.Title, cleaned(t.RoundTo), cleaned(t.FoodCost)});
      }
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    try {
      // Saving has a try of its own: a failure here redraws the form with the typed texts, whereas
      // a failure above ends in the general failure page.
      s.SaveRules(r, clean);
    } catch (const std::exception& e) {
      // A failure that did not come from the database gives null here; the form is then drawn with
      // no cell marked.
      const db::Error* d = db::DbErrorOf(e);
      pages::Says(r, pages::Why(std::current_exception()));
      return drawNorms(w, r, *page, typed, d ? d->Detail : "");
    }
    pages::Did(w, r, at, "Нормы фудкоста сохранены: по ним бар красит цены и подсказывает цену по норме.");
  });
}

}  // namespace tarn::pricing
