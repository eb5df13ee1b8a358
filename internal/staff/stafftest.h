// The fixture of the staff area's tests: a bar of its own (a fresh migrated database), a
// wrong-try counter on a clock the test moves, and a few helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "company/company.h"
#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "staff/staff.h"

namespace tarn::staff {

inline std::vector<db::Area> Areas() { return {company::Area(), Area()}; }

struct Bar : testing::Test {
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  door::Tries::Time now = door::Tries::Time{} + std::chrono::hours(1000);
  door::Tries tries{[this] { return now; }};
  Service s{*pool, tries};
  db::Ctx ctx;

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); }
  void Run(const std::string& sql, const db::Args& args = {}) { pool->Query(ctx, "test", sql, args); }
  std::string Add(const std::string& name, const std::string& role) { return s.AddPerson(ctx, name, role); }
  // A person with four digits.
  std::string WithPin(const std::string& name, const std::string& role, const std::string& pin) {
    std::string id = Add(name, role);
    EXPECT_EQ(s.SetPin(ctx, id, pin, "test"), "");
    return id;
  }
};

using dbtest::Failed;
using dbtest::FailureOf;

}  // namespace tarn::staff
