// Prepares a database for the browser test of the doors: a fresh migrated database, a first
// office password made by the program itself and an accountant with a password of her own.
// Prints "url <address>", "name <name>", "password <password>", "accountant <name>",
// "accountant_password <password>", "bartender <name>" and "pin <digits>" (a bartender with her
// own digits and no personal shift yet), then "page <name> <file>" for each till door screen whose
// look the test checks, and "ready"; one a line. It then keeps the database and the files until
// its standard input closes.
//
// The till door screens are drawn by the real gate and routes in process, on a computer that the
// fixture says is tied to a till: the PIN pad, the pad with two digits, the two shift steps, the
// senior window, and the untied door with two free tills.
#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cmd/tarn/app.h"
#include "cmd/tarn/wire.h"
#include "cmd/tarn/browser/first_password.h"
#include "platform/base/fail.h"
#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "staff/door.h"
#include "staff/staff.h"

namespace {

using namespace tarn;

const std::string kName = "Анна Кузнецова";
const std::string kAccountant = "Вера Смирнова";
const std::string kBartender = "Ольга Петрова", kPin = "3690";

// The till door screens, each written into `dir` and named on standard output.
void tillScreens(const std::string& url, const std::filesystem::path& dir) {
  auto pool = db::Pool::Open(url);
  db::Ctx ctx;
  door::Tries tries;
  staff::Service people{*pool, tries};
  std::string anna = people.PasswordPrint(ctx, kName).first;
  if (people.SetPin(ctx, anna, "1470", "fixture") != "") throw Error("digits for " + kName);
  std::string gosha = people.AddPerson(ctx, "Георгий Смирнов", "bartender");
  if (people.SetPin(ctx, gosha, "2580", "fixture") != "") throw Error("digits for the bartender");
  people.OpenShift(ctx, anna);

  staff::TillState till;
  till.Name = "Касса у стойки";
  till.Said = "закрыта";
  till.Left = "3 500,00";
  till.Stopped = "Сидр грушевый, Стаут";
  staff::Doors d;
  d.till = [&till](http::Request&) { return till; };
  d.tie = [](http::Response&, http::Request&, const std::string&) { return std::string("Касса у стойки"); };
  d.words = [](http::Request&) { return std::string("Возврат по счёту 12: 450,00 ₽"); };
  d.open = {"/static/", "/kit/", "/leave.js", "/place.js", "/door.css", "/drawer.css"};
  http::Mux mux;
  app::OwnRoutes(mux);
  app::FrameRoutes(mux);
  d.pattern = [&mux](const http::Request& r) { return mux.Lookup(r); };
  staff::TillRoutes(people, d, mux);
  mux.Handle("POST /orders/{id}/refund", [](http::Response& w, http::Request&) { http::Plain(w, 200, "refunded"); });
  // as in the program, the pages' links to the shelf carry the files' marks
  http::Handler gate = http::Chain({http::Kept(), [&](http::Handler next) { return staff::Door(people, d, std::move(next)); }},
                                   [&mux](http::Response& w, http::Request& r) { mux(w, r); });

  auto keep = [&](const std::string& name, const http::Recorder& w) {
    if (w.Body.find("<!doctype html>") == std::string::npos) throw Error(name + ": not a page: " + w.Body);
    std::filesystem::path file = dir / (name + ".html");
    std::ofstream(file) << w.Body;
    std::cout << "page " << name << " " << file.string() << "\n";
  };

  // one request of a browser that holds the cookie
  auto send = [&gate](const std::string& method, const std::string& target, const std::string& body,
                      const std::string& cookie) {
    http::Request r = http::Request::Make(method, target, body);
    r.RemoteAddr = "192.0.2.1:1234";
    if (!body.empty()) r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    if (!cookie.empty()) r.Header.Set("Cookie", cookie);
    http::Recorder w;
    gate(w, r);
    return w;
  };
  keep("pad", send("GET", "/enter", "", ""));
  keep("pad-typed", send("POST", "/enter", "digit=5", "pad=2"));
  keep("pad-wrong", send("POST", "/enter", "pin=9999", ""));
  std::string entered = "till=" + people.Enter(ctx, gosha, "till", true);
  keep("personal", send("GET", "/enter", "", entered));
  people.OpenShift(ctx, gosha);
  entered = "till=" + people.Enter(ctx, gosha, "till", true);
  keep("till", send("GET", "/enter", "", entered));
  till.Open = true;
  till.Said = "открыта";
  keep("senior", send("POST", "/orders/0b6f3c1e-0000-4000-8000-000000000012/refund", "amount=450", entered));

  till = staff::TillState{};
  till.Untied = true;
  till.Tills = {{"00000000-0000-4000-8000-000000000001", "Касса у стойки"},
                {"00000000-0000-4000-8000-000000000002", "Касса в зале"}};
  keep("untied", send("GET", "/enter", "", ""));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: door_fixture <tarn program>\n";
    return 2;
  }
  std::filesystem::path dir;
  try {
    std::string url = dbtest::MigratedDatabase(app::Areas());
    std::string pass = fixture::FirstPassword(argv[1], url, kName);
    std::string counted;
    {
      auto pool = db::Pool::Open(url);
      door::Tries tries;
      staff::Service people{*pool, tries};
      db::Ctx ctx;
      people.AddPerson(ctx, kAccountant, "accountant");
      counted = people.NewPassword(ctx, kAccountant);
      if (people.SetPin(ctx, people.AddPerson(ctx, kBartender, "bartender"), kPin, "fixture") != "")
        throw Error("digits for " + kBartender);
    }
    std::cout << "url " << url << "\nname " << kName << "\npassword " << pass << "\naccountant " << kAccountant
              << "\naccountant_password " << counted << "\nbartender " << kBartender << "\npin " << kPin << std::endl;
    std::string made = (std::filesystem::temp_directory_path() / "tarn-doors-XXXXXX").string();
    if (!mkdtemp(made.data())) throw Error("a folder for the door pages");
    dir = made;
    tillScreens(url, dir);
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } catch (const std::exception& e) {
    std::cerr << "door_fixture: " << e.what() << "\n";
    if (!dir.empty()) std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
