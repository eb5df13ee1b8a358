// The payout account of a person.
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {

// The fields are filled by position, so the select list must keep the order Holder, BIK, Account,
// SetAt, SetBy. No row gives a value with every field empty.
PayAccount Service::PayAccount(const db::Ctx& ctx, const std::string& personID) {
  db::Rows r = pool.Query(ctx, "pay account",
                          "select holder, bik, account, to_char(set_at at time zone 'Europe/Moscow', 'DD.MM.YYYY'),"
                          " set_by from staff.pay_account($1::uuid)",
                          {personID});
  if (r.empty()) return {};
  return {r.Text(0, 0), r.Text(0, 1), r.Text(0, 2), r.Text(0, 3), r.Text(0, 4)};
}

// Only the holder, bank code and number of typed are sent; its SetAt and SetBy are ignored. The
// checks happen in the database function.
void Service::KeepPayAccount(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                             const staff::PayAccount& typed, const std::string& by) {
  pool.Query(ctx, "keep pay account", "select staff.keep_pay_account($1::uuid, $2, $3, $4, $5::uuid, $6)",
             {personID, typed.Holder, typed.BIK, typed.Account, in::Null(by), in::Null(stamp)});
}

}  // namespace tarn::staff
