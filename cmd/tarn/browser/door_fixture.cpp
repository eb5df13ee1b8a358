// Prepares a database for the browser test of the doors: a fresh migrated database, a first
// office password made by the program itself and an accountant with a password of her own.
// Prints "url <address>", "name <name>", "password <password>", "accountant <name>" and
// "accountant_password <password>", one a line, then keeps the database until its standard
// input closes (the database goes with the fixture).
#include <array>
#include <stdio.h>

#include <iostream>
#include <string>

#include "cmd/tarn/app.h"
#include "platform/base/fail.h"
#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "staff/staff.h"

namespace {

const std::string kName = "Анна Кузнецова";
const std::string kAccountant = "Вера Смирнова";
const std::string kMark = "управляющего: ";

// What `program -new-password=<name>` prints for a new office: its password.
std::string firstPassword(const std::string& program, const std::string& url) {
  std::string cmd = "DATABASE_URL='" + url + "' TARN_ENV=test '" + program + "' '-new-password=" + kName + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw tarn::Error("run " + program);
  std::string out;
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int st = pclose(p);
  size_t at = out.find(kMark);
  if (st != 0 || at == std::string::npos) throw tarn::Error("new password: " + out);
  // the password ends its line; the advice follows on the next
  std::string pass = out.substr(at + kMark.size());
  return pass.substr(0, pass.find_first_of("\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: door_fixture <tarn program>\n";
    return 2;
  }
  try {
    std::string url = tarn::dbtest::MigratedDatabase(tarn::app::Areas());
    std::string pass = firstPassword(argv[1], url);
    std::string counted;
    {
      auto pool = tarn::db::Pool::Open(url);
      tarn::door::Tries tries;
      tarn::staff::Service people{*pool, tries};
      tarn::db::Ctx ctx;
      people.AddPerson(ctx, kAccountant, "accountant");
      counted = people.NewPassword(ctx, kAccountant);
    }
    std::cout << "url " << url << "\nname " << kName << "\npassword " << pass << "\naccountant " << kAccountant
              << "\naccountant_password " << counted << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } catch (const std::exception& e) {
    std::cerr << "door_fixture: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
