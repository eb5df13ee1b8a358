// Helpers shared by the files of this package only.
#pragma once

#include <string>
#include <string_view>

namespace tarn::http {

class Request;

// Fills the target, path, raw path, query (and the host of an absolute target); false when the
// target is not a path or has a bad escape.
bool FillTarget(Request& r, std::string_view target);

// Escapes a whole path: like PathEscape, but "/" and the sub-delimiters stay.
std::string EscapePathKeepingSlashes(std::string_view s);

// The path with ".", ".." and repeated slashes resolved, rooted at "/", trailing slash kept.
std::string CleanPath(std::string_view p);

// Blanks and tabs cut from both ends.
std::string_view TrimBlanks(std::string_view s);

// ASCII lower case.
std::string Lower(std::string_view s);

// The media type of a Content-Type value: the text before any ";", blanks cut, lower case.
std::string MediaType(std::string_view contentType);

// The value of a parameter of a header value such as `form-data; name="x"`, "" when absent.
std::string ParamOf(std::string_view value, std::string_view name);

// The extension of the last segment of a path, with its dot; "" when it has none.
std::string_view ExtOf(std::string_view path);

// HTTP date of now, as the Date header wants it.
std::string HttpDate();

}  // namespace tarn::http
