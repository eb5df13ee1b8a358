// The rights lock and the refusal sheet. Office pages are drawn the same for everybody; what a
// person may not do is locked afterwards on the finished page: every form, control and office
// link inside main is tested against the person's rights test and what fails is marked (and the
// style sheets hide or grey it). A press that gets past the lock anyway is answered by the
// refusal sheet, which keeps what was typed so that the press can be repeated.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/door/person.h"
#include "platform/http/http.h"

namespace tarn::pages {

// The rights test of a person (door::Shut): method in upper case, target the path with "?" and
// the raw query; a field alone as "POST" and the target, "#" and the field's name.
using Shut = door::Shut;

// The lock over the text between the first "<main" and the last "</main>": a control whose press
// fails gets "disabled data-shut", a typed field whose own test fails "readonly data-shut", an
// office link the test refuses loses its href and gets data-shut. A POST fails on a look-only
// page and, for a network form, while the line is down; a form marked data-again always passes.
// An allowed network form gets a fresh hidden "network-press" key. `here` is the request's
// path and query; `lined` says whether the line to the network office is up.
std::string locked(std::string page, const Shut& test, std::string_view here, bool look, bool lined);

// The target of a form's action or a link: HTML-unescaped; "" gives `here`; an address that
// names a host or does not parse comes back unescaped; else its path with "?" and the raw query.
std::string target(std::string_view action, std::string_view here);
// The attributes of a tag's text: names lower case, a later duplicate wins, values as written.
std::map<std::string, std::string> attributes(std::string_view tag);
// A textarea, or an input a person types into (not hidden, submit, button, image, reset,
// checkbox, radio or file).
bool typedInto(std::string_view tag, std::string_view type);

// What the refusal sheet says.
struct Refusal {
  std::string What{};   // the missing right, in words
  std::string Gives{};  // who gives it, in words
  bool Sees = false;    // the person may look at the section but not change it
  std::string Why{};    // own words in place of the standard sentence
};

// One posted value carried onto the sheet.
struct CarriedField {
  std::string Name{};
  std::string Value{};
};
TARN_RECORD(CarriedField, Name, Value);

// A field that holds a secret (a password, a PIN, a senior's digits): never carried back.
bool Secret(std::string_view field);

// The refusal sheet, 403.
void NoRight(http::Response& w, http::Request& r, const Refusal& refusal);
// The sheet of a network press that did not reach the network office, 503, head "Не сохранено".
void Unsent(http::Response& w, http::Request& r, const std::string& why);
// Draws the sheet: for a POST, a form marked data-again that posts the typed values (secrets
// left out) to the same address again. A posted body that cannot be read answers 400.
void refusalSheet(http::Response& w, http::Request& r, const Refusal& refusal, const std::string& head, int status);

}  // namespace tarn::pages
