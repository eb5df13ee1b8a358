// The register's pages through its links and the router: the device page and the office page
// «Кассы».
#include <regex>

#include "platform/pages/say.h"
#include "register/registertest.h"

namespace tarn::reg {

// nextName is declared by hand here; the parameters have to match those in office.cpp, or the test
// will not link.
std::string nextName(const std::vector<Machine>& tills);

namespace {

// ---- The device page ----

struct Device : Chain {
  std::string manager, accountant, managerPass, accountantPass;
  // Prepares a manager, who may tie devices, and an accountant, who may not. The two lambdas pass
  // the password and the right on to people, so the page gets real answers to both questions.
  Device() {
    managerPass = people.NewPassword(ctx, "Анна Кузнецова");
    people.AddPerson(ctx, "Вера Смирнова", "accountant");
    accountantPass = people.NewPassword(ctx, "Вера Смирнова");
    s.ScreenRoutes(
        mux, bar, [this](const db::Ctx& c, std::string_view n, std::string_view p) { return people.PasswordOwner(c, n, p); },
        [this](const db::Ctx& c, const std::string& person, const std::string& right) { return people.May(c, person, right); });
  }
  // The body of the page's form. The till is sent even when empty, as in the first step, where
  // only the password is given.
  std::string Tie(const std::string& kind, const std::string& name, const std::string& pass,
                  const std::string& till = "") {
    return Form({{"kind", kind}, {"name", name}, {"password", pass}, {"till", till}});
  }
};

// the permit the page carries after a right password
std::string permitOf(const std::string& page) {
  // Gives "" when the page has no permit, so a test that goes on to use the permit should check it
  // first.
  std::smatch m;
  if (!std::regex_search(page, m, std::regex("name=\"permit\" value=\"([A-Za-z0-9_-]+)\""))) return "";
  return m[1];
}

TEST_F(Device, FiveWrongPasswordsShutThePageForThatAddress) {
  Browser b{*this};
  // Four wrong tries are refused in the same words; the fifth, below, is the one that shuts the
  // page.
  for (int i = 1; i <= 4; ++i) {
    auto w = b.Send("POST", "/device/tie", Tie("till", "Анна Кузнецова", "wrong"));
    EXPECT_EQ(w.Code, 409);
    EXPECT_TRUE(Has(w.Body, "Имя или пароль не подходят.")) << i;
    EXPECT_TRUE(Has(w.Body, "value=\"Анна Кузнецова\""));  // the name stays, the password never
  }
  auto w = b.Send("POST", "/device/tie", Tie("till", "Анна Кузнецова", "wrong"));
  EXPECT_TRUE(Has(w.Body, "Пять неверных попыток: экран не принимает пароль минуту.")) << w.Body;
  // The password is right this time and is still refused: while the page is shut, a good password
  // does not open it.
  w = b.Send("POST", "/device/tie", Tie("till", "Анна Кузнецова", managerPass));
  EXPECT_EQ(w.Code, 409);
  // The seconds left depend on how fast the test runs, so any number is accepted.
  EXPECT_TRUE(std::regex_search(w.Body, std::regex("Экран не принимает пароль ещё \\d+ с\\.: было пять неверных попыток\\.")));
  // The same name and password work from another address at that very moment, so the count belongs
  // to the address and not to the person. The 200 is the next step of the form, not yet a tied
  // till.
  Browser other{*this, "192.168.1.31:50000"};
  EXPECT_EQ(other.Send("POST", "/device/tie", Tie("till", "Анна Кузнецова", managerPass)).Code, 200);

  // a right password gives back only its own try
  Browser third{*this, "192.168.1.32:50000"};
  // Three wrong, one right, two wrong: the last is the fifth wrong one and shuts the page. Had the
  // right password cleared the count, it would be only the second.
  for (int i = 0; i < 3; ++i) third.Send("POST", "/device/tie", Tie("bar", "Анна Кузнецова", "wrong"));
  third.Send("POST", "/device/tie", Tie("bar", "Анна Кузнецова", managerPass));
  third.Send("POST", "/device/tie", Tie("bar", "Анна Кузнецова", "wrong"));
  w = third.Send("POST", "/device/tie", Tie("bar", "Анна Кузнецова", "wrong"));
  EXPECT_TRUE(Has(w.Body, "Пять неверных попыток")) << w.Body;
}

TEST_F(Device, OnlyAPersonWhoMayChangeTheSettingsTiesADevice) {
  // The till is there so that its name could show up in the refusal; the loop checks that it does
  // not.
  Add("Касса 1");
  Browser b{*this};
  // Both paths are tried: a till, which has a choice to make after the password, and a screen,
  // which is tied at once.
  for (const std::string& kind : {"till", "kitchen"}) {
    auto w = b.Send("POST", "/device/tie", Tie(kind, "Вера Смирнова", accountantPass));
    EXPECT_EQ(w.Code, 409) << kind;
    EXPECT_TRUE(Has(w.Body, "Подключает тот, кому в офисе можно менять «Настройки»")) << w.Body;
    EXPECT_FALSE(Has(w.Body, "Касса 1"));
    EXPECT_TRUE(b.set.empty());
  }
  // One sum over both tables: zero means that neither a computer nor a screen was written down.
  EXPECT_EQ(One("select (select count(*) from register.computers) + (select count(*) from register.screens)"), "0");
}

TEST_F(Device, TheTillsAreShownOnlyAfterThePassword) {
  std::string till = Add("Касса у стойки");
  Add("Касса в зале");
  // This till gets a computer before the page is opened, so it must be missing from the choice
  // later.
  TieKey(Add("Занятая"));
  Browser b{*this};
  // Before the password the page may show neither the names of the tills nor the field to choose
  // one.
  auto w = b.Send("GET", "/device?kind=till");
  EXPECT_EQ(w.Code, 200);
  EXPECT_FALSE(Has(w.Body, "Касса у стойки"));
  EXPECT_FALSE(Has(w.Body, "name=\"till\""));
  EXPECT_TRUE(Has(w.Body, "name=\"password\""));

  // The name is typed in small letters with a space at the end and is still taken.
  w = b.Send("POST", "/device/tie", Tie("till", "анна кузнецова ", managerPass));
  EXPECT_EQ(w.Code, 200);
  // The permit stands for the password in the second step, which is why the page no longer asks
  // for one.
  std::string permit = permitOf(w.Body);
  ASSERT_FALSE(permit.empty()) << w.Body;
  EXPECT_TRUE(Has(w.Body, "<option value=\"" + till + "\">Касса у стойки</option>"));
  EXPECT_FALSE(Has(w.Body, "Занятая"));  // a till with a computer is no choice
  EXPECT_FALSE(Has(w.Body, "name=\"password\""));
  EXPECT_TRUE(b.set.empty());

  // the permit is of this address; nothing chosen is asked again
  Browser other{*this, "192.168.1.31:50000"};
  // A permit shown from another address is refused in the same words as one that is too old.
  w = other.Send("POST", "/device/tie", Form({{"kind", "till"}, {"permit", permit}, {"till", till}}));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w.Body, "Пароль набран больше пяти минут назад: наберите его ещё раз."));
  // Choosing nothing is refused too, but the page hands back the same permit, so the password need
  // not be typed again.
  w = b.Send("POST", "/device/tie", Form({{"kind", "till"}, {"permit", permit}, {"till", ""}}));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w.Body, "Выберите кассу из списка."));
  EXPECT_EQ(permitOf(w.Body), permit);

  // A screen key that no screen has is put into the jar first, so that tying the till has a cookie
  // to clear; Max-Age=0 below shows that it does.
  b.jar["kitchen_screen"] = "a-screen-key-that-is-gone";
  w = b.Send("POST", "/device/tie", Form({{"kind", "till"}, {"permit", permit}, {"till", till}}));
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(w.Head.Get("Location"), "/enter");
  // The table holds the print of the key, while the browser keeps the key itself, so the cookie is
  // put through KeyPrint before the two are compared.
  EXPECT_EQ(One("select key_print from register.computers where machine_id = $1::uuid", {till}),
            door::KeyPrint(b.jar["computer"]));
  EXPECT_TRUE(Has(b.Cookie("kitchen_screen"), "Max-Age=0"));
  // a permit ties once
  w = other.Send("POST", "/device/tie", Form({{"kind", "till"}, {"permit", permit}, {"till", till}}));
  EXPECT_EQ(w.Code, 409);

  // a refusal draws the tills as they are now, the permit kept
  Browser late{*this, "192.168.1.33:50000"};
  // This browser gets its own permit when the till is already taken, then asks for that very till
  // by its id.
  permit = permitOf(late.Send("POST", "/device/tie", Tie("till", "Анна Кузнецова", managerPass)).Body);
  w = late.Send("POST", "/device/tie", Form({{"kind", "till"}, {"permit", permit}, {"till", till}}));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w.Body, "У «Касса у стойки» уже есть компьютер: отвяжите его в офисе, в «Кассах».")) << w.Body;
  EXPECT_FALSE(Has(w.Body, "<option value=\"" + till));
  EXPECT_EQ(permitOf(w.Body), permit);
}

