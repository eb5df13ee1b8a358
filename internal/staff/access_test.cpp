// The rules of rights in memory: office targets, guarded fields, till presses, steps.
#include <gtest/gtest.h>

#include "staff/staff.h"

namespace tarn::staff {
namespace {

// Runs each target through need() and beside() and checks the right, the second section's right
// and the section's mark. Rows that look alike show the boundary: GET on
// "/office/menu/item/7?tab=prices" belongs to "prices", while a POST to it, or a GET one segment
// deeper, stays with "menu".
TEST(Need, OfficeTargets) {
  struct Case {
    const char* method;
    const char* target;
    const char* right;   // what the place needs
    const char* beside;  // what a second section needs
    const char* section; // the mark of the section the right belongs to
  } cases[] = {
      {"GET", "/office", "", "", ""},
      {"GET", "/office/", "", "", ""},
      {"POST", "/office", "", "", ""},
      {"GET", "/office/home", "", "", ""},
      {"GET", "/office/papers", "", "", ""},
      {"GET", "/office/payroll", "", "", ""},
      {"GET", "/office/menu/item/7", "menu.see", "", "menu"},
      {"GET", "/office/menu/item/7?tab=prices", "prices.see", "", "prices"},
      {"GET", "/office/menu/item/7/extras?tab=prices", "menu.see", "", "menu"},
      {"POST", "/office/menu/item/7?tab=prices", "menu.change", "", "menu"},  // a tab counts only for reading
      {"GET", "/office/stock/receipts/new", "stock.change", "", "stock"},
      {"GET", "/office/stock/receipts", "stock.see", "", "stock"},
      {"GET", "/office/stock/rests", "settings.see", "", "settings"},
      {"POST", "/office/shifts/5/close", "staff.change", "", "shifts"},
      {"GET", "/office/shifts/5", "shifts.see", "", "shifts"},
      {"POST", "/office/ledger/entries", "staff.change", "", "ledger"},
      {"GET", "/office/payroll?tab=payouts", "money.see", "payroll.see", "money"},
      {"GET", "/office/payroll?tab=pay", "payroll.see", "", "payroll"},
      {"POST", "/office/payroll/ahead", "money.change", "payroll.see", "money"},
      {"POST", "/office/payroll/bonus", "payroll.change", "", "payroll"},
      {"POST", "/office/payroll/2026-11/5", "money.change", "payroll.see", "money"},
      {"POST", "/office/guests/5/hand", "bonuses.hand", "guests.see", "hand"},
      {"GET", "/office/guests/badges/picture", "", "", ""},
      {"GET", "/office/guests/load", "bonuses.see", "guests.see", "loyalty"},
      {"GET", "/office/nowhere", "staff.change", "", ""},
      {"POST", "/office/nowhere", "staff.change", "", ""},
      {"GET", "/office/staff/5", "staff.see", "", "staff"},
      {"GET", "/office/staff/5/taxes", "taxes.see", "", "taxes"},
      {"POST", "/office/staff/5/account", "money.change", "", "money"},
      // only the files the office serves are open: a name ending a path opens nothing
      {"GET", "/office/staff/staff.css", "", "", ""},
      {"HEAD", "/office/paper/hints.js", "", "", ""},
      {"GET", "/office/stock/kit.css", "stock.see", "", "stock"},
      {"GET", "/office/money/x.js", "money.see", "", "money"},
      {"HEAD", "/office/nowhere/hints.js", "staff.change", "", ""},
      {"POST", "/office/staff/staff.css", "staff.change", "", "staff"},
      // a press under an open place is the manager's unless it is a named one
      {"POST", "/office/enter", "", "", ""},
      {"POST", "/office/exit", "", "", ""},
      {"POST", "/office/papers/close", "", "", ""},
      {"POST", "/office/home", "staff.change", "", ""},
      {"POST", "/office/pictures/5", "staff.change", "", ""},
      {"POST", "/office/settings/sale", "staff.change", "", ""},
      {"GET", "/office/home/new", "staff.change", "", ""},
      {"POST", "/office/stock/receipts/9/save#sale_price", "prices.change", "", "prices"},
      {"POST", "/office/stock/receipts/9/save#quantity", "stock.change", "", "stock"},
      {"POST", "/office/menu/item/7/extras#pay_12", "prices.change", "", "prices"},
      {"POST", "/office/menu/item/new#price", "prices.change", "", "prices"},
      {"GET", "/office/settings/sale", "", "", ""},
      {"GET", "/office/settings/halls", "settings.see", "", "settings"},
  };
  for (const auto& c : cases) {
    Need n = need(c.method, c.target);
    EXPECT_EQ(n.Right, c.right) << c.method << " " << c.target;
    EXPECT_EQ(beside(c.method, c.target).Right, c.beside) << c.method << " " << c.target;
    // Paths that no row covers must give the very object of unplaced(), hence the comparison of
    // pointers.
    if (std::string(c.target).find("nowhere") != std::string::npos && *c.right) {
      EXPECT_EQ(n.Of, &unplaced());
      EXPECT_EQ(n.Of->Name, "Этот экран");
    } else {
      // An empty mark fits both a Need without a section and unplaced(), so for a POST to
      // "/office/home" it is the right column that tells the two apart.
      EXPECT_EQ(n.Of ? n.Of->Mark : "", c.section) << c.method << " " << c.target;
    }
  }
}

// In the first case two rows of a receipt are paired by position: "1 200,50" with "1200.5" and
// "100,00" with "100", so nothing changed. In the second, 101 against 100 is enough to ask for the
// right. In the extras, "pay_3" looks for "paid_3", and a "paid_4" alone does not stand in for it.
TEST(Need, GuardedFieldsCompareSums) {
  auto form = [](std::vector<std::pair<std::string, std::string>> v) { return Form{true, std::move(v)}; };
  struct Case {
    const char* path;
    Form form;
    const char* right;
  } cases[] = {
      {"/office/stock/receipts/9/save",
       form({{"sale_price", "1 200,50"}, {"sale_was", "1200.5"}, {"sale_price", "100,00"}, {"sale_was", "100"}}), ""},
      {"/office/stock/receipts/9/save",
       form({{"sale_price", "1200.5"}, {"sale_was", "1200.5"}, {"sale_price", "101"}, {"sale_was", "100"}}),
       "prices.change"},
      {"/office/stock/receipts/9/save", form({{"sale_price", "0"}}), "prices.change"},  // empty and 0 differ
      {"/office/menu/item/new", form({{"price", ""}}), ""},
      {"/office/menu/item/new", form({{"price", "150"}}), "prices.change"},
      {"/office/menu/item/7/extras", form({{"pay_3", "50"}, {"paid_3", "50,00"}, {"pay_4", "\u221210"}, {"paid_4", "-10"}}),
       ""},
      {"/office/menu/item/7/extras", form({{"pay_3", "50"}, {"paid_4", "50"}}), "prices.change"},
      {"/office/stock/receipts/9/lines", form({{"sale_price", "5"}}), ""},  // not a guarded path
  };
  for (const auto& c : cases) {
    Need n = touched("POST", c.path, c.form);
    EXPECT_EQ(n.Right, c.right) << c.path;
    // `Of` is null when nothing was touched, so it is read only for rows that expect a right.
    if (*c.right) {
      EXPECT_EQ(n.Of->Name, "Цены и норма фудкоста");
    }
  }
  // The same form asks for "prices.change" when posted; on a GET nothing is saved, so no right is
  // needed.
  EXPECT_EQ(touched("GET", "/office/menu/item/new", form({{"price", "150"}})).Right, "");
}

// Spelling does not matter, value does: separators, both kinds of minus and zeros after the point
// are evened out, but "100" and "10" stay apart, and an empty field is not 0.
TEST(Need, Sums) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"1 200,50", "1200.5", true}, {"100", "100,00", true},        {"", "0", false},
      {"1\u00A0000", "1000", true}, {"\u22125,5", "-5.50", true},   {"100", "10", false},
      {"10.0", "10", true},          {"1000", "1", false},            {",50", ".5", true},
  };
  for (const auto& c : cases) EXPECT_EQ(sameSum(c.a, c.b), c.same) << c.a << " ~ " << c.b;
  EXPECT_EQ(bare("1 200,50"), "1200.5");
  EXPECT_EQ(bare("100"), "100");  // no point: zeros are the number's own
}

