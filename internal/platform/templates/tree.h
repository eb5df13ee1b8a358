// The parse tree of templates (inside the package only).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::templates::detail {

struct Pipe;

enum class ArgType { Dot, Nil, Bool, Int, String, Field, Variable, Function, Pipe };

// One operand: a literal, a function name, or a value with a chain of field names after it
// (.A.B, $x.A, (pipe).A).
struct Arg {
  ArgType type = ArgType::Dot;
  int64_t number = 0;                // Bool, Int
  std::string name;                  // String: the text; Function: the name; Variable: "$x"
  std::vector<std::string> fields;   // Field, Variable, Pipe
  std::shared_ptr<const Pipe> pipe;  // Pipe
  std::string source;                // as written, for failure texts
};

struct Command {
  std::vector<Arg> args;
  std::string source;
};

struct Pipe {
  int line = 0;
  bool assign = false;            // "=" rather than ":="
  std::vector<std::string> decl;  // variables declared or assigned
  std::vector<Command> cmds;
  std::string source;
};

enum class NodeType { Text, Action, If, With, Range, Template, Break, Continue };

struct Node {
  NodeType type = NodeType::Text;
  int line = 0;
  std::string text;                  // Text: the bytes; Template: the called name
  std::shared_ptr<const Pipe> pipe;  // Action, If, With, Range, Template (may be empty)
  std::vector<Node> list, otherwise;
  int index = -1;  // Action and Template: the slot of its escaping in an analysed instance
};

struct Tree {
  std::string name;  // the template's name
  std::string file;  // the file it was parsed from
  int line = 1;      // where its definition starts
  std::vector<Node> root;
  int actions = 0, calls = 0;  // slots numbered by the parser
  bool empty = true;           // only blanks and comments: never replaces an earlier definition
};

// Appends the UTF-8 form of code point r (U+FFFD for one that cannot be written).
void PutRune(std::string& out, uint32_t r);

// Parses one file: the file's own template (named `name`) and every {{define}} and {{block}} in it.
// `known` tells whether a function name may be called. Throws tarn::Error "file:line: cause".
std::map<std::string, std::shared_ptr<const Tree>> Parse(std::string_view file, std::string_view name,
                                                         std::string_view text,
                                                         const std::function<bool(std::string_view)>& known);

}  // namespace tarn::templates::detail