// One tablet goes through three roles in turn, kitchen, bar and till, and each step starts from
// what the one before left behind.
TEST_F(Device, ScreensAndTills) {
  Browser tablet{*this};
  // A screen has nothing to choose, so the right password ties it at once and the answer leads
  // straight to its page.
  auto w = tablet.Send("POST", "/device/tie", Tie("kitchen", "Анна Кузнецова", managerPass));
  EXPECT_EQ(w.Head.Get("Location"), "/kitchen");
  EXPECT_EQ(tablet.Send("GET", "/kitchen").Code, 200);
  // the kitchen tablet becomes the bar screen: one screen is left, the bar's
  w = tablet.Send("POST", "/device/tie", Tie("bar", "Анна Кузнецова", managerPass));
  EXPECT_EQ(w.Head.Get("Location"), "/bar");
  // Had the kitchen row stayed, the joined text would hold two places; "bar" alone shows that the
  // screen was replaced.
  EXPECT_EQ(One("select string_agg(place, ',') from register.screens"), "bar");
  w = tablet.Send("GET", "/device");
  EXPECT_TRUE(Has(w.Body, "Вернуться к экрану бара"));

  // then a till: the screen is forgotten and its cookie cleared
  std::string till = Add("Касса 1");
  // A till takes two steps: the password gives the permit, and the permit with the chosen till
  // makes the tie.
  std::string permit = permitOf(tablet.Send("POST", "/device/tie", Tie("till", "Анна Кузнецова", managerPass)).Body);
  w = tablet.Send("POST", "/device/tie", Form({{"kind", "till"}, {"permit", permit}, {"till", till}}));
  EXPECT_EQ(w.Head.Get("Location"), "/enter");
  // Both sides have to forget the screen: the row in the table here, and the cookie in the browser
  // on the next line.
  EXPECT_EQ(One("select count(*)::text from register.screens"), "0");
  EXPECT_FALSE(tablet.jar.count("kitchen_screen"));
  // a till already: no choice, the press goes to the door
  w = tablet.Send("GET", "/device?kind=till");
  EXPECT_FALSE(Has(w.Body, "Дальше: выбрать кассу"));
  // The computer has its till already, so the press leads to the door, and the count below stays
  // at 1: no second row is made.
  w = tablet.Send("POST", "/device/tie", Tie("till", "Анна Кузнецова", managerPass));
  EXPECT_EQ(w.Head.Get("Location"), "/enter");
  EXPECT_EQ(One("select count(*)::text from register.computers"), "1");

  // a screen disconnected in the office says so
  Browser gone{*this};
  // The key matches no screen in the database, and the page takes that as a screen which was
  // disconnected.
  gone.jar["kitchen_screen"] = "a-key-of-a-screen-disconnected";
  EXPECT_TRUE(Has(gone.Send("GET", "/device").Body, "Этот экран отключили в офисе, в «Кассах»."));
  // a kind word of none of the three: no kind, no form
  w = gone.Send("GET", "/device?kind=printer");
  EXPECT_FALSE(Has(w.Body, "<form"));
  EXPECT_FALSE(Has(w.Body, "aria-current"));
}

