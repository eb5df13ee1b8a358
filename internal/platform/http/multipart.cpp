/*
 * Parses a form body as it streams in, without holding it whole. Window buffers the unread bytes
 * and refills from the request, and ReadMultipart searches it for boundaries and part headers.
 * Sink takes a part's content, either into a string or into a FilePart that moves to disk when it
 * outgrows memory. One text counter is shared by the sinks of a body, so the cap covers its text
 * parts together.
 */
#include "platform/http/multipart.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/http/inside.h"

namespace tarn::http {
namespace {

// Bounds the buffering while the end of a part's headers is still being looked for; a body without
// a blank line would otherwise pile up in memory.
constexpr std::size_t headerCap = 16 * 1024;
constexpr std::size_t chunk = 64 * 1024;

Error Malformed(const std::string& why) { return Error("multipart: " + why); }

// The body as a sliding window: bytes from `at` on are unread.
class Window {
 public:
  explicit Window(Request& r) : r_(r) {}

  // The view points into buf_. Skip leaves it valid, but More erases and resizes the buffer, so
  // callers take a new view after each read.
  std::string_view Data() const { return std::string_view(buf_).substr(at_); }
  void Skip(std::size_t n) { at_ += n; }
  bool Ended() const { return ended_; }

  // Reads more; false at the end of the body.
  bool More() {
    if (ended_) return false;
    // Dropping the consumed bytes before growing keeps the buffer at the unread rest plus one
    // chunk, however long the body is.
    if (at_ > 0) {
      buf_.erase(0, at_);
      at_ = 0;
    }
    std::size_t had = buf_.size();
    buf_.resize(had + chunk);
    std::size_t n = r_.ReadBody(buf_.data() + had, chunk);
    buf_.resize(had + n);
    if (n == 0) ended_ = true;
    return n > 0;
  }

  // Makes sure at least n unread bytes are there; false when the body ends first.
  bool Want(std::size_t n) {
    while (Data().size() < n)
      if (!More()) return false;
    return true;
  }

 private:
  Request& r_;
  std::string buf_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

// Where the bytes of one part go.
class Sink {
 public:
  // `text` counts the bytes of every part that is not a file, across the body.
  Sink(FilePart* file, std::string* value, std::size_t& text) : file_(file), value_(value), text_(text) {}
  ~Sink() {
    if (out_) std::fclose(out_);
  }

  void Put(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!file_) {
      text_ += bytes.size();
      // Checked before the append, so the value strings never grow past the cap.
      if (text_ > formTextCap) throw TooLarge();
      value_->append(bytes);
      return;
    }
    file_->Size += static_cast<std::int64_t>(bytes.size());
    // A part of exactly 1048576 bytes stays in memory and one byte more spools it. Once out_ is
    // open, later bytes go straight to the file.
    if (!out_ && file_->Memory.size() + bytes.size() <= partInMemory) {
      file_->Memory.append(bytes);
      return;
    }
    if (!out_) Spool();
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
      throw Error("write uploaded file " + file_->Spooled.string() + ": " + std::strerror(errno));
  }

  void Close() {
    // Buffered bytes may reach the disk only here, so a failed close is a failed write. out_ is
    // nulled first, which keeps the destructor, there for the exception path, from closing it
    // twice.
    if (out_ && std::fclose(std::exchange(out_, nullptr)) != 0)
      throw Error("write uploaded file " + file_->Spooled.string() + ": " + std::strerror(errno));
  }

 private:
  void Spool() {
    std::string name = (std::filesystem::temp_directory_path() / "tarn-upload-XXXXXX").string();
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw Error("make temporary file for an upload: " + std::string(std::strerror(errno)));
    // Recorded before anything else can fail, so the owner of the FilePart knows the file to
    // remove.
    file_->Spooled = name;
    out_ = ::fdopen(fd, "wb");
    if (!out_) {
      ::close(fd);
      throw Error("open temporary file for an upload: " + std::string(std::strerror(errno)));
    }
    // The bytes held so far go out before Put writes the new ones, which keeps the content in
    // order.
    std::string held = std::move(file_->Memory);
    file_->Memory.clear();
    if (std::fwrite(held.data(), 1, held.size(), out_) != held.size())
      throw Error("write uploaded file " + name + ": " + std::strerror(errno));
  }

