/*
 * Draws an office page in a frame other than the venue's own, and prepares the forms and answers
 * that pass between this office and the network office. The frame and the state of the line ride
 * on the request: WithFrame and WithLine put them there before the page is drawn, and framedPage,
 * lined and the drawing read them back. Pages are edited as text by searching for exact marks, so
 * where a mark is absent that place stays as it was. NetworkSheet takes a foreign page apart,
 * cleans its pieces and hands them to screen, which draws them like an office page of this
 * program.
 */
#include "platform/pages/network.h"

#include <openssl/rand.h>
#include <re2/re2.h>

#include <limits>

#include "platform/base/text.h"
#include "platform/door/person.h"
#include "platform/http/inside.h"
#include "platform/pages/lock.h"
#include "platform/pages/marks.h"
#include "platform/pages/page.h"
#include "platform/pages/inside.h"

namespace tarn::pages {
namespace {

// The request finds carried values by their type; a type private to this file means that only
// WithFrame and frameOf reach this one.
struct FrameCarried {
  Frame frame;
};
// Its absence from the request means the state is unknown, which lineOf keeps apart from a line
// that is down.
struct LineCarried {
  bool up;
};

void ReplaceFirst(std::string& page, std::string_view mark, std::string_view with) {
  std::size_t at = page.find(mark);
  if (at != std::string::npos) page.replace(at, mark.size(), with);
}

// A body read again from memory.
struct MemoryBody : http::Request::Body {
  std::string bytes;
  // The next byte to hand out. It never passes bytes.size(), so the subtraction in Read cannot
  // wrap, and at the end Read returns 0.
  std::size_t at = 0;
  explicit MemoryBody(std::string b) : bytes(std::move(b)) {}
  std::size_t Read(char* into, std::size_t n) override {
    std::size_t k = std::min(n, bytes.size() - at);
    std::copy_n(bytes.data() + at, k, into);
    at += k;
    return k;
  }
};

// The first "network-press" part of a multipart body that is not a file; "" when none, and at a
// part that cannot be read.
std::string MultipartKey(std::string_view body, const std::string& boundary) {
  if (boundary.empty()) return "";
  const std::string dash = "--" + boundary;
  std::size_t at = body.find(dash);
  // Each turn starts with `at` on the dashes of a boundary.
  while (at != std::string_view::npos) {
    at += dash.size();
    // Two more dashes after the boundary close the whole body, so no part follows.
    if (body.substr(at, 2) == "--") return "";
    std::size_t head = body.find("\r\n", at);
    if (head == std::string_view::npos) return "";
    std::size_t headEnd = body.find("\r\n\r\n", head);
    if (headEnd == std::string_view::npos) return "";
    std::string_view headers = body.substr(head + 2, headEnd - head - 2);
    // The line break before the next boundary belongs to the boundary, not to the value. A part
    // with no boundary after it is cut short and gives no key.
    std::size_t next = body.find("\r\n" + dash, headEnd + 4);
    if (next == std::string_view::npos) return "";
    std::string disposition;
    std::size_t line = 0;
    // Goes through the part's header lines; if Content-Disposition is repeated, the last one
    // counts.
    while (line <= headers.size()) {
      std::size_t stop = headers.find("\r\n", line);
      std::string_view one = headers.substr(line, stop == std::string_view::npos ? std::string_view::npos : stop - line);
      std::size_t colon = one.find(':');
      if (colon != std::string_view::npos && http::SameFold(http::TrimBlanks(one.substr(0, colon)), "Content-Disposition"))
        disposition = std::string(http::TrimBlanks(one.substr(colon + 1)));
      if (stop == std::string_view::npos) break;
      line = stop + 2;
    }
    // Either spelling of the file name marks a file. Such a part is passed over and the search
    // goes on, so a real field further down is still found.
    bool file = disposition.find("filename=") != std::string::npos || disposition.find("filename*=") != std::string::npos;
    // At most 64 bytes of the value are copied, however long the field is; a key made by pressKey
    // has 16.
    if (http::ParamOf(disposition, "name") == "network-press" && !file)
      return std::string(body.substr(headEnd + 4, std::min<std::size_t>(64, next - headEnd - 4)));
    // Skips the line break, so that `at` is on the dashes again.
    at = next + 2;
  }
  return "";
}

// Sheet and Script are HTML, so the template puts them in as markup, while Title and Section are
// plain text.
struct NetworkPage {
  std::string Title, Section;
  templates::HTML Sheet, Script;
};
TARN_RECORD(NetworkPage, Title, Section, Sheet, Script);

// A script address of this program's own origin: a path, never another host or scheme.
bool OwnScript(std::string_view src) {
  // Browsers read both "//host" and "/\host" as the address of another host, although they begin
  // with a slash.
  if (!src.starts_with("/") || src.starts_with("//") || src.starts_with("/\\")) return false;
  // Browsers drop tabs and line breaks inside an address, so a slash, a tab and a slash would turn
  // into "//".
  return src.find_first_of("\\ \t\r\n") == std::string_view::npos;
}

// The external scripts after the page's main, drawn again from their addresses alone.
std::string ScriptsOf(std::string_view tail) {
  // Only blanks may stand between the tags, so a script with code of its own does not match and is
  // left out.
  static const RE2 script("(?is)(<script\\b[^>]*>)\\s*</script>");
  std::string out;
  re2::StringPiece rest(tail.data(), tail.size());
  re2::StringPiece tag;
  while (RE2::FindAndConsume(&rest, script, &tag)) {
    auto a = attributes(std::string_view(tag.data(), tag.size()));
    // Unescaped before the check, so that the address is judged in the form the browser will use;
    // it is escaped again when written out. Of the other attributes only defer and async survive.
    std::string src = inside::UnescapeHTML(a.count("src") ? a.at("src") : "");
    if (!OwnScript(src)) continue;
    out += "<script src=\"" + templates::EscapeHTML(src) + "\"";
    if (a.count("defer")) out += " defer";
    if (a.count("async")) out += " async";
    out += "></script>";
  }
  return out;
}

// Every POST form of the text, not marked data-again, made a network form.
std::string NetworkForms(std::string_view part) {
  static const RE2 form("(?i)(<form\\b[^>]*>)");
  std::string out;
  re2::StringPiece rest(part.data(), part.size());
  re2::StringPiece tag;
  // Start of the text not yet copied to `out`. `rest` and `tag` point into `part` as well, which
  // is what makes the pointer differences below valid.
  const char* copied = part.data();
  while (RE2::FindAndConsume(&rest, form, &tag)) {
    auto a = attributes(std::string_view(tag.data(), tag.size()));
    // A form passed over needs no copying here: it stays in the uncopied stretch and goes out with
    // the next piece. A form without a method is a GET form in HTML.
    if (a.count("data-again") || a.count("data-of-network") || inside::Upper(a.count("method") ? a.at("method") : "") != "POST")
      continue;
    out.append(copied, tag.data() - copied);
    // 5 is the length of "<form". The tag name comes out in lower case and the attributes as they
    // were: <FORM method="POST"> becomes <form data-of-network method="POST">.
    out += "<form data-of-network" + std::string(tag.data() + 5, tag.size() - 5);
    copied = tag.data() + tag.size();
  }
  out.append(copied, part.data() + part.size() - copied);
  return out;
}

}  // namespace

http::Request& WithFrame(http::Request& r, Frame frame) {
  r.Set(FrameCarried{std::move(frame)});
  return r;
}

std::optional<Frame> frameOf(const http::Request& r) {
  const FrameCarried* f = r.Get<FrameCarried>();
  if (!f) return std::nullopt;
  return f->frame;
}

std::pair<std::string, bool> framedPage(std::string page, const http::Request& r) {
  std::optional<Frame> frame = frameOf(r);
  if (!frame) return {std::move(page), false};
  // Must equal the opening tag in the page byte for byte, or the page keeps its own rail.
  static constexpr std::string_view rail = "<nav class=\"rail\" aria-label=\"Разделы офиса\">";
  std::size_t at = page.find(rail);
  if (at != std::string::npos) {
    // The first closing tag after the opening one ends the rail, so the rail must hold no nav of
    // its own; 6 is the length of "</nav>".
    std::size_t end = page.find("</nav>", at);
    if (end != std::string::npos) page.replace(at, end + 6 - at, frame->Rail);
  }
  ReplaceFirst(page, "<div data-papers></div>", frame->Line);
  door::Person person = door::At(r);
  if (frame->Look || person.May || page.find("data-of-network") != std::string::npos)
    page = locked(std::move(page), person.May, inside::Joined(r.Path, r.RawQuery), frame->Look, lineOf(r).up);
  // Done after the lock, so data-network stands in front of the attributes the lock adds to main.
  if (frame->Network) ReplaceFirst(page, "<main", "<main data-network");
  return {std::move(page), true};
}

http::Request& WithLine(http::Request& r, bool up) {
  r.Set(LineCarried{up});
  return r;
}

Line lineOf(const http::Request& r) {
  const LineCarried* l = r.Get<LineCarried>();
  return l ? Line{l->up, true} : Line{};
}

std::string lined(std::string page, const http::Request& r) {
  // An unknown state leaves main unmarked instead of showing the line as off.
  Line line = lineOf(r);
  if (!line.told) return page;
  ReplaceFirst(page, "<main", line.up ? "<main data-line=\"on\"" : "<main data-line=\"off\"");
  return page;
}

std::string pressKey() {
  unsigned char bytes[8];
  // On failure the bytes are not used at all; a caller must take "" as having no key.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  return Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

Press PressOf(http::Request& r) {
  if (r.Method != "POST") return {};
  std::string body = r.ReadAll();
  if (body.empty()) return {};
  // The bytes go back for the next handler; they were read within the limit already.
  r.SetBody(std::make_unique<MemoryBody>(body), static_cast<std::int64_t>(body.size()));
  r.LimitBody(std::numeric_limits<std::int64_t>::max());
  std::string type = r.Header.Get("Content-Type");
  std::string media = http::MediaType(type);
  Press out{.body = body};
  // Any other content type leaves the key empty, but the body is still returned.
  if (media == "multipart/form-data") {
    out.key = MultipartKey(body, http::ParamOf(type, "boundary"));
  } else if (media == "application/x-www-form-urlencoded") {
    out.key = http::ParseQuery(body).Get("network-press");
  }
  return out;
}

std::string ofNetwork(std::string page) {
  // The first opening and the last closing tag bound the stretch to rewrite; forms before or after
  // it stay as they are.
  std::size_t start = page.find("<main");
  std::size_t end = page.rfind("</main>");
  if (start == std::string::npos || end == std::string::npos || end < start) return page;
  return page.substr(0, start) + NetworkForms(std::string_view(page).substr(start, end - start)) + page.substr(end);
}

void NetworkSheet(http::Response& w, http::Request& r, int status, const std::string& page) {
  // A pointer, because the set is needed after the try block. FrameOffice keeps its sets for the
  // life of the program, so it stays valid.
  const templates::Set* set = nullptr;
  try {
    set = &inside::FrameOffice("frame/network_sheet.html");
  } catch (...) {
    return Fail(w, std::current_exception());
  }
  // This title stays when the answer has no usable one.
  NetworkPage data{.Title = "Офис сети", .Section = Section(r.Path)};
  std::size_t title = page.find("<title>");
  std::size_t titleEnd = page.find("</title>");
  if (title != std::string::npos && titleEnd != std::string::npos && title < titleEnd) {
    // The template escapes the title again, so without unescaping "&amp;" would reach the reader
    // as "&amp;amp;". 7 is the length of "<title>".
    data.Title = inside::UnescapeHTML(std::string_view(page).substr(title + 7, titleEnd - title - 7));
    static constexpr std::string_view office = " — офис";
    // The office template adds this ending itself; left in, it would appear twice.
    if (data.Title.ends_with(office)) data.Title.resize(data.Title.size() - office.size());
  }
  std::size_t main = page.find("<main");
  std::size_t mainEnd = page.rfind("</main>");
  if (main != std::string::npos && mainEnd != std::string::npos && main < mainEnd) {
    // The answer's own main tag is dropped with its attributes, since the frame draws its own
    // main.
    std::size_t open = page.find('>', main);
    if (open != std::string::npos && open < mainEnd) {
      std::string inner = page.substr(open + 1, mainEnd - open - 1);
      static const RE2 keys(
          "(?i)(<form\\b[^>]*\\bdata-of-network\\b[^>]*>)<input type=\"hidden\" name=\"network-press\" value=\"[0-9a-f]*\">");
      // Removes a key field only where it directly follows the tag of a network form; \1 puts that
      // tag back.
      RE2::GlobalReplace(&inner, keys, "\\1");
      data.Sheet.text = NetworkForms(inner);
    }
    data.Script.text = ScriptsOf(std::string_view(page).substr(mainEnd));
  }
  // The name "office" makes screen run its office steps, among them the lock and the line state. A
  // status of 0 would let screen choose the code.
  screen(w, r, *set, "office", templates::Value::View(data), status);
}

}  // namespace tarn::pages
