// The standard log line: "YYYY/MM/DD HH:MM:SS text" on standard error, local time.
#pragma once

#include <functional>
#include <string_view>

namespace tarn {

// Writes one line; safe from any thread. Control characters and invalid UTF-8 in the text are
// escaped (\n, \x1b), so one call is always exactly one line; a closing line break is dropped.
void Log(std::string_view text);

// Sends log lines somewhere else (a file, a test's buffer); an empty function restores stderr.
void LogTo(std::function<void(std::string_view line)> sink);

}  // namespace tarn