  FilePart* file_;
  std::string* value_;
  std::size_t& text_;
  std::FILE* out_ = nullptr;
};

std::string BaseName(std::string_view name) {
  // Cuts at either kind of slash: "C:\docs\a.txt" and "docs/a.txt" both give "a.txt".
  auto cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

Headers ParseHeaders(std::string_view block) {
  Headers h;
  while (!block.empty()) {
    auto eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) throw Malformed("malformed part header " + std::string(line));
    h.Add(std::string(TrimBlanks(line.substr(0, colon))), std::string(TrimBlanks(line.substr(colon + 1))));
  }
  return h;
}

}  // namespace

void ReadMultipart(Request& r, const std::string& boundary, Values& values, std::vector<FilePart>& files) {
  if (boundary.empty()) throw Malformed("no boundary in the content type");
  const std::string dash = "--" + boundary;
  const std::string delim = "\r\n" + dash;
  Window w(r);
  std::size_t text = 0;

  // The preamble runs to the first boundary line (at the very start or after a line break).
  for (;;) {
    if (!w.Want(dash.size())) throw Malformed("no boundary in the body");
    std::string_view d = w.Data();
    if (d.substr(0, dash.size()) == dash) {
      w.Skip(dash.size());
      break;
    }
    auto at = d.find(delim);
    if (at != std::string_view::npos) {
      w.Skip(at + delim.size());
      break;
    }
    // The last delim.size() - 1 bytes stay, as they may begin a delimiter that the next read
    // completes.
    w.Skip(d.size() - std::min(d.size(), delim.size() - 1));
    if (!w.More()) throw Malformed("no boundary in the body");
  }

  for (;;) {
    // After a boundary: "--" ends the body; otherwise blanks and a line break open a part.
    if (!w.Want(2)) throw Malformed("body ends after a boundary");
    if (w.Data().substr(0, 2) == "--") return;
    for (;;) {
      if (!w.Want(1)) throw Malformed("body ends after a boundary");
      char c = w.Data()[0];
      if (c != ' ' && c != '\t') break;
      w.Skip(1);
    }
    if (!w.Want(2) || w.Data().substr(0, 2) != "\r\n") throw Malformed("no line break after a boundary");
    w.Skip(2);

    std::size_t end;
    for (;;) {
      std::string_view d = w.Data();
      // A line break right here means a part with no headers. The search below needs two breaks in
      // a row and would run on into the content.
      if (d.substr(0, 2) == "\r\n") {
        end = 0;
        break;
      }
      end = d.find("\r\n\r\n");
      if (end != std::string_view::npos) break;
      if (d.size() > headerCap) throw Malformed("part header too long");
      if (!w.More()) throw Malformed("body ends in a part header");
    }
    Headers h = ParseHeaders(w.Data().substr(0, end));
    w.Skip(end == 0 ? 2 : end + 4);

    std::string disposition = h.Get("Content-Disposition");
    std::string name = ParamOf(disposition, "name");
    bool isFile = disposition.find("filename") != std::string::npos && !ParamOf(disposition, "filename").empty();
    std::string value;
    // Stays null for a part without a name: its bytes are read and counted as text, then dropped,
    // even if it has a file name.
    FilePart* file = nullptr;
    if (isFile && !name.empty()) {
      files.push_back(FilePart{});
      file = &files.back();
      file->Name = name;
      file->FileName = BaseName(ParamOf(disposition, "filename"));
      file->ContentType = h.Get("Content-Type");
      file->Header = h;
    }
    Sink sink(file, &value, text);
    for (;;) {
      std::string_view d = w.Data();
      auto at = d.find(delim);
      if (at != std::string_view::npos) {
        sink.Put(d.substr(0, at));
        w.Skip(at + delim.size());
        break;
      }
      // With boundary "AB" the delimiter has 6 bytes, so of 100 unread bytes without a match 95
      // are passed on and 5 wait for the next read.
      std::size_t safe = d.size() - std::min(d.size(), delim.size() - 1);
      sink.Put(d.substr(0, safe));
      w.Skip(safe);
      if (!w.More()) throw Malformed("body ends inside a part");
    }
    sink.Close();
    if (!isFile && !name.empty()) values.Add(name, std::move(value));
  }
}

}  // namespace tarn::http
