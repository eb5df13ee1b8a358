// Rights of positions, the saving of ticks and the words of refusals.
#include "platform/base/text.h"
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Rights = Bar;

// The expression is pasted into the query text, so only args may carry values. An empty array
// gives an empty vector.
std::vector<std::string> ArrayOf(Bar& b, const std::string& sql, const db::Args& args = {}) {
  db::Rows r = b.pool->Query(b.ctx, "array", "select unnest(" + sql + ")", args);
  std::vector<std::string> out;
  for (size_t i = 0; i < r.size(); ++i) out.push_back(r.Text(i, 0));
  return out;
}

// Checks that the SQL functions and rightsTable agree on the rights, their order and the link
// between seeing and changing.
TEST_F(Rights, OfPeopleAndPositions) {
  std::string boss = Add("Лев", "manager"), chef = Add("Шеф", "chef"), gone = Add("Ушёл", "manager");
  // Somebody who has left keeps the manager's position in the table, yet must hold no rights, just
  // like an id nobody has.
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {gone});
  auto all = ArrayOf(*this, "staff.rights_of($1::uuid)", {boss});
  // The manager holds as many rights as the table has rows, 45, and in the same order: menu.see
  // stands at index 13 in both.
  ASSERT_EQ(all.size(), 45u);
  EXPECT_EQ(all.front(), "sell");
  EXPECT_EQ(all[13], "menu.see");
  EXPECT_EQ(all.back(), "network.change");
  EXPECT_TRUE(ArrayOf(*this, "staff.rights_of($1::uuid)", {gone}).empty());
  EXPECT_TRUE(ArrayOf(*this, "staff.rights_of(gen_random_uuid())").empty());

  // the chef is ticked for menu.change: menu.see comes with it; prices.see alone gives no change
  EXPECT_TRUE(s.May(ctx, chef, "menu.see"));
  EXPECT_TRUE(s.May(ctx, chef, "menu.change"));
  EXPECT_TRUE(s.May(ctx, chef, "prices.see"));
  EXPECT_FALSE(s.May(ctx, chef, "prices.change"));
  EXPECT_FALSE(s.May(ctx, chef, "staff.see"));
  EXPECT_TRUE(s.May(ctx, chef, "kitchen"));
  // An unknown right is a failure, not a plain "no", so a misspelt code cannot pass for a refusal.
  // Its state differs from ZB001, which the saving of ticks uses for messages meant for people.
  Failed f = FailureOf([&] { s.May(ctx, chef, "menu.eat"); });
  EXPECT_NE(f.what.find("may menu.eat: "), std::string::npos) << f.what;
  EXPECT_EQ(f.message, "no such right: menu.eat");
  EXPECT_NE(f.state, "ZB001");

  auto table = s.rightsTable(ctx);
  ASSERT_EQ(table.size(), 45u);
  // The manager is missing from the roles although the position holds "sell": the rows list only
  // ticked positions.
  EXPECT_EQ(table[0].Roles, (std::vector<std::string>{"bar_manager", "bartender", "waiter"}));
  EXPECT_EQ(table[14].Code, "menu.change");
  EXPECT_EQ(table[14].Sees, "menu.see");
  EXPECT_EQ(table[13].Sees, "");
  EXPECT_TRUE(table[35].Roles.empty());  // staff.see: the manager's alone
}

