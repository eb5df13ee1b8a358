// What the tickets' test files share: one migrated database of the area.
#pragma once

#include "platform/dbtest/dbtest.h"
#include "tickets/tickets.h"

namespace tarn::tickets::test {

inline const db::Ctx ctx;
inline db::Pool& Pool() { return dbtest::SharedPool({Area()}); }
inline std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
inline std::string Key() { return One("select gen_random_uuid()::text"); }
inline Service S() { return Service{Pool()}; }

}  // namespace tarn::tickets::test