TEST_F(Device, OnAServerTheFirstComputerBringsTheFirstTill) {
  // Both are set after the routes were made in the constructor, so the test relies on the handlers
  // reading them at each request.
  s.Hosted = true;
  s.Address = "https://bar.example.ru";
  Browser b{*this};
  auto w = b.Send("POST", "/device/tie", Tie("till", "Анна Кузнецова", managerPass));
  // No till was added, so the page offers one that does not exist yet, under the word "first" in
  // place of an id.
  EXPECT_TRUE(Has(w.Body, "<option value=\"first\">Касса 1</option>")) << w.Body;
  w = b.Send("POST", "/device/tie", Form({{"kind", "till"}, {"permit", permitOf(w.Body)}, {"till", "first"}}));
  EXPECT_EQ(w.Head.Get("Location"), "/enter");
  // The join finds a row only if the till was made and the computer was tied to it, so one query
  // checks both.
  EXPECT_EQ(One("select m.name from register.computers c join register.machines m on m.id = c.machine_id"), "Касса 1");
  EXPECT_TRUE(Has(b.Cookie("computer"), "; Secure"));
}

// ---- The office page ----

struct Office : Routed {
  // No sales are passed: these tests do without the functions that tell of bills and takings.
  Office() { s.OfficeRoutes(mux, bar); }
};

