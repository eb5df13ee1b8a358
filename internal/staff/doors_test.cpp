// Four digits at the senior window and the kitchen pad, and the kitchen's presses.
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Doors = Bar;
using namespace std::chrono_literals;

TEST_F(Doors, SeniorAllowsOnePress) {
  std::string boss = WithPin("Мария", "manager", "1111");
  WithPin("Гоша", "bartender", "2222");
  Allowance a = s.SeniorDigits(ctx, "1111", {"refund"}, "10.0.0.7");
  ASSERT_TRUE(a.Allowed) << a.Why;
  EXPECT_EQ(a.By.ID, boss);
  EXPECT_EQ(a.By.Name, "Мария");
  EXPECT_EQ(a.By.Rights.size(), 45u);

  a = s.SeniorDigits(ctx, "0000", {"refund"}, "10.0.0.7");
  EXPECT_FALSE(a.Allowed);
  EXPECT_EQ(a.Why, "Таких цифр нет. Наберите ещё раз.");

  // digits of somebody who lacks the right name the right, never the person, and the ones whose digits will do
  a = s.SeniorDigits(ctx, "2222", {"refund"}, "10.0.0.7");
  EXPECT_FALSE(a.Allowed);
  EXPECT_EQ(a.Why, "У этих цифр нет права «Возврат». Подойдут цифры: Мария.");
  a = s.SeniorDigits(ctx, "2222", {"sell", "others_shift"}, "10.0.0.7");
  EXPECT_EQ(a.Why, "У этих цифр нет права «Закрыть чужую личную смену». Подойдут цифры: Мария.");
}

// Digits of a person without the right count as a wrong try, as digits of nobody do; the
// till's entry pad of the same computer counts under the same key.
TEST_F(Doors, SeniorWrongTriesShutThePad) {
  WithPin("Мария", "manager", "1111");
  WithPin("Гоша", "bartender", "2222");
  for (const char* digits : {"2222", "0000", "2222"}) EXPECT_FALSE(s.SeniorDigits(ctx, digits, {"refund"}, "10.0.0.7").Allowed);
  ASSERT_TRUE(tries.Take("till 10.0.0.7").Allowed);  // the entry pad's own miss
  tries.Missed("till 10.0.0.7");
  Allowance a = s.SeniorDigits(ctx, "2222", {"refund"}, "10.0.0.7");
  EXPECT_EQ(a.Why, "Пять неверных попыток: касса не принимает цифры минуту.");
  now += 20s;
  a = s.SeniorDigits(ctx, "1111", {"refund"}, "10.0.0.7");  // right digits are not even looked at
  EXPECT_FALSE(a.Allowed);
  EXPECT_EQ(a.Why, "Касса не принимает цифры ещё 41 с.: было пять неверных попыток.");
  EXPECT_TRUE(s.SeniorDigits(ctx, "1111", {"refund"}, "10.0.0.8").Allowed);  // another computer
  now += 40s;
  EXPECT_TRUE(s.SeniorDigits(ctx, "1111", {"refund"}, "10.0.0.7").Allowed);
  // a right senior gives the try back: four more misses do not shut
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.SeniorDigits(ctx, "0000", {"refund"}, "10.0.0.7").Why, "Таких цифр нет. Наберите ещё раз.");
}

TEST_F(Doors, Kitchen) {
  std::string cook = WithPin("Кира", "cook", "3333");
  WithPin("Гоша", "waiter", "2222");
  Add("Мария", "manager");
  // right digits of a waiter: no entry, the try given back, the words of who enters
  KitchenTry k = s.KitchenDigits(ctx, "2222", "10.0.0.9");
  EXPECT_FALSE(k.Entered);
  EXPECT_EQ(k.Why, "На экран кухни входят: управляющий, шеф-повар, повар. Если вам сюда нужно — спросите управляющего: Мария.");
  k = s.KitchenDigits(ctx, "3333", "10.0.0.9");
  ASSERT_TRUE(k.Entered) << k.Why;
  auto w = s.Cook(ctx, k.Key, false);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->PersonID, cook);
  EXPECT_EQ(w->Quiet, 60);
  EXPECT_EQ(w->ShiftID, "");

  // the kitchen finds the person's shift at every press: one closed at a till reads as none
  std::string shift = s.OpenShift(ctx, cook);
  EXPECT_EQ(s.Cook(ctx, k.Key, true)->ShiftID, shift);
  s.CloseShift(ctx, shift, cook, "");
  w = s.Cook(ctx, k.Key, true);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->ShiftID, "");
  EXPECT_EQ(w->Since, "");

  // a position that loses the right is out at the next press
  Run("delete from staff.grants where role = 'cook' and right_code = 'kitchen'");
  EXPECT_FALSE(s.Cook(ctx, k.Key, false));
  EXPECT_EQ(FailureOf([&] { s.Enter(ctx, cook, "kitchen", false); }).message,
            "На экран кухни входят те, кому в «Правах» отмечен «Экран кухни».");

  // five wrong tries shut the pad; right digits inside that minute are not looked up
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.KitchenDigits(ctx, "0000", "10.0.0.9").Why, "Таких цифр нет. Наберите свои ещё раз.");
  EXPECT_EQ(s.KitchenDigits(ctx, "0000", "10.0.0.9").Why, "Пять неверных попыток: кухня не принимает цифры минуту.");
  now += 30s;
  EXPECT_EQ(s.KitchenDigits(ctx, "3333", "10.0.0.9").Why, "Кухня не принимает цифры ещё 31 с.: было пять неверных попыток.");
}

TEST_F(Doors, KitchenPresses) {
  WithPin("Кира", "cook", "3333");
  WithPin("Шеф", "chef", "4444");
  Who waiter;
  waiter.Rights = {"sell"};
  EXPECT_EQ(s.CookRefusal(ctx, "POST /kitchen/stoplist/put", waiter),
            "Нет права «Стоп-лист». Могут: Кира, Шеф — пусть войдут своими цифрами.");
  EXPECT_EQ(s.CookRefusal(ctx, "POST /kitchen/{card}/ready", waiter), "");
  Who cook;
  cook.Rights = {"stoplist", "kitchen"};
  EXPECT_EQ(s.CookRefusal(ctx, "POST /kitchen/stoplist/remove", cook), "");
  EXPECT_EQ(s.CookRefusal(ctx, "POST /kitchen/new-thing", cook),
            "Нет права «Люди и права». Его ставят в офисе: «Люди» → «Права».");
}

}  // namespace
}  // namespace tarn::staff
