// The bar's tills: the list every till screen and the office read, and what the till door shows.
#include "platform/base/fail.h"
#include "register/register.h"

namespace tarn::reg {

namespace {

// The list of tills with the words of their shifts, made by the database in Moscow time: "today"
// is Moscow's today. Groups of the office's words are held together by non-breaking spaces.
constexpr const char* machinesSql = R"(
with t as (
  select m.*, m.opened_at at time zone 'Europe/Moscow' as opened, m.closed_at at time zone 'Europe/Moscow' as closed,
         m.tied_at at time zone 'Europe/Moscow' as tied, (now() at time zone 'Europe/Moscow')::date as today,
         e'\u00a0' as nb
    from register.machines_of($1::uuid) m
)
select id::text, name, coalesce(serial, ''), open, coalesce(number, 0), coalesce(shift_id::text, ''),
       case
         when shift_id is null then 'не открыта'
         when open then '№ ' || number || ', с ' ||
           case when opened::date = today then to_char(opened, 'HH24:MI') else to_char(opened, 'DD.MM HH24:MI') end
         else '№ ' || number || ' закрыта ' ||
           case when closed::date = today then 'в ' || to_char(closed, 'HH24:MI') else to_char(closed, 'DD.MM "в" HH24:MI') end
       end,
       case
         when shift_id is null then 'смен не' || nb || 'было'
         when open then '№' || nb || number || nb || 'идёт с' || nb ||
           case when opened::date = today then to_char(opened, 'HH24:MI') else to_char(opened, 'DD.MM') end
         else '№' || nb || number || nb || 'закрыта ' ||
           case when closed::date = today then 'в' || nb || to_char(closed, 'HH24:MI') else to_char(closed, 'DD.MM') end
       end,
       coalesce(left_cash, 0)::numeric(14, 2)::text,
       main,
       case when tied is null then '' else to_char(tied, 'DD.MM') || nb || 'в' || nb || to_char(tied, 'HH24:MI') end
  from t
)";

}  // namespace

// Runs the query for one bar and copies its eleven columns by position, so the select list and the
// indexes below have to change together. The tills keep the order in which the rows arrive.
std::vector<Machine> Service::Machines(const db::Ctx& ctx, const std::string& bar) {
  db::Rows rows = pool.Query(ctx, "tills of the bar", machinesSql, {bar});
  std::vector<Machine> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    Machine m;
    m.ID = rows.Text(i, 0);
    m.Name = rows.Text(i, 1);
    m.Serial = rows.Text(i, 2);
    // A boolean comes as text, "t" for true; anything else reads as false.
    m.Open = rows.At(i, 3) == "t";
    // The query turns a missing number into 0, so a till that never had a shift still gives digits
    // here; stoi would throw on an empty string.
    m.Number = std::stoi(rows.Text(i, 4));
    m.ShiftID = rows.Text(i, 5);
    m.Said = rows.Text(i, 6);
    m.Short = rows.Text(i, 7);
    m.Left = rows.Text(i, 8);
    m.Main = rows.At(i, 9) == "t";
    m.Tied = rows.Text(i, 10);
    out.push_back(std::move(m));
  }
  return out;
}

// Gives one of two answers: the till this computer already stands at, or Untied with the tills it
// may still take.
reg::Door Service::Door(const db::Ctx& ctx, const std::string& bar, const Computer& c) {
  std::vector<Machine> tills = Machines(ctx, bar);
  reg::Door d;
  // A computer marked Main in a bar without tills also goes this way: Chosen stays empty and
  // Untied is not set, since there is nothing to pick from.
  if (!c.Machine.empty() || (c.Main && tills.empty())) {
    d.Chosen = c.Machine;
    for (const Machine& m : tills)
      if (m.ID == c.Machine) {
        d.Open = m.Open;
        d.Said = m.Said;
        d.Left = m.Left;
        // A single till needs no name to tell it apart, so Name is filled from two tills on.
        if (tills.size() > 1) d.Name = m.Name;
      }
    return d;
  }
  d.Untied = true;
  // Tied is "" exactly when tied_at is null, so only tills without a computer are offered; the
  // list may come out empty.
  for (const Machine& m : tills)
    if (m.Tied.empty()) d.Tills.push_back(m);
  return d;
}

// True means the database brought back an earlier till and did not make a new one; the office page
// picks its words by this.
bool Service::AddMachine(const db::Ctx& ctx, const std::string& bar, const std::string& name, const std::string& serial) {
  return pool.One(ctx, "add machine", "select restored from register.add_machine($1::uuid, $2, $3)", {bar, name, serial}) ==
         "t";
}

// The returned row is not read: a refusal by the database shows itself as an exception, which the
// office page carries back to the till's row.
void Service::SaveMachine(const db::Ctx& ctx, const std::string& till, const std::string& name, const std::string& serial) {
  pool.Query(ctx, "save machine", "select register.save_machine($1::uuid, $2, $3)", {till, name, serial});
}

// Removal is not final: adding a till under the same name later can bring it back, and AddMachine
// then answers true.
void Service::RemoveMachine(const db::Ctx& ctx, const std::string& till) {
  pool.Query(ctx, "remove machine", "select register.remove_machine($1::uuid)", {till});
}

}  // namespace tarn::reg
