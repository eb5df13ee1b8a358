// The bar's receipt printers, the slip routing and the office page «Принтеры», with the test
// slip printed to a fake network printer on 127.0.0.1.
#include <regex>

#include "platform/pages/say.h"
#include "platform/printer/printertest.h"
#include "register/registertest.h"

namespace tarn::reg {
namespace {

// Common ground for the tests here: adding a printer and getting its id, and turning a failure
// into text that can be compared.
struct Printers : Routed {
  std::string Added(const std::string& way, const std::string& address, const std::string& width = "80",
                    const std::string& name = "") {
    s.AddPrinter(ctx, bar, way, address, width, name);
    // AddPrinter returns no id, so the new row is found by way and address. The address is trimmed
    // first, as the stored one is, and an empty result means that the row was not found.
    for (const Printer& p : s.Printers(ctx, bar))
      if (p.Way == way && p.Address == trimmedOf(address)) return p.ID;
    return "";
  }
  static std::string trimmedOf(std::string a) {
    a.erase(0, a.find_first_not_of(' '));
    a.erase(a.find_last_not_of(' ') + 1);
    return a;
  }
  // The refusal of a failure: its text and the field it names.
  static std::pair<std::string, std::string> Refused(const std::function<void()>& f) {
    // A call that goes through gives two empty strings, so an empty message in a comparison means
    // success. For a failure outside the database the text is what() and the column is empty.
    try {
      f();
    } catch (const std::exception& e) {
      const db::Error* d = db::DbErrorOf(e);
      return {d ? d->Message : e.what(), d ? d->Column : ""};
    }
    return {"", ""};
  }
};

// The cases share one bar and run in order, so each accepted printer stays and can make a later
// one a duplicate.
TEST_F(Printers, WhatAPrinterMayBe) {
  struct Case {
    std::string way, address, width, name, message, column;
  };
  const std::string dot = "Адрес принтера пишут цифрами через точку, например 192.168.1.50, а порт — после двоеточия: "
                          "192.168.1.50:9100.";
  Added("network", "192.168.1.50", "80", "Кухня");
  // An empty message marks an accepted case. KITCHEN.local has to stand before kitchen.LOCAL,
  // which is refused because case is ignored. The address with :9100 passes beside the one without
  // a port, as they are compared as written.
  const std::vector<Case> cases = {
      {"usb", "192.168.1.60", "80", "", "Выберите, как подключён принтер: по сети или через Windows.", ""},
      {"network", "  ", "80", "", "Наберите адрес принтера в сети бара, например 192.168.1.50.", "address"},
      {"system", "", "80", "", "Выберите принтер из списка того, что видит главная касса.", "address"},
      {"network", std::string(201, '1'), "80", "", "Адрес принтера длиннее 200 знаков.", "address"},
      {"network", "192.168.1.60:910000", "80", "", dot, "address"},
      {"network", "kitchen_printer", "80", "", dot, "address"},
      {"network", "fe80::1", "80", "", dot, "address"},
      {"network", "192.168.1.60", "", "", "Выберите ленту принтера: 58 или 80 мм.", "width"},
      {"network", "192.168.1.60", "70", "", "Выберите ленту принтера: 58 или 80 мм.", "width"},
      {"network", "192.168.1.60", "80", std::string(61, 'x'), "Имя принтера длиннее 60 знаков.", "name"},
      {"network", " 192.168.1.50 ", "58", "", "Принтер «192.168.1.50» уже в списке.", "address"},
      {"network", "KITCHEN.local", "58", "", "", ""},
      {"network", "kitchen.LOCAL", "58", "", "Принтер «kitchen.LOCAL» уже в списке.", "address"},
      {"network", "192.168.1.50:9100", "80", "", "", ""},
      {"network", "bar-printer.lan:9101", "58", "", "", ""},
      {"system", "192.168.1.50", "80", "", "", ""},  // a Windows name may be the same text
  };
  for (const Case& c : cases) {
    auto [message, column] = Refused([&] { s.AddPrinter(ctx, bar, c.way, c.address, c.width, c.name); });
    EXPECT_EQ(message, c.message) << c.way << " " << c.address;
    EXPECT_EQ(column, c.column) << c.address;
  }
  // This fails in the cast to integer, before the rules are reached, so the text is PostgreSQL's
  // own and not one of the refusals above.
  EXPECT_EQ(Refused([&] { s.AddPrinter(ctx, bar, "network", "192.168.1.70", "восемьдесят", ""); }).first,
            "invalid input syntax for type integer: \"восемьдесят\"");
  // Five rows prove that the refused cases stored nothing: the first printer and the four accepted
  // ones. Their order is that of the database function, not of adding: KITCHEN.local was added
  // second and is listed fourth.
  std::vector<std::string> listed;
  for (const Printer& p : s.Printers(ctx, bar)) listed.push_back(p.Way + " " + p.Address + " " + p.Choice());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "network 192.168.1.50 Кухня — 192.168.1.50, по сети, 80 мм",
                        "network 192.168.1.50:9100 192.168.1.50:9100 — по сети, 80 мм",
                        "network bar-printer.lan:9101 bar-printer.lan:9101 — по сети, 58 мм",
                        "network KITCHEN.local KITCHEN.local — по сети, 58 мм",
                        "system 192.168.1.50 192.168.1.50 — Windows, 80 мм",
                    }));
}

