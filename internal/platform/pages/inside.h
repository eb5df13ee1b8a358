// Helpers shared by the files of the page layer only.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/templates/templates.h"
#include "platform/http/http.h"

namespace tarn::pages::inside {

// Character references decoded: &amp; &lt; &gt; &quot; &apos; &nbsp;, decimal and hexadecimal
// ones; an unknown or unterminated reference stays as written.
std::string UnescapeHTML(std::string_view s);



// The values without these names.
http::Values Without(http::Values values, std::initializer_list<std::string_view> names);

// The query a page keeps of its address: without "wrong", "done", "saved" and "new", encoded.
std::string KeptQuery(const http::Values& query);

// path, "?" and the query when there is one.
std::string Joined(std::string_view path, std::string_view query);

// Every occurrence of `from` replaced.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// The path and the query of an address ("?" split; a "#" fragment dropped).
struct Split {
  std::string path, query;
  bool asked = false;  // there was a "?"
};
Split SplitAddress(std::string_view address);

// ASCII upper case (lower case is http::Lower of inside.h).
std::string Upper(std::string_view s);

}  // namespace tarn::pages::inside

namespace tarn::pages::inside {

// The addresses of the known lists that are the lists of their own sections ("/office/" followed
// by the section), in the table's order.
std::vector<std::string> SectionLists();

// An office set of the frame's own page file, built on first use and kept for the life of the
// process, a failure included (every later use throws the same failure).
const templates::Set& FrameOffice(std::string_view file);

// The inner text of the first h1 of a page: tags removed, references decoded, blanks trimmed.
std::string Heading1(std::string_view page);

}  // namespace tarn::pages::inside
