// The VAT rate of a sold line, as the payment asks for it.
#include "menu/menu.h"
#include "platform/base/fail.h"

namespace tarn::menu {

std::string Service::VATRate(const db::Ctx& ctx, const std::string& line, const std::string& moment) {
  try {
    return pool.One(ctx, "vat rate", "select coalesce(menu.vat_rate($1::uuid, $2::timestamptz), '')", {line, moment});
  } catch (...) {
    throw Error::Wrap("vat rate of " + line);
  }
}

}  // namespace tarn::menu
