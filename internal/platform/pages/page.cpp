/*
 * Builds the template sets of the frame and the office pages, and turns a set with its data into a
 * finished HTTP answer. Every set starts from the shared frame files; office sets add the
 * registered menu and then the page's own files, so Menu has to run before they are built, above
 * all before FrameOffice, which keeps its first result. screen renders the template and passes the
 * text through a fixed chain of edits that look for marks in it. The status and body go out after
 * the last edit, so a failed rendering can still answer 500.
 */
#include "platform/pages/page.h"

#include <map>
#include <mutex>

#include "platform/base/fail.h"
#include "platform/door/person.h"
#include "platform/leave/unsaved.h"
#include "platform/veil/veil.h"
#include "platform/pages/lock.h"
#include "platform/pages/marks.h"
#include "platform/pages/money.h"
#include "platform/pages/network.h"
#include "platform/pages/inside.h"
#include "platform/pages/papers.h"

namespace tarn::pages {
namespace {

struct Registered {
  // Guards both fields below, which change together.
  std::mutex mu;
  // Borrowed, not owned: the tree has to live until ForgetMenu. Null means that no menu is
  // registered.
  const embed::Tree* files = nullptr;
  std::vector<std::string> names;
};
Registered& menu() {
  // Built on first use, so it is ready even when called while other static objects are being set
  // up.
  static Registered m;
  return m;
}

std::string FramePath(std::string_view name) { return "frame/" + std::string(name); }

}  // namespace

const std::vector<Paint>& Paints() {
  static const std::vector<Paint> paints = {
      {"amber", "Янтарный"}, {"red", "Красный"},  {"orange", "Оранжевый"}, {"yellow", "Жёлтый"},
      {"green", "Зелёный"},  {"teal", "Бирюзовый"}, {"blue", "Синий"},       {"violet", "Фиолетовый"},
      {"pink", "Розовый"},   {"graphite", "Графит"},
  };
  return paints;
}

templates::Value Args(std::span<const templates::Value> pairs) {
  templates::Map out;
  // A last value without a partner is dropped: three values give one pair.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    // A key that is not text becomes ""; when a key is repeated, the last value wins.
    std::string key = pairs[i].kind() == templates::Kind::Text ? std::string(pairs[i].AsText()) : "";
    out[key] = pairs[i + 1];
  }
  return templates::Value(std::move(out));
}

templates::FuncMap Funcs() {
  templates::FuncMap funcs = MoneyFuncs();
  funcs["args"] = [](std::span<const templates::Value> a) { return Args(a); };
  funcs["paints"] = [](std::span<const templates::Value> a) {
    if (!a.empty()) throw Error("wrong number of args for paints: want 0 got " + std::to_string(a.size()));
    return templates::Value::View(Paints());
  };
  return funcs;
}

void Menu(const embed::Tree& files, std::vector<std::string> names) {
  Registered& m = menu();
  std::lock_guard lock(m.mu);
  if (m.files) throw Error("меню офиса подключено дважды");
  m.files = &files;
  m.names = std::move(names);
}

// Allows Menu to be called again. Sets already built, including those kept by FrameOffice, do not
// change.
void ForgetMenu() {
  Registered& m = menu();
  std::lock_guard lock(m.mu);
  m.files = nullptr;
  m.names.clear();
}

templates::Set frame(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const auto& n : names) paths.push_back(FramePath(n));
  // These go into every set because the drawing itself calls some of their templates: stripped
  // runs "wrong" and "done", and screen runs "papers".
  for (const char* n : {"wrong.html", "done.html", "window.html", "papers.html", "look.html", "stamp.html",
                        "network.html", "more.html"})
    paths.push_back(FramePath(n));
  templates::Set set(names.empty() ? "" : names.front());
  set.Funcs(Funcs());
  set.Parse(FrameFiles(), paths);
  return set;
}

templates::Set Layout() { return frame({"layout.html"}); }

templates::Set OfficeLayout() {
  templates::Set set = frame({"office.html", "menu.html"});
  Registered& m = menu();
  std::lock_guard lock(m.mu);
  if (m.files) set.Parse(*m.files, m.names);
  return set;
}

templates::Set OfficePage(const embed::Tree& files, std::string_view name, const std::vector<Block>& blocks) {
  // The page's files are parsed after the layout, and the blocks after the page, in the order
  // given.
  templates::Set set = OfficeLayout().Clone();
  set.Parse(files, {name});
  for (const Block& b : blocks) {
    if (!b.FS) throw Error("office page " + std::string(name) + ": block " + b.Name + " has no files");
    set.Parse(*b.FS, {std::string_view(b.Name)});
  }
  return set;
}

