/*
 * Ensures that a database carries an environment mark. One already marked passes at once, whatever
 * TARN_ENV says; an unmarked one is marked from TARN_ENV or refused with an error.
 */
#include "cmd/tarn/app.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"

namespace tarn::app {

void EnsureMarked(const db::Ctx& ctx, db::Pool& pool) {
  if (!db::Kind(ctx, pool).empty()) return;
  const std::string& name = pool.Database();
  const char* set = std::getenv("TARN_ENV");
  // Unset and empty are treated alike: both ask the operator to choose.
  std::string env = set ? set : "";
  if (env.empty())
    throw Error("база " + Quote(name) +
                " не отмечена: это база бара или учебная? один раз запустите с TARN_ENV=prod для бара или TARN_ENV=dev "
                "для учёбы — отметка ставится навсегда, см. RUN.md");
  if (env == "dev" || env == "test") return db::MarkEnvironment(ctx, pool, env);
  if (env == "prod") {
    // The check looks for the words anywhere in the name, so "bar_latest" is refused too, as it
    // contains "test".
    if (Contains(name, "dev") || Contains(name, "test"))
      throw Error("база называется " + Quote(name) +
                  " — это учебное имя, а отметить её просят как базу бара; отметка ставится навсегда, и вернуть её "
                  "обратно можно только удалив базу. Если это правда база бара, заведите ей своё имя, см. RUN.md");
    return db::MarkEnvironment(ctx, pool, env);
  }
  throw Error("TARN_ENV=" + Quote(env) + " не подходит: prod — база бара, dev — учебная, test — для тестов");
}

}  // namespace tarn::app
