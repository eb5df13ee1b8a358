// A fresh empty database for the trial bar's browser test: the program itself migrates it, marks
// it from TARN_ENV and seeds it. Prints "url <address>", the trial digits as "pin <digits>" and
// "name <name>" of the first bartender, then "ready"; keeps going until its standard input closes.
#include <iostream>
#include <string>

#include "cmd/tarn/seed.h"
#include "platform/dbtest/dbtest.h"

int main() {
  using namespace tarn;
  std::cout << "url " << dbtest::EmptyDatabase("tarn_seed") << "\n";
  const auto& first = app::TrialStaff().front();
  std::cout << "name " << first.Name << "\npin " << first.Pin << "\nready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
