// Money and quantities as people read and type them. Amounts travel as decimal text ("1234.50",
// "-0.5", "3"), never as floating point; these functions turn such a text into what a page shows
// and what a person typed back into such a text. All are pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/templates/templates.h"

namespace tarn::pages {

// Typed number to decimal text: drops blanks and no-break spaces, turns "," into "." and the
// minus sign U+2212 into "-". Everything else stays, so letters still reach the database, which
// refuses them as a number.
std::string Number(std::string_view raw);

// Decimal (or typed) text drawn the Russian way: U+2212 for a minus ("+" kept), the whole part in
// groups of three split by no-break spaces, a comma and the fraction as it came unless it is all
// zeros: "-1234567.5" → "−1 234 567,5", "1234.00" → "1 234". A text that is not a number comes
// back unchanged.
std::string Money(std::string_view amount);

// "+" in front of a positive amount (shown or decimal); zero, negative, signed, empty and
// non-numeric texts come back unchanged.
std::string Plus(std::string_view amount);

// Money with the kopecks (the comma and what follows) in a span of class "kop".
templates::HTML Num(std::string_view amount);
// The same with a tspan, for amounts inside SVG drawings.
templates::HTML Drawn(std::string_view amount);

// A whole sentence HTML-escaped, with every kopecks part in it ("1 234,50") quieted; a comma
// between words is left alone.
templates::HTML Said(std::string_view sentence);

// The invisible zeros (class "tail", hidden from screen readers) that pad a shown amount to
// `places` decimals; nothing for a non-number or when no zeros are missing.
templates::HTML Tail(std::string_view shown, int64_t places);

// Num of the amount followed by its Tail: an amount in a column aligned on its comma.
templates::HTML Figure(std::string_view amount, int64_t places);

// How many decimals a column needs: the widest fraction Money shows among the texts at `path`
// (field names split by ".") of `rows` (a record, a list of them, or lists of lists), lowered to
// each of `most` that is smaller; 0 for none. Throws tarn::Error "places: у <type> нет столбца
// <name>" for a record without that field.
int64_t Places(const templates::Value& rows, std::string_view path, std::span<const int64_t> most = {});

// The template functions of these texts, by the names pages call: money, figure, tail, places,
// num, drawn, plus, said.
templates::FuncMap MoneyFuncs();

}  // namespace tarn::pages
