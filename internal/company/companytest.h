// The fixture of the company area's tests: a firm of its own (a fresh migrated database) and a
// few helpers over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "company/company.h"
#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"

namespace tarn::company {

struct Firm : testing::Test {
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase({Area()}));
  Service s{*pool};
  db::Ctx ctx;

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); }
  void Run(const std::string& sql, const db::Args& args = {}) { pool->Query(ctx, "test", sql, args); }
  // This year in Moscow, as the tax functions count it.
  int Year() { return std::stoi(One("select extract(year from company.tax_today())::text")); }
  // "YYYY-MM-DD" of a year counted from this one.
  std::string Day(int fromThisYear, const std::string& monthDay) {
    return std::to_string(Year() + fromThisYear) + "-" + monthDay;
  }
};

using dbtest::Failed;
using dbtest::FailureOf;

}  // namespace tarn::company
