// What the fixtures of the browser tests share: the first office password of a new database, as
// the program itself makes it.
#pragma once

#include <stdio.h>

#include <array>
#include <string>

#include "platform/base/fail.h"

namespace tarn::fixture {

// What `program -new-password=<name>` prints for a new office: its password.
inline std::string FirstPassword(const std::string& program, const std::string& url, const std::string& name) {
  const std::string mark = "управляющего: ";
  std::string cmd = "DATABASE_URL='" + url + "' TARN_ENV=test '" + program + "' '-new-password=" + name + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw Error("run " + program);
  std::string out;
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int st = pclose(p);
  size_t at = out.find(mark);
  if (st != 0 || at == std::string::npos) throw Error("new password: " + out);
  // the password ends its line; the advice follows on the next
  std::string pass = out.substr(at + mark.size());
  return pass.substr(0, pass.find_first_of("\r\n"));
}

}  // namespace tarn::fixture