TEST(Need, Patterns) {
  // The segments are "", "office" and "menu", so the score is 3 however long the rest of the path
  // is.
  EXPECT_EQ(begins("/office/menu", "/office/menu/item/7", ""), 3);
  // Five segments and one point for the tab.
  EXPECT_EQ(begins("/office/menu/item/*?tab=prices", "/office/menu/item/7", "prices"), 6);
  EXPECT_EQ(begins("/office/menu/item/*?tab=prices", "/office/menu/item/7", "extras"), 0);
  EXPECT_EQ(begins("/office/menu/item/*?tab=prices", "/office/menu/item/7/x", "prices"), 0);
  // Compared by segment: a longer word with the same beginning is another path.
  EXPECT_EQ(begins("/office/menus", "/office/menu", ""), 0);
  EXPECT_TRUE(whole("/office/staff/*/pin", "/office/staff/5/pin"));
  EXPECT_FALSE(whole("/office/staff/*/pin", "/office/staff/5/pin/x"));
  // whole() passes no tab, so a pattern that wants one cannot match.
  EXPECT_FALSE(whole("/office/payroll?tab=pay", "/office/payroll"));
  EXPECT_EQ(matches("pay_*", "pay_12"), "12");
  // An empty string inside the optional is a match; the line below expects no value at all.
  EXPECT_EQ(matches("price", "price"), "");
  EXPECT_FALSE(matches("price", "prices"));
}