std::string stripped(const templates::Set& set, std::string page, const std::string& done,
                     const std::optional<Sentence>& wrong) {
  std::string toast, prefix;
  try {
    // A failure outweighs a success: when both are given, only the failure is shown.
    if (wrong && !wrong->text.empty()) {
      std::string what = wrong->what.empty() ? "Не выполнено" : wrong->what;
      toast = set.Execute("wrong", templates::Map{{"what", what}, {"why", wrong->text}});
      prefix = what + ". " + wrong->text;
    } else if (!done.empty()) {
      toast = set.Execute("done", templates::Value(done));
      prefix = done;
    }
  } catch (const std::exception&) {
    // The message is optional: if its template fails, the page still goes out, without it and with
    // its title unchanged.
    toast.clear();
  }
  if (!toast.empty()) {
    std::size_t title = page.find("<title>");
    // The message also opens the title: "Сохранено" gives "<title>Сохранено — " followed by the
    // page's own title. 7 is the length of "<title>".
    if (title != std::string::npos) page.insert(title + 7, templates::EscapeHTML(prefix) + " — ");
  }
  static constexpr std::string_view mark = "<div data-strip></div>";
  // The message takes the place of the last mark and the earlier ones are removed; with no message
  // all of them are.
  std::size_t last = page.rfind(mark);
  if (toast.empty() || last == std::string::npos) return inside::ReplaceAll(page, mark, "");
  std::string before = inside::ReplaceAll(std::string_view(page).substr(0, last), mark, "");
  return before + toast + page.substr(last + mark.size());
}

void screen(http::Response& w, http::Request& r, const templates::Set& t, std::string_view name, const templates::Value& data,
            int status) {
  std::string page;
  try {
    page = t.Execute(name, data);
  } catch (const std::exception& e) {
    return http::Plain(w, 500, "render " + std::string(name) + ": " + e.what());
  }
  // This is the Said that takes the request, not the money function of the same name.
  std::optional<Sentence> wrong = Said(r, "wrong");
  std::optional<Sentence> done = Said(r, "done");
  page = stripped(t, std::move(page), done ? done->text : "", wrong);
  page = leave::Marked(std::move(page), r);

  bool office = name == "office", framed = false;
  if (office) {
    // Runs before lined, so data-line ends up first among the attributes of main.
    std::tie(page, framed) = framedPage(std::move(page), r);
    page = lined(std::move(page), r);
  }
  page = door::Draw(std::move(page), t, r);
  if (office) {
    static constexpr std::string_view here = " data-here";
    static constexpr std::string_view current = " aria-current=\"page\"";
    // framedPage has already run the lock where it was needed, and a framed page gets no papers or
    // lists of this office.
    if (framed) {
      page = inside::ReplaceAll(page, here, current);
    } else {
      door::Person person = door::At(r);
      if (person.May || page.find("data-of-network") != std::string::npos)
        page = locked(std::move(page), person.May, inside::Joined(r.Path, r.RawQuery), false, lineOf(r).up);
      // True when the address shown is itself one of the open papers. Then, or when withPapers
      // sets `on`, the section link loses its data-here mark without becoming the current page.
      bool onPaper = false;
      for (const Paper& p : readPapers(r))
        if (inside::SplitAddress(p.At).path == r.Path) onPaper = true;
      bool on = false;
      page = withPapers(
          std::move(page),
          [&](const std::vector<Paper>& papers) {
            try {
              // Papers that cannot be drawn become an empty text, so they do not cost the reader
              // the page.
              return t.Execute("papers", templates::Value::View(papers));
            } catch (const std::exception&) {
              return std::string();
            }
          },
          w, r, &on);
      page = withLists(std::move(page), w, r);
      page = inside::ReplaceAll(page, here, onPaper || on ? std::string_view() : current);
    }
  }
  page = placed(std::move(page), r);
  page = named(std::move(page), r);
  page = withBanner(std::move(page), r);
  page = veil::Over(std::move(page));

  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  // The page depends on the person and on messages of this one request, so no cache may keep it.
  w.Header().Set("Cache-Control", "no-store");
  // A status given by the caller wins. With 0, a failure message makes it 409 and anything else
  // 200.
  int code = status != 0 ? status : wrong && !wrong->text.empty() ? 409 : 200;
  w.WriteHeader(code);
  w.Write(page);
}

void Screen(http::Response& w, http::Request& r, const templates::Set& t, std::string_view name, const templates::Value& data) {
  screen(w, r, t, name, data, 0);
}

namespace inside {

const templates::Set& FrameOffice(std::string_view file) {
  // Holds either the set or the failure that building it ended with.
  struct Built {
    std::optional<templates::Set> set;
    std::exception_ptr failure;
  };
  // Held while building too, so two requests for the same file cannot build it twice.
  static std::mutex mu;
  static std::map<std::string, Built, std::less<>> built;
  std::lock_guard lock(mu);
  auto it = built.find(file);
  if (it == built.end()) {
    Built b;
    try {
      b.set = OfficePage(FrameFiles(), file);
    } catch (...) {
      // The failure is kept as well: later calls throw it again without another attempt.
      b.failure = std::current_exception();
    }
    it = built.emplace(std::string(file), std::move(b)).first;
  }
  if (it->second.failure) std::rethrow_exception(it->second.failure);
  // The reference stays valid after the lock is released, because entries are never erased and a
  // map does not move them when it grows.
  return *it->second.set;
}

}  // namespace inside

}  // namespace tarn::pages
