/*
 * Bool and Text record where each flag's value goes; Parse then walks the arguments from left to
 * right and writes through those pointers as it goes. Flags must be declared before Parse, and a
 * failure partway leaves the earlier targets already written.
 */
#include "platform/base/flags.h"

namespace tarn {

void FlagSet::Bool(const std::string& name, bool* target, std::string usage) {
  flags_[name] = Flag{true, target, nullptr, std::move(usage)};
}

void FlagSet::Text(const std::string& name, std::string* target, std::string usage) {
  flags_[name] = Flag{false, nullptr, target, std::move(usage)};
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  // Only the parser's own results are reset; the targets keep their values from an earlier Parse.
  rest_.clear();
  problem_.clear();
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) {  // "--" ends the flags
      ++i;
      break;
    }
    std::string name = a.substr(dashes);
    // Refuses "---x", which leaves "-x", and "-=5", which leaves "=5".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      problem_ = "bad flag syntax: " + a;
      return Outcome::bad;
    }
    std::string value;
    bool has_value = false;
    // Splits at the first "=", so "-name=a=b" gives the value "a=b".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Reached only when the program has not declared a flag of that name itself.
      if (name == "h" || name == "help") return Outcome::help;
      problem_ = "flag provided but not defined: -" + name;
      return Outcome::bad;
    }
    Flag& f = it->second;
    if (f.on_off) {
      if (!has_value) {
        *f.b = true;
      } else if (value == "true" || value == "1" || value == "t" || value == "T" || value == "TRUE" || value == "True") {
        *f.b = true;
      } else if (value == "false" || value == "0" || value == "f" || value == "F" || value == "FALSE" || value == "False") {
        *f.b = false;
      } else {
        problem_ = "invalid boolean value \"" + value + "\" for -" + name;
        return Outcome::bad;
      }
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        problem_ = "flag needs an argument: -" + name;
        return Outcome::bad;
      }
      // The next argument is taken as it stands, even if it begins with a dash.
      value = args[++i];
    }
    *f.s = value;
  }
  // Reached only on success, so after help or bad Rest() is empty.
  rest_.assign(args.begin() + static_cast<long>(i), args.end());
  return Outcome::ok;
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  for (const auto& [name, f] : flags_) {
    out += "  -" + name;
    if (!f.on_off) out += " string";
    out += "\n    \t" + f.usage + "\n";
  }
  return out;
}

}  // namespace tarn