// Follows the stamp through saves that change nothing, break a rule, come too late or remove
// everything.
TEST_F(Rights, SavingTicks) {
  // Sorted by position and right, so two readings can be compared as they are.
  auto pairs = [&] {
    return ArrayOf(*this, "(select coalesce(array_agg(role || ':' || right_code order by role, right_code), '{}') "
                          "from staff.grants)");
  };
  std::vector<std::string> shipped = pairs();
  std::string stamp = s.RightsStamp(ctx);

  // the same ticks pass even over an old stamp and leave no history
  s.SaveRights(ctx, "0123", shipped);
  EXPECT_EQ(One("select count(*) from staff.rights_changes"), "0");
  EXPECT_EQ(s.RightsStamp(ctx), stamp);

  // impossible pairs undo the whole save
  for (const char* bad : {"manager:sell", "bartender:staff.see", "bartender:staff.change", "bartender:fly",
                          "pilot:sell", "bartender"}) {
    // Each attempt adds one bad pair and also drops a good one. If the save were applied in part,
    // the dropped tick would be gone from pairs() and the last check would fail.
    auto sent = shipped;
    sent.push_back(bad);
    sent.erase(sent.begin());
    Failed f = FailureOf([&] { s.SaveRights(ctx, stamp, sent); });
    EXPECT_EQ(f.state, "ZB001") << bad;
    EXPECT_EQ(f.message, "Такой галочки в таблице нет: откройте «Права» заново.") << bad;
    EXPECT_EQ(pairs(), shipped) << bad;
  }

  // two managers open the page; the first saves, the second is stale unless it sends the same
  auto first = shipped;
  first.push_back("waiter:guests.see");
  // The name is sent with spaces around it and 210 letters long. The history row below must hold
  // it trimmed and cut to 200.
  s.SaveRightsBy(ctx, stamp, first, "  " + std::string(210, 'x') + " ");
  Failed f = FailureOf([&] { s.SaveRights(ctx, stamp, shipped); });
  EXPECT_EQ(f.detail, "stale");
  // The stamp is old by now, but the ticks equal the stored ones, so this passes and the history
  // stays at one row.
  s.SaveRights(ctx, stamp, first);
  EXPECT_EQ(One("select count(*) from staff.rights_changes"), "1");
  EXPECT_EQ(One("select changed_by = repeat('x', 200) and added = '{waiter:guests.see}' and removed = '{}' "
                "from staff.rights_changes"),
            "t");

  // an empty list removes every tick, all of them in one history row
  s.SaveRights(ctx, s.RightsStamp(ctx), {});
  // The removed count equals first.size(), as first was the set stored before this save.
  EXPECT_TRUE(pairs().empty());
  EXPECT_EQ(One("select cardinality(removed) from staff.rights_changes order by changed_at desc limit 1"),
            std::to_string(first.size()));
  EXPECT_EQ(s.RightsStamp(ctx), One("select md5('')"));
}

// Checks whole sentences, so a change to a position's name, the shipped ticks or the wording shows
// up here.
TEST_F(Rights, WhoEntersWhere) {
  Add("Мария", "manager");
  Add("Борис", "manager");
  // Мария was added first, yet Борис leads: the order is that of the people's list, not of adding.
  EXPECT_EQ(s.managers(ctx), (std::vector<std::string>{"Борис", "Мария"}));
  EXPECT_EQ(s.closedOffice(ctx),
            "В офис входят: управляющий, бар-менеджер, шеф-повар, бухгалтер. Если вам туда нужно — спросите "
            "управляющего: Борис, Мария.");
  EXPECT_EQ(s.kitchenWho(ctx),
            "На экран кухни входят: управляющий, шеф-повар, повар. Если вам сюда нужно — спросите управляющего: "
            "Борис, Мария.");
  EXPECT_EQ(s.rightName(ctx, "sell"), "Пробить");
  EXPECT_EQ(s.rightName(ctx, "refund"), "Возврат");
  EXPECT_EQ(s.rightName(ctx, "kitchen"), "Экран кухни");
  // A code with no row in the table comes back as it is.
  EXPECT_EQ(s.rightName(ctx, "fly"), "fly");
}

