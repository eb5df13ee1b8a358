/*
 * Loads NAME=value lines from a settings file into the process environment, where variables that
 * already exist win. FromComputer decides whether a file is used at all, and FromFolder reads it,
 * fills in the home folder and applies the result. Applying comes last, because earlier steps
 * change only the list in memory.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cmd/tarn/app.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::app {
namespace {

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return std::string(s.substr(a, b - a));
}

}  // namespace

void Settings::Set(const std::string& name, const std::string& value) {
  for (auto& [n, v] : items)
    if (n == name) {
      v = value;
      return;
    }
  items.emplace_back(name, value);
}

// Fills a gap only: a name that is absent or listed with an empty value takes this one, and a
// non-empty value stays.
void Settings::Missing(const std::string& name, const std::string& value) {
  for (auto& [n, v] : items)
    if (n == name) {
      if (v.empty()) v = value;
      return;
    }
  items.emplace_back(name, value);
}

// A variable that exists but is empty counts as set here and keeps its empty value.
void Settings::Apply() const {
  for (const auto& [n, v] : items)
    if (!std::getenv(n.c_str())) setenv(n.c_str(), v.c_str(), 0);
}

Settings ReadSettings(const std::string& path) {
  Settings s;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An absent file gives empty settings; one that exists but cannot be opened is an error.
    if (!std::filesystem::exists(path)) return s;
    throw Error("open " + path + ": не прочитать файл");
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.size() > 64 * 1024) throw Error(path + ": bufio.Scanner: token too long");
    // A UTF-8 byte order mark would otherwise become part of the first name.
    if (n == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Splits at the first '=', so "A=b=c" gives A the value "b=c". A line without '=' gets an
    // empty name and fails the check below.
    auto eq = t.find('=');
    std::string name = eq == std::string::npos ? "" : Trim(t.substr(0, eq));
    if (name.empty() || name.find_first_of(" \t") != std::string::npos)
      throw Error(path + ", строка " + std::to_string(n) + ": нужна строка «ИМЯ=значение»");
    s.Set(name, Trim(t.substr(eq + 1)));
  }
  return s;
}

std::string ComputerFolder() {
  std::string data = Getenv("ProgramData");
  return data.empty() ? "" : (std::filesystem::path(data) / "kelmor").string();
}

void FromFolder(const std::string& folder) {
  Settings s = ReadSettings((std::filesystem::path(folder) / "settings.env").string());
  s.Missing("TARN_HOME", folder);
  s.Apply();
}

void FromComputer() {
  std::string folder = ComputerFolder();
  // A database address already in the environment makes the whole file ignored, not just that
  // entry.
  if (!Getenv("DATABASE_URL").empty() || folder.empty()) return;
  if (!std::filesystem::exists(std::filesystem::path(folder) / "settings.env")) return;
  FromFolder(folder);
}

}  // namespace tarn::app