TEST_F(Printers, SavingKeepsWindowsNamesAndRefusesStaleStamps) {
  std::string net = Added("network", "192.168.1.50", "80", "Кухня");
  std::string win = Added("system", "POS-58 Бар", "58");
  // Reads the list anew at each call, so the stamp it returns is the current one. A missing
  // printer comes back as an empty Printer, which fails the comparison that follows.
  auto one = [&](const std::string& id) {
    for (const Printer& p : s.Printers(ctx, bar))
      if (p.ID == id) return p;
    return Printer{};
  };
  // The stamp is made of the row's own values and not of a counter or a time, so it changes
  // exactly when address, width or name does.
  std::string drawn = one(net).Stamp;
  EXPECT_EQ(drawn, "printer:192.168.1.50|80|Кухня");
  // The address given for a Windows printer is ignored, since it is the name the system knows it
  // by; the name is trimmed and stored.
  s.SavePrinter(ctx, win, "something else", "80", " Бар ", one(win).Stamp);
  EXPECT_EQ(one(win).Address, "POS-58 Бар");
  EXPECT_EQ(one(win).Name, "Бар");

  s.SavePrinter(ctx, net, "192.168.1.50", "80", "Горячий цех", drawn);  // another window
  const std::string stale = "Карточку изменили — откройте заново.";
  // The stamp drawn before the other window's save is old by now, and the width differs from what
  // is stored, so the save is refused.
  EXPECT_EQ(Refused([&] { s.SavePrinter(ctx, net, "192.168.1.50", "58", "Кухня", drawn); }).first, stale);
  // The same old stamp passes when the values equal the stored ones: there is nothing to
  // overwrite.
  s.SavePrinter(ctx, net, "192.168.1.50", "80", "Горячий цех", drawn);  // what the other window saved
  // A fresh stamp lets the change through. The cleared name makes Title fall back to the address,
  // which is stored without its spaces.
  s.SavePrinter(ctx, net, " 192.168.1.51 ", "58", "", one(net).Stamp);
  EXPECT_EQ(one(net).Address, "192.168.1.51");
  EXPECT_EQ(one(net).Title(), "192.168.1.51");
  std::string removed = Added("network", "192.168.1.90");
  s.RemovePrinter(ctx, removed);
  s.RemovePrinter(ctx, removed);  // a second press finds it gone
  // Saving differs from removing: a second removal is silent, but a save to a removed printer has
  // to tell the user that the typed values went nowhere.
  EXPECT_EQ(Refused([&] { s.SavePrinter(ctx, removed, "192.168.1.90", "80", "", ""); }).first,
            "Принтер уже убрали: откройте «Принтеры» заново.");
}