// Leaves `Network` and `Held` at their defaults; tests about the network set them afterwards.
Who WithRights(std::vector<std::string> rights) {
  Who w;
  w.PersonID = "00000000-0000-0000-0000-000000000001";
  w.Name = "Вера";
  w.Rights = std::move(rights);
  return w;
}

// The rights of all sections. "network.change" belongs to no section, so it is absent here, and
// the network tests add it by hand. Sections without a change right add one entry.
std::vector<std::string> Everything() {
  std::vector<std::string> all;
  for (const auto& s : sections()) {
    all.push_back(s.See);
    if (!s.Change.empty()) all.push_back(s.Change);
  }
  return all;
}

TEST(MayAt, PeopleAndTargets) {
  // Holds "payroll.see" beside the money rights because the payouts tab and
  // "/office/payroll/ahead" ask for both sections. "stock.change" is left out, so receipts open
  // for reading and their saving is refused.
  Who keeper = WithRights({"stock.see", "payroll.see", "money.see", "money.change"});
  struct Case {
    const char* method;
    const char* target;
    bool may;
  } cases[] = {
      {"GET", "/office/stock/receipts", true},
      {"POST", "/office/stock/receipts/9/save", false},
      {"GET", "/office/payroll?tab=payouts", true},
      {"POST", "/office/payroll/ahead", true},
      {"GET", "/office/menu", false},
      {"GET", "/office/home", true},
      {"GET", "/office/nowhere", false},
  };
  for (const auto& c : cases) EXPECT_EQ(keeper.MayAt(c.method, c.target), c.may) << c.method << " " << c.target;
  auto f = mayFor(keeper);
  // Asserted and not just expected: calling an empty function in the loop below would throw.
  ASSERT_TRUE(f);
  // The function must agree with MayAt on the same targets.
  for (const auto& c : cases) EXPECT_EQ(f(c.method, c.target), c.may) << c.target;
  // Four rights but three sections, since "money.change" opens nothing that "money.see" does not.
  EXPECT_EQ(shutFor(keeper).size(), sections().size() - 3);  // stock, payroll and money are open
  EXPECT_FALSE(Who{}.MayAt("GET", "/office/menu"));

  // who reads and writes every section has nothing locked
  Who manager = WithRights(Everything());
  // A std::function converts to false when it is empty, which here says that no link needs a
  // check.
  EXPECT_FALSE(mayFor(manager));
  EXPECT_TRUE(shutFor(manager).empty());
  // a network officer without the network right is always checked
  manager.Network = true;
  EXPECT_TRUE(mayFor(manager));
}

TEST(MayAt, NetworkShares) {
  // A page for making something counts as a press though it is opened by GET; the plain list in
  // the next line does not.
  EXPECT_TRUE(shared("GET", "/office/menu/item/new"));
  EXPECT_FALSE(shared("GET", "/office/menu"));
  EXPECT_FALSE(shared("POST", "/office/staff/00000000-0000-0000-0000-000000000001/pin"));
  // The one staff path that is shared, although the pattern for saving a single person would cover
  // it.
  EXPECT_TRUE(shared("POST", "/office/staff/rights/save"));
  EXPECT_TRUE(shared("POST", "/office/menu/item/7/save"));

  // Holds each section's rights, so the refusals below can come from the network check alone.
  Who officer = WithRights(Everything());
  officer.Network = true;
  // `Held` is not set, so a shared press is refused whatever it concerns.
  EXPECT_FALSE(officer.MayAt("POST", "/office/menu/item/7/save"));  // the network's own base
  EXPECT_TRUE(officer.MayAt("GET", "/office/menu/item/7"));
  // A pin is the bar's own matter and passes without the network right.
  EXPECT_TRUE(officer.MayAt("POST", "/office/staff/00000000-0000-0000-0000-000000000001/pin"));

  Who bar = officer;  // a bar's person in the network office
  // Stands in for the network's answer: a non-empty reason for item 7, an empty one for the rest.
  // The three checks that follow differ in the item or in the right.
  bar.Held = [](std::string_view, std::string_view target) {
    return std::string(target).find("/7/") != std::string::npos ? std::string("Стоит у баров: Север") : std::string();
  };
  EXPECT_FALSE(bar.MayAt("POST", "/office/menu/item/7/save"));
  // The reason for item 8 is empty, so the press passes although its path is shared.
  EXPECT_TRUE(bar.MayAt("POST", "/office/menu/item/8/save"));  // used only by their own bar
  // With this right unshared() returns before it asks `Held`, so the reason for item 7 no longer
  // counts.
  bar.Rights.push_back("network.change");
  EXPECT_TRUE(bar.MayAt("POST", "/office/menu/item/7/save"));
}