// allMay names people who have a PIN and hold every right asked.
TEST_F(Rights, WhoseDigitsWillDo) {
  WithPin("Мария", "manager", "1111");
  WithPin("Гоша", "waiter", "2222");
  WithPin("Дина", "bar_manager", "3333");
  // A manager holds every right, but without a PIN is in none of the lists below.
  Add("Без цифр", "manager");
  EXPECT_EQ(s.allMay(ctx, {"guests.see"}), "Дина, Мария");  // the "меняет" tick counts for "видит"
  EXPECT_EQ(s.allMay(ctx, {"sell"}), "Гоша, Дина, Мария");
  // Гоша may sell but not refund, so asking both rights drops him.
  EXPECT_EQ(s.allMay(ctx, {"sell", "refund"}), "Дина, Мария");
  EXPECT_EQ(s.allMay(ctx, {"staff.see"}), "Мария");
}

// Walks Refuse through missing rights, unknown pages, typed prices, query tabs and network
// offices. An empty result means the request may go on.
TEST_F(Rights, RefusalWords) {
  Add("Мария", "manager");
  Who keeper;
  keeper.Name = "Вера";
  keeper.Rights = {"stock.see"};
  // Saving a receipt asks for a change of stock, and the keeper only sees it: the refusal names
  // the section and sets Sees, unlike the unknown page below.
  auto r = s.Refuse(ctx, "POST", "/office/stock/receipts/9/save", "", {}, keeper);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->What, "Склад");
  EXPECT_TRUE(r->Sees);
  EXPECT_EQ(r->Gives, "управляющий: Мария");
  EXPECT_FALSE(s.Refuse(ctx, "GET", "/office/stock/receipts", "", {}, keeper));

  r = s.Refuse(ctx, "GET", "/office/nowhere", "", {}, keeper);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->What, "Этот экран");
  EXPECT_FALSE(r->Sees);

  // a changed sale price asks the prices right of one who may change stock
  keeper.Rights = {"stock.see", "stock.change"};
  // The first field marks the form as read. The price typed, 120, differs from the former 100, so
  // the right to change stock is not enough.
  Form typed{true, {{"sale_price", "120"}, {"sale_was", "100"}}};
  r = s.Refuse(ctx, "POST", "/office/stock/receipts/9/save", "", typed, keeper);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->What, "Цены и норма фудкоста");
  EXPECT_FALSE(r->Sees);
  // "100,00" and "100" are the same price written differently, so nothing has changed and the
  // prices right is not asked.
  typed.Values[0].second = "100,00";
  EXPECT_FALSE(s.Refuse(ctx, "POST", "/office/stock/receipts/9/save", "", typed, keeper));

  // money pages of payroll need payroll.see beside
  keeper.Rights = {"money.see"};
  // The query matters here: the payouts tab is what is asked for, and money.see alone does not
  // open it.
  r = s.Refuse(ctx, "GET", "/office/payroll", "tab=payouts", {}, keeper);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->What, "Зарплата");

  // a bar's person in a network office, changing what other bars hold
  Who bar;
  bar.Network = true;
  bar.Rights = {"menu.see", "menu.change"};
  bar.Givers = {"Глеб"};
  // Stands in for the lookup of other bars and gives the same reason whatever it is asked.
  bar.Held = [](std::string_view, std::string_view) { return std::string("Стоит у баров: Север"); };
  r = s.Refuse(ctx, "POST", "/office/menu/item/7/save", "", {}, bar);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->What, "Общее для сети");
  EXPECT_EQ(r->Why, "Стоит у баров: Север — правит тот, у кого право «Общее для сети».");
  EXPECT_EQ(r->Gives, "управляющий офиса сети: Мария");
  // Without menu.change the refusal is about the menu itself, before the network question arises.
  // Глеб was never added to the people, so his name can come only from Givers.
  bar.Rights = {"menu.see"};
  r = s.Refuse(ctx, "POST", "/office/menu/item/7/save", "", {}, bar);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->What, "Меню");
  EXPECT_EQ(r->Gives, "управляющий: Глеб");  // the givers of the network office
}

}  // namespace
}  // namespace tarn::staff