TEST_F(Printers, TheRoutingOfSlips) {
  std::string kitchen = Added("network", "192.168.1.50", "80", "Кухня");
  std::string bars = Added("network", "192.168.1.51", "58");
  // With nothing routed the stamp is the bare prefix, which still counts as a stamp and is passed
  // to the first save below.
  Slips none = s.SlipsOf(ctx, bar);
  EXPECT_EQ(none.Stamp, "slips:");
  EXPECT_EQ(One("select register.slip_places($1::uuid)::text", {bar}), "{}");
  EXPECT_EQ(One("select register.prints_sorts($1::uuid)::text", {bar}), "false");
  EXPECT_FALSE(s.SlipPrinter(ctx, bar, "kitchen"));

  // One printer takes two places here, which the checks on the stamp, the device and the words
  // below all depend on.
  s.SaveSlips(ctx, bar, kitchen, bars, bars, none.Stamp);
  Slips set = s.SlipsOf(ctx, bar);
  EXPECT_EQ(set.Kitchen, kitchen);
  EXPECT_EQ(set.Bar, bars);
  EXPECT_EQ(set.Sorts, bars);
  // The places stand in alphabetical order whatever the order of the arguments, so equal routing
  // gives equal stamps.
  EXPECT_EQ(set.Stamp, "slips:bar=" + bars + ",kitchen=" + kitchen + ",sorts=" + bars);
  // Sort slips are not among these places, though they are routed by now; they have a question of
  // their own, prints_sorts.
  EXPECT_EQ(One("select register.slip_places($1::uuid)::text", {bar}), "{kitchen,bar}");
  EXPECT_EQ(s.SlipPrinter(ctx, bar, "sorts"), (printer::Device{"network", "192.168.1.51", 58}));
  std::vector<std::string> prints;
  for (const Printer& p : set.Printers) prints.push_back(p.Prints());
  EXPECT_EQ(prints, (std::vector<std::string>{"сервис-чек на кухню", "сервис-чек на бар, чеки на сорта"}));
  // The same words come from Printer::Prints and from SQL. The refusal to remove a printer is
  // worded in the database, so the two must not drift apart.
  EXPECT_EQ(One("select register.printer_prints($1::uuid)", {bars}), "сервис-чек на бар, чеки на сорта");

  // a routing page drawn before the save above is stale
  EXPECT_EQ(Refused([&] { s.SaveSlips(ctx, bar, bars, "", "", none.Stamp); }).first,
            "Карточку изменили — откройте заново.");
  // The refusal names what the printer still prints, so the user knows which choice to change
  // first.
  EXPECT_EQ(Refused([&] { s.RemovePrinter(ctx, bars); }).first,
            "Принтер «192.168.1.51» печатает сервис-чек на бар, чеки на сорта: сначала снимите галочку или выберите "
            "другой принтер в «Продажа» → «Кухня и бар».");
  // The two refusals above changed nothing, so the stamp read after the first save is still
  // current. Moving all three places to the kitchen printer frees the other one for removal.
  s.SaveSlips(ctx, bar, kitchen, kitchen, kitchen, set.Stamp);
  EXPECT_EQ(One("select register.printer_prints($1::uuid)", {kitchen}), "сервис-чек на кухню и на бар, чеки на сорта");
  s.RemovePrinter(ctx, bars);
  // A printer chosen on a page drawn before its removal is refused in words. The stamp is left
  // empty so that this check is reached and not the one for a stale page.
  EXPECT_EQ(Refused([&] { s.SaveSlips(ctx, bar, bars, "", "", ""); }).first,
            "Этот принтер уже убрали: откройте страницу заново и выберите другой.");
  // Empty ids clear all three places, and the empty stamp passes although the routing is no longer
  // what it was at the start.
  s.SaveSlips(ctx, bar, "", "", "", "");
  EXPECT_EQ(s.SlipsOf(ctx, bar).Stamp, "slips:");
  EXPECT_FALSE(s.HasScreen(ctx, bar, "kitchen"));
}