// Some presses depend on the form. Closing a shift asks for a right only when the form names
// another person's shift, so a missing "shift_id" asks for none. A cash move is "cash_in" for the
// kind "in" and "cash_out" for an unknown or missing kind. Steps within a write-off form, such as
// a search, ask for nothing, while a press with an item does. A pattern with no rule of its own
// falls to "staff.change", and an empty pattern needs no right.
TEST(RightOf, TillPresses) {
  Who w;
  // The shift that the forms of the first three cases are compared with.
  w.ShiftID = "own-shift";
  auto form = [](std::vector<std::pair<std::string, std::string>> v) { return Form{true, std::move(v)}; };
  struct Case {
    const char* pattern;
    Form form;
    const char* right;
  } cases[] = {
      {"POST /shift/staff/close", form({{"shift_id", "other-shift"}}), "others_shift"},
      {"POST /shift/staff/close", form({{"shift_id", "own-shift"}}), ""},
      {"POST /shift/staff/close", form({}), ""},
      {"POST /shift/move", form({{"kind", "in"}}), "cash_in"},
      {"POST /shift/move", form({{"kind", "out"}}), "cash_out"},
      {"POST /shift/move", form({{"kind", "x"}}), "cash_out"},
      {"POST /shift/move", form({}), "cash_out"},
      {"POST /writeoff", form({{"do", "find"}}), ""},
      {"POST /writeoff", form({{"q_to", ""}}), ""},
      {"POST /writeoff", form({{"kind_to", "x"}}), ""},
      {"POST /writeoff", form({{"item", "5"}}), "breakage"},
      {"POST /writeoff", Form{false, {}}, "breakage"},  // an unreadable form is a real press
      {"POST /preps", form({{"digit", "3"}}), ""},
      {"POST /preps", form({{"take_one", "1"}}), ""},
      {"POST /preps", form({{"item", "5"}}), "cooking"},
      {"POST /orders/{id}/pay", form({}), "sell"},
      {"POST /orders/{id}/refund", form({}), "refund"},
      {"POST /orders/{id}/payback", form({}), "refund"},
      {"POST /orders/{id}/bill/cancel", form({}), "precheck_cancel"},
      {"POST /orders/{id}/items/{item}/cancel", form({}), "sent_cancel"},
      {"POST /kitchen/{card}/ready", form({}), ""},
      {"POST /bar/{card}/pour", form({}), ""},
      {"POST /kitchen/spoils/write-off", form({}), "breakage"},
      {"POST /kitchen/stoplist/put", form({}), "stoplist"},
      {"POST /bookings/{id}/came", form({}), "sell"},
      {"POST /something/new", form({}), "staff.change"},
      {"", form({}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rightOf(c.pattern, c.form, w), c.right) << c.pattern;
}

// The expected order of the answers: "untied" comes first, even for a person on shift. A person
// without a shift gets "personal". With a shift it depends on the last argument: "till" when it is
// false, "work" when it is true.
TEST(RightOf, Steps) {
  Who none, working;
  working.ShiftID = "s";
  EXPECT_EQ(stepOf(working, true, true), "untied");
  EXPECT_EQ(stepOf(none, false, true), "personal");
  EXPECT_EQ(stepOf(working, false, false), "till");
  EXPECT_EQ(stepOf(working, false, true), "work");
}

TEST(Positions, Names) {
  EXPECT_EQ(positions().front().Code, "manager");
  EXPECT_EQ(roleName("chef"), "шеф-повар");
  // An unknown code comes back as it is, not as an empty name.
  EXPECT_EQ(roleName("captain"), "captain");
  Person p;
  p.Name = "Ёлка";
  // "Ё" takes two bytes in UTF-8, so the initial must be a whole character and not the first byte.
  EXPECT_EQ(p.Initial(), "Ё");
  p.Name = "";
  EXPECT_EQ(p.Initial(), "");
  p.Role = "waiter";
  // With an empty name the person is called by the role.
  EXPECT_EQ(p.Called(), "официант");
  // Adding a section to the table means changing this number too.
  EXPECT_EQ(sections().size(), 17u);
  EXPECT_EQ(sections().front().Home, "/office/menu");
}

}  // namespace
}  // namespace tarn::staff
