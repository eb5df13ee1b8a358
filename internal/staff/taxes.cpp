// A person's tax data and its words.
#include <map>

#include "platform/pages/money.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {

// Citizenship decides which parts are named. An unknown country code is shown as it stands, a
// citizen of Russia gets no word on the permit, and a patent is named only for "other", so a
// leftover Patent flag on another citizenship stays out of the words.
std::string PersonTaxes::Who() const {
  static const std::map<std::string, std::string, std::less<>> countries = {
      {"ru", "Россия"}, {"eaeu", "ЕАЭС"}, {"other", "другая страна"}};
  auto c = countries.find(Citizenship);
  std::string out = c == countries.end() ? Citizenship : c->second;
  if (Citizenship != "ru") out += Permit ? ", ВНЖ" : ", без ВНЖ";
  out += Resident ? ", резидент" : ", нерезидент";
  if (Citizenship == "other" && Patent) out += ", патент";
  return out;
}

std::string PersonTaxes::HiredWords() const {
  std::string out = NPD() ? "самозанятый" : "трудовой договор";
  if (!HiredFrom.empty()) out += " с " + dayWords(HiredFrom);
  return out;
}

std::string PersonTaxes::ChildrenWords() const {
  // Empty and "0" both mean no children, and then Disabled and ChildrenFrom are ignored even if
  // set.
  if (Children.empty() || Children == "0") return "нет";
  std::string out = Children;
  if (Disabled) out += ", ребёнок-инвалид,";
  if (!ChildrenFrom.empty()) out += " с " + dayWords(ChildrenFrom);
  return out;
}

namespace {

// The rule of the income tax; `children` follows the rule of a resident with children.
std::string Rule(const PersonTaxes& t, const std::string& children) {
  // Self-employment is asked first because it outranks residency, citizenship and patent: none of
  // the rates below apply.
  if (t.NPD()) return "без НДФЛ и взносов: оплата услуг, на каждую выплату — чек самозанятого";
  bool patent = t.Citizenship == "other" && t.Patent;
  std::string out;
  // Residency comes before citizenship, so a resident from the EAEU or with a patent gets the
  // scale, not the flat 13 %.
  if (t.Resident) {
    out = "по шкале 13–22 % с дохода с начала года";
    if (t.Children != "0" && !t.Children.empty()) out += ", минус вычет на детей" + children;
  } else if (t.Citizenship == "eaeu" || patent) {
    out = "13 %, с дохода сверх 2,4 млн ₽ с начала года — 15 %, без вычетов";
  } else {
    // Returning here loses no patent words: this branch is reached only when `patent` is false.
    return "30 % без вычетов: нерезидент";
  }
  // Added for residents and non-residents alike: 9600.50 from 2026-02-03 ends in "минус патент 9
  // 600,50 ₽ в месяц с 03.02.2026".
  if (patent) out += ", минус патент " + pages::Money(t.PatentMonthly) + " ₽ в месяц с " + dayWords(t.PatentFrom);
  return out;
}

}  // namespace

std::string PersonTaxes::Tax() const { return Rule(*this, ""); }

// With children this adds their count and day after a colon, which Tax() leaves out. The
// self-employed sentence repeats the one in Rule with a capital letter, so a change to one needs
// the other.
std::string PersonTaxes::TaxLine() const {
  if (NPD()) return "Без НДФЛ и взносов: оплата услуг, на каждую выплату — чек самозанятого";
  return "НДФЛ — " + Rule(*this, ": " + ChildrenWords());
}

PersonTaxes Service::PersonTaxes(const db::Ctx& ctx, const std::string& personID) {
  db::Rows r = pool.Query(ctx, "person taxes",
                          "select citizenship, permit, resident, hired, coalesce(hired_from::text, ''),"
                          " coalesce(patent_monthly::text, ''), coalesce(patent_from::text, ''), children::text,"
                          " disabled_child, coalesce(children_from::text, ''),"
                          " coalesce(to_char(set_at at time zone 'Europe/Moscow', 'DD.MM.YYYY'), ''), set_by"
                          " from staff.person_taxes_of($1::uuid)",
                          {personID});
  staff::PersonTaxes t;
  // No row is no error: the caller gets the record's defaults.
  if (r.empty()) return t;
  t.Citizenship = r.Text(0, 0);
  t.Permit = in::Truth(r.At(0, 1));
  t.Resident = in::Truth(r.At(0, 2));
  t.Hired = r.Text(0, 3);
  t.HiredFrom = r.Text(0, 4);
  t.PatentMonthly = r.Text(0, 5);
  // The query has no patent flag: a monthly payment being there is what makes a patent, so
  // PatentMonthly must be read first.
  t.Patent = !t.PatentMonthly.empty();
  t.PatentFrom = r.Text(0, 6);
  t.Children = r.Text(0, 7);
  t.Disabled = in::Truth(r.At(0, 8));
  t.ChildrenFrom = r.Text(0, 9);
  t.SetAt = r.Text(0, 10);
  t.SetBy = r.Text(0, 11);
  return t;
}

// Checks nothing itself: staff.keep_person_taxes refuses bad input, naming the field in the
// error's column. The days go as typed, without a cast here, so that a day like 2026-02-30 comes
// back as a refusal at its field.
void Service::KeepPersonTaxes(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                              const std::string& by, const staff::PersonTaxes& typed, const std::string& paid) {
  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  pool.Query(ctx, "keep person taxes",
             "select staff.keep_person_taxes($1::uuid, $2, $3::boolean, $4::boolean, $5, $6, $7::boolean, $8, $9, $10,"
             " $11::boolean, $12, $13::uuid, $14, $15::date)",
             {personID, typed.Citizenship, flag(typed.Permit), flag(typed.Resident), typed.Hired, typed.HiredFrom,
              flag(typed.Patent), pages::Number(typed.PatentMonthly), typed.PatentFrom,
              std::string(in::Trim(typed.Children)), flag(typed.Disabled), typed.ChildrenFrom, in::Null(by),
              in::Null(stamp), in::Null(paid)});
}

}  // namespace tarn::staff