// A bar that printed its sort slips on the bar's printer before sort slips had a choice of their
// own keeps that printer for them.
TEST(PrinterMigration, SortSlipsFollowTheBarsPrinter) {
  // The test takes the schema apart, so it opens a database of its own and not the one the
  // fixtures work with.
  auto pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  db::Ctx ctx;
  // Puts the tables back to their state before the migration: no printer names, and kitchen and
  // bar as the only places. The slips are deleted before the constraint is narrowed, and one bar
  // printer is left for the migration to find.
  pool->Script(ctx, "back to the first",
               "alter table register.printers drop column name;"
               "delete from register.slips; alter table register.slips drop constraint slips_place_check;"
               "alter table register.slips add constraint slips_place_check check (place in ('kitchen', 'bar'));"
               "insert into register.printers (id, bar_id, way, address, width) values "
               "('00000000-0000-4000-8000-000000000001', '" + bar + "', 'network', '192.168.1.50', 80);"
               "insert into register.slips values ('" + bar + "', 'bar', '00000000-0000-4000-8000-000000000001');");
  // The file is found by the end of its name, so the test does not depend on the prefix in front
  // of it.
  for (const auto& f : Files().In("migrations", ".sql"))
    if (std::string(f.path).ends_with("_printer_names_and_sort_slips.sql")) pool->Script(ctx, "again", std::string(f.body));
  // The bar's own row is kept and the sort slips get the same printer, not a new one.
  EXPECT_EQ(pool->One(ctx, "sorts", "select string_agg(place || '=' || printer_id, ',' order by place) from register.slips"),
            "bar=00000000-0000-4000-8000-000000000001,sorts=00000000-0000-4000-8000-000000000001");
}

struct Page : Printers {
  // The routes ask for the name at each request through the fixture, so a test can change it after
  // the routes are set up.
  std::string named = "ООО «Пивной двор»";
  Page() {
    s.PrinterRoutes(mux, bar, [this](const db::Ctx&) { return named; });
  }
};

TEST_F(Page, AddingSavingAndRemovingAnswerInWords) {
  auto w = Send("POST", "/office/settings/printers",
                Form({{"way", "network"}, {"address", " 192.168.1.50 "}, {"width", "58"}, {"name", ""}}));
  // Follow gives the message shown after the redirect and the address it leads to. The address
  // carries more than the row, so the comparison below stops at the first "&".
  auto [said, to] = Follow(w);
  EXPECT_EQ(said, "Добавлен принтер «192.168.1.50». Проверьте его «Пробной печатью».");
  EXPECT_EQ(to.substr(0, to.find('&')), "/office/settings/printers?at=network");
  std::string id = s.Printers(ctx, bar)[0].ID;

  // The trailing x makes the port invalid. The answer is a redirect that carries the row, the
  // typed values and the refused field in its query.
  w = Send("POST", "/office/settings/printers", Form({{"way", "network"}, {"address", "192.168.1.50:9100x"}, {"width", "80"}, {"name", "Бар"}}));
  to = w.Head.Get("Location");
  EXPECT_TRUE(Has(to, "at=network") && Has(to, "typed=1") && Has(to, "field=address")) << to;
  w = Send("GET", to);
  // The refusal arrives with the page that the redirect leads to: its status is 409, and the
  // heading is the one registered for this route with pages::Words.
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w.Body, "Не добавлено"));
  std::smatch field;
  ASSERT_TRUE(std::regex_search(w.Body, field, std::regex("<input name=\"address\" value=\"192.168.1.50:9100x\"[^>]*>")))
      << w.Body;
  // The match points into w.Body, so it is read before w is assigned the next answer.
  EXPECT_TRUE(Has(field.str(), "aria-invalid=\"true\"") && Has(field.str(), "autofocus")) << field.str();

  // a refused save shows what was typed in its own row and marks the field
  w = Send("POST", "/office/settings/printers/" + id + "/save",
           Form({{"address", "192.168.1.50"}, {"width", "70"}, {"name", "Кухня"}, {"stamp", s.Printers(ctx, bar)[0].Stamp}}));
  // Width 70 is refused, and the return is to the row of this printer, not to the form for a new
  // one.
  to = w.Head.Get("Location");
  EXPECT_TRUE(Has(to, "at=" + id) && Has(to, "field=width")) << to;
  w = Send("GET", to);
  // The stored name is still empty, so this value can only have come from what was typed.
  EXPECT_TRUE(Has(w.Body, "value=\"Кухня\"")) << "the typed name";
  EXPECT_TRUE(std::regex_search(w.Body, std::regex("<select name=\"width\" form=\"save-" + id + "\"[^>]*aria-invalid=\"true\"")));
  // The refused save left the row as it was, and the stamp read now is current, so the corrected
  // form goes through.
  w = Send("POST", "/office/settings/printers/" + id + "/save",
           Form({{"address", "192.168.1.50"}, {"width", "80"}, {"name", "Кухня"}, {"stamp", s.Printers(ctx, bar)[0].Stamp}}));
  EXPECT_EQ(Follow(w).first, "Принтер сохранён.");

  // A routed printer cannot be removed: the page says so in advance, and the request itself is
  // refused as well, in case it comes from an older page.
  s.SaveSlips(ctx, bar, id, "", "", "");
  w = Send("GET", "/office/settings/printers");
  EXPECT_TRUE(Has(w.Body, "сначала снимите галочку в «Кухня и бар»"));
  EXPECT_TRUE(Has(w.Body, "сервис-чек на кухню"));
  w = Send("POST", "/office/settings/printers/" + id + "/remove", Form({{"title", "Кухня"}}));
  EXPECT_TRUE(Has(Follow(w).first, "печатает сервис-чек на кухню")) << Follow(w).first;
  s.SaveSlips(ctx, bar, "", "", "", "");
  w = Send("POST", "/office/settings/printers/" + id + "/remove", Form({{"title", "Кухня"}}));
  // The name in this message is the title sent by the form.
  EXPECT_EQ(Follow(w).first, "Принтер «Кухня» убран.");
  w = Send("GET", "/office/settings/printers");
  // Without printers the page explains both empty lists: the bar's own, and the one of Windows
  // printers on offer.
  EXPECT_TRUE(Has(w.Body, "Принтеров нет: сервис-чек не печатается, касса работает без него."));
  EXPECT_TRUE(Has(w.Body, "Windows главной кассы не видит принтеров"));
  // An id that is not a uuid is answered with 404 before the database is asked.
  EXPECT_EQ(Send("POST", "/office/settings/printers/nonsense/test").Code, 404);
}