TEST_F(Office, ARefusedSaveKeepsWhatWasTypedInItsRow) {
  std::string till = Add("Касса 1");
  // The second till holds serial 555, so saving the first with the same number has to be refused.
  Add("Бар", "555");
  auto w = Send("POST", "/office/settings/machines/" + till + "/save", Form({{"name", "Касса первая"}, {"serial", "555"}}));
  EXPECT_EQ(w.Code, 303);
  auto [said, to] = Follow(w);
  EXPECT_EQ(said, "Заводской номер 555 уже у «Бар».");
  // These are the parts pressed puts into the address: the row, the field at fault and the sign
  // that typed text came along.
  EXPECT_TRUE(Has(to, "at=" + till) && Has(to, "field=serial") && Has(to, "typed=1")) << to;
  w = Send("GET", to);
  EXPECT_EQ(w.Code, 200);
  std::smatch row;
  // The input is found by its form attribute, which holds the till's id. The other till has 555 in
  // its row too, so a search for the value alone would prove nothing.
  ASSERT_TRUE(std::regex_search(w.Body, row, std::regex("<input name=\"serial\" form=\"save-" + till + "\"[^>]*>")));
  EXPECT_TRUE(Has(row.str(), "value=\"555\"") && Has(row.str(), "aria-invalid=\"true\"") && Has(row.str(), "autofocus"))
      << row.str();
  EXPECT_TRUE(Has(w.Body, "value=\"Касса первая\""));

  // The spaces around the name are gone from the answer, and an empty serial is accepted.
  w = Send("POST", "/office/settings/machines/" + till + "/save", Form({{"name", " Касса первая "}, {"serial", ""}}));
  EXPECT_EQ(Follow(w).first, "Сохранена касса «Касса первая».");
}

