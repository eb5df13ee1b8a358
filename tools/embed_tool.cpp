// Writes a C++ source that carries files inside the program.
// usage: embed_tool <qualified function> <source dir> <list file> <output>
// Each line of the list is a path inside the tree, read from <source dir>/<path>,
// or "<path>\t<file>" when the file to read lies elsewhere (files made at build time).
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed_tool <function> <dir> <list> <out>\n";
    return 2;
  }
  std::string func = argv[1], dir = argv[2];
  std::ifstream list(argv[3]);
  std::vector<std::string> paths;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) paths.push_back(line);

  std::string ns, name = func;
  if (auto at = func.rfind("::"); at != std::string::npos) {
    ns = func.substr(0, at);
    name = func.substr(at + 2);
  }
  std::ostringstream out;
  out << "// Generated: files carried inside the program.\n#include \"platform/embed/embed.h\"\n\nnamespace {\n";
  std::vector<std::string> sources;
  for (auto& p : paths) {
    auto tab = p.find('\t');
    sources.push_back(tab == std::string::npos ? dir + "/" + p : p.substr(tab + 1));
    if (tab != std::string::npos) p.resize(tab);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    std::ifstream in(sources[i], std::ios::binary);
    if (!in) {
      std::cerr << "embed_tool: cannot read " << sources[i] << "\n";
      return 1;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A trailing NUL keeps the array non-empty for empty files; the length excludes it.
    out << "const unsigned char f" << i << "[] = {";
    for (size_t j = 0; j < body.size(); ++j) {
      if (j % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(body[j])) << ",";
    }
    out << "0};\nconstexpr std::size_t n" << i << " = " << body.size() << ";\n";
  }
  out << "const tarn::embed::File files[] = {\n";
  for (size_t i = 0; i < paths.size(); ++i)
    out << "  {\"" << paths[i] << "\", std::string_view(reinterpret_cast<const char*>(f" << i << "), n" << i << ")},\n";
  if (paths.empty()) out << "  {\"\", {}},\n";
  out << "};\n}  // namespace\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n";
  out << "const tarn::embed::Tree& " << name << "() {\n  static const tarn::embed::Tree tree{std::span<const tarn::embed::File>(files, "
      << paths.size() << ")};\n  return tree;\n}\n";
  if (!ns.empty()) out << "}  // namespace " << ns << "\n";

  // Rewrite only when the text changed, so that unchanged packages do not recompile.
  std::string text = out.str();
  {
    std::ifstream old(argv[4], std::ios::binary);
    std::string was((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (was == text) return 0;
  }
  std::ofstream(argv[4], std::ios::binary) << text;
  return 0;
}