// The test slip reaches the fake printer byte for byte in code page 866; a printer that does not
// answer is named with its words and the hint; a printer removed meanwhile is said so.
TEST_F(Page, TheTestSlip) {
  printer::test::FakePrinter fake;
  std::string id = Added("network", fake.Address(), "58", "Кухня");
  auto w = Send("POST", "/office/settings/printers/" + id + "/test");
  EXPECT_EQ(Follow(w).first, "Пробная печать ушла на «Кухня».");
  std::vector<printer::test::Printed> lines = printer::test::LinesOf(fake.Slips(1)[0]);
  std::vector<std::string> texts;
  // Look and bytes are joined into one string, so each comparison below checks the style and the
  // text of a line together.
  for (const auto& l : lines) texts.push_back(std::to_string(l.look) + ":" + l.bytes);
  // Title, gap, name, time, tape, rule, two alphabets on two lines each, digits and the closing
  // rule: 12 lines.
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts[0], "56: \x8f\xe0\xae\xa1\xad\xa0\xef \xaf\xa5\xe7\xa0\xe2\xec");  // " Пробная печать"
  EXPECT_EQ(texts[1], "0:");
  // Code page 866 has no angle quotes, so they are printed as plain ones. The text is 17
  // characters long, and (32 - 17) / 2 leaves 7 spaces before it.
  EXPECT_EQ(texts[2], "8:       \x8e\x8e\x8e \"\x8f\xa8\xa2\xad\xae\xa9 \xa4\xa2\xae\xe0\"");  // ООО "Пивной двор"
  // The handler takes the real clock, so the time is checked by its shape and not by its value.
  EXPECT_TRUE(std::regex_match(texts[3], std::regex("0:        \\d\\d\\.\\d\\d\\.20\\d\\d \\d\\d:\\d\\d"))) << texts[3];
  EXPECT_EQ(texts[4], "0:          \x8b\xa5\xad\xe2\xa0 58 \xac\xac");  // "Лента 58 мм"
  EXPECT_EQ(texts[5], "0:" + std::string(32, '-'));
  // The alphabet with its space is 34 characters against 32 columns, so it breaks at the space,
  // which is then not printed: 17 letters here and 16 on the next line.
  EXPECT_EQ(texts[6], "0:\x80\x81\x82\x83\x84\x85\xf0\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f");
  EXPECT_EQ(texts[7], "0:\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f");
  EXPECT_EQ(texts[8], "0:\xa0\xa1\xa2\xa3\xa4\xa5\xf1\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf");
  EXPECT_EQ(texts[9], "0:\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef");
  EXPECT_EQ(texts[10], "0:0123456789 \xfc %");
  EXPECT_EQ(texts[11], texts[5]);

  // a bar without a name gets no name line; an 80 mm tape holds each alphabet on one line
  named = "";
  // A copy is widened, while the stored printer stays at 58 mm. It keeps the address of the same
  // fake, so its slip is the second one there.
  Printer wide = *s.printerOf(ctx, bar, id);
  wide.Width = 80;
  s.TestPrint(wide, "", std::chrono::system_clock::now());
  lines = printer::test::LinesOf(fake.Slips(2)[1]);
  // Three lines fewer than before: no name, and each of the two alphabets fits on a single line of
  // 48 columns.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0].bytes, "     \x8f\xe0\xae\xa1\xad\xa0\xef \xaf\xa5\xe7\xa0\xe2\xec");
  EXPECT_EQ(lines[4].bytes, std::string(48, '-'));

  int port;
  {
    // The fake gives its port and is gone at the end of the block, so nothing should answer there
    // when the next printer is tried.
    printer::test::FakePrinter off;
    port = off.Port();
  }
  std::string dead = Added("network", "127.0.0.1:" + std::to_string(port), "80", "Бар");
  w = Send("POST", "/office/settings/printers/" + dead + "/test");
  // The message is put together from the printer's title, the words for the failure and the hint
  // for a network printer.
  EXPECT_EQ(Follow(w).first, "Принтер «Бар» не отвечает. Проверьте, что он включён и в сети бара, а адрес — тот, что на "
                             "его листке самопроверки.");
  s.RemovePrinter(ctx, dead);
  w = Send("POST", "/office/settings/printers/" + dead + "/test");
  auto [said, to] = Follow(w);
  EXPECT_EQ(said, "Принтер уже убрали: откройте «Принтеры» заново.");
  // The row no longer exists, so the way back must not name it.
  EXPECT_FALSE(Has(to, "at="));
}