TEST_F(Office, AddingUntyingAndDisconnectingAnswerInWords) {
  std::string first = Add("Касса 1");
  Add("Бар");
  // Removed first, so that adding the same name below brings the old till back; its id in first
  // stays good for the presses that follow.
  s.RemoveMachine(ctx, first);
  auto w = Send("POST", "/office/settings/machines", Form({{"name", " Касса 1"}, {"serial", ""}}));
  EXPECT_EQ(Follow(w).first, "Касса «Касса 1» вернулась: её смены идут дальше со своими номерами.");
  // A serial with a letter is refused. Adding has no id in its path, so the row to return to is
  // "new".
  w = Send("POST", "/office/settings/machines", Form({{"name", "Зал"}, {"serial", "x1"}}));
  std::string to = w.Head.Get("Location");
  EXPECT_TRUE(Has(to, "at=new") && Has(to, "field=serial")) << to;
  w = Send("GET", to);
  EXPECT_TRUE(Has(w.Body, "Не добавлено")) << "the adding press's heading";
  EXPECT_TRUE(Has(w.Body, "Заводской номер пишут цифрами, например 00109523007581."));
  EXPECT_TRUE(Has(w.Body, "value=\"x1\""));

  TieKey(first);
  // The second round finds no computer left to untie and must answer in the same words.
  for (int i = 0; i < 2; ++i) {
    w = Send("POST", "/office/settings/machines/" + first + "/untie", Form({{"name", "Касса 1"}}));
    EXPECT_EQ(Follow(w).first, "Компьютер отвязан от «Касса 1»: при следующем нажатии он спросит, какая это касса.");
  }
  door::BrowserKey k = door::NewKey();
  // The screen is tied straight through the database function, without the device page; only the
  // print of the key is needed, as no browser follows.
  Run("select register.tie_screen($1::uuid, $2, 'kitchen', '')", {bar, k.Print});
  std::string screen = One("select id::text from register.screens");
  w = Send("POST", "/office/settings/machines/screens/" + screen + "/disconnect");
  EXPECT_EQ(Follow(w).first,
            "Экран кухни отключён: заказов на нём больше нет, работать он снова будет после подключения паролем офиса.");
  // The same press once more: DisconnectScreen now gives an empty word, and the page says so
  // instead of reporting an error.
  w = Send("POST", "/office/settings/machines/screens/" + screen + "/disconnect");
  EXPECT_EQ(Follow(w).first, "Этот экран уже отключён.");
  w = Send("POST", "/office/settings/machines/" + first + "/remove", Form({{"name", "Касса 1"}}));
  EXPECT_EQ(Follow(w).first, "Касса «Касса 1» убрана: её смены остались в «Сменах».");
  // "nonsense" is not a uuid, so pressed answers 404 before RemoveMachine is called.
  EXPECT_EQ(Send("POST", "/office/settings/machines/nonsense/remove").Code, 404);
}

TEST(NextName, TheFirstFreeTillNumber) {
  // Only the name is filled in, since nextName reads nothing else of a till.
  auto named = [](std::initializer_list<std::string> names) {
    std::vector<Machine> out;
    for (const auto& n : names) out.push_back(Machine{.Name = n});
    return out;
  };
  // With no tills the count plus one is 1.
  EXPECT_EQ(nextName({}), "Касса 1");
  EXPECT_EQ(nextName(named({"Касса 1"})), "Касса 2");
  EXPECT_EQ(nextName(named({"Касса 1", "касса 2"})), "Касса 3");
  // Two tills start the search at 3; that number is taken, so it moves on to 4 and does not go
  // back to the free 2.
  EXPECT_EQ(nextName(named({"Касса 1", "Касса 3"})), "Касса 4");
  // Any till counts towards the start, whatever its name: two tills, so 3 is tried first and is
  // free.
  EXPECT_EQ(nextName(named({"Касса 1", "Бар"})), "Касса 3");
}

}  // namespace
}  // namespace tarn::reg
