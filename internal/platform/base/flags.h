// Command-line flags: "-name" or "--name"; a text flag takes "-name value" or "-name=value",
// an on/off flag takes no separate value ("-name=false" is allowed). Parsing stops at the
// first argument that is not a flag ("-" alone and anything after "--" are not flags).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn {

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // Declares a flag; the pointer must outlive Parse.
  void Bool(const std::string& name, bool* target, std::string usage);
  void Text(const std::string& name, std::string* target, std::string usage);

  enum class Outcome { ok, help, bad };
  // Parses the arguments (without the program's name). On `bad` the problem is in Problem().
  Outcome Parse(const std::vector<std::string>& args);

  const std::string& Problem() const { return problem_; }
  // Arguments left after the flags.
  const std::vector<std::string>& Rest() const { return rest_; }
  // The usage list, flags in name order.
  std::string Usage() const;

 private:
  struct Flag {
    bool on_off;
    bool* b;
    std::string* s;
    std::string usage;
  };
  std::string program_;
  std::map<std::string, Flag> flags_;
  std::string problem_;
  std::vector<std::string> rest_;
};

}  // namespace tarn