// Windows printers come from the spooler: those already listed are not offered again.
TEST_F(Page, WindowsPrintersOnOffer) {
  printer::Spooler sp = printer::SystemSpooler();
  // Only the listing is replaced; the other calls stay those of the system spooler. The service
  // keeps a pointer to sp, so sp has to live through the requests below.
  sp.EnumPrinters = [](std::vector<std::u16string>& names) {
    names = {u"POS-80 Кухня", u"Microsoft Print to PDF"};
    return true;
  };
  s.spooler = &sp;
  Added("system", "POS-80 Кухня", "80");
  auto w = Send("GET", "/office/settings/printers");
  // Of the two names the spooler gives, the one already in the bar's list is left out and the
  // other is offered.
  EXPECT_TRUE(Has(w.Body, "<option>Microsoft Print to PDF</option>")) << w.Body;
  EXPECT_FALSE(Has(w.Body, "<option>POS-80 Кухня</option>"));
  std::string id = s.Printers(ctx, bar)[0].ID;
  w = Send("POST", "/office/settings/printers/" + id + "/test");
  // The listing was faked but the printing was not, so the system spooler does not find this
  // printer, and the hint speaks of Windows instead of the network.
  EXPECT_EQ(Follow(w).first, "Принтер «POS-80 Кухня» не найден в Windows. Проверьте, что он включён и Windows главной "
                             "кассы его видит.");
  // The page reads Away at each request, so setting it after the routes are made is enough to take
  // the Windows printers off the page.
  s.Away = true;
  EXPECT_FALSE(Has(Send("GET", "/office/settings/printers").Body, "Принтер Windows"));
}

}  // namespace
}  // namespace tarn::reg
