// The card's routes: drawing the card for its tab, the sheet press with every refusal placed under
// its field, the sheet of a new item, and the tech card tab of a prep handed to its area.
#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/base/fail.h"
#include "platform/db/db.h"
#include "platform/http/shelf.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"
#include "platform/paper/paper.h"
#include "platform/picture/picture.h"
#include "recipes/pages.h"
#include "recipes/recipes.h"
#include "stockcard/stockcard.h"

#include <utf8proc.h>

namespace tarn::stockcard {

// Lists the members a template can reach by name, so a member the page starts to use has to be
// added here as well.
TARN_RECORD(Tab, Name, Href, On);
TARN_RECORD(Mark, ID, Name, Sold, Beer, Pieces, Bottled, Bought, Supply);
TARN_RECORD(Article, Account, Title);

namespace {

// A twin of a new item as the sheet offers it.
struct Twin {
  std::string ID, Name;
  bool Takes = false;  // it can go into the document line waiting for the new item
  bool Coded = false, Out = false;
};
TARN_RECORD(Twin, ID, Name, Takes, Coded, Out);

// The page data of the card.
struct Page {
  // Back and Came are the link out of the card and its caption. Fresh replaces them when a
  // document line is waiting for the new item.
  std::string Title, Section = "stock", Head, Action, Back = "/office/stock", Came = "Склад";
  stock::Item Item;
  bool New = false;
  bool Locked = false;  // the item moved: its unit is fixed
  std::string Stood;    // the stored unit
  // Stays empty unless this item was joined into another; then it holds that one's name.
  std::string JoinedInto;
  // For a stored item these are the kinds it may still become, for a new one the whole list.
  std::vector<Mark> Kinds;
  std::vector<stock::Keeper> Keepers = stock::Keepers();
  std::vector<std::string> Units = {"л", "кг", "шт"};
  // Twins holds ready sentences about barcodes a stored item shares with others; the possible
  // doubles of a new item are in Already.
  std::vector<std::string> Producers, Twins;
  std::vector<Article> Articles;
  std::vector<Tab> Tabs;
  // Filled only when the tech card tab is drawn, by Show or by Press.
  std::optional<recipes::Card> Card;
  std::optional<paper::Waited> Waited;  // the document line waiting for the new item
  std::vector<Twin> Already;            // items the new one may be
  bool Moves = false;
  std::vector<stock::Movement> Movements;
  std::string Stamp, Focus;
  std::map<std::string, std::string> Refused;

  std::string Bad(const std::string& field) const {
    auto at = Refused.find(field);
    return at == Refused.end() ? "" : at->second;
  }
  // With a single kind left there is nothing to choose.
  bool Fixed() const { return Kinds.size() == 1; }
  // Kinds can be empty: an item of kind "packaged" that has moved in "л" fits none, and then an
  // empty Mark is returned.
  Mark Only() const { return Kinds.empty() ? Mark{} : Kinds.front(); }
};

}  // namespace
}  // namespace tarn::stockcard

namespace tarn::stock {
// Keeper belongs to tarn::stock, so its record is declared in that namespace and not beside the
// others.
TARN_RECORD(Keeper, ID, Name);
}  // namespace tarn::stock

namespace tarn::stockcard {
namespace {

// Bad, Fixed and Only are methods listed along with the fields. Refused is left out: the template
// asks Bad for the refusal of one field.
TARN_RECORD(Page, Title, Section, Head, Action, Back, Came, Item, New, Locked, Stood, JoinedInto, Kinds, Keepers, Units,
            Producers, Twins, Articles, Tabs, Card, Waited, Already, Moves, Movements, Stamp, Focus, Bad, Fixed, Only);

// Turns a kind into the flags the sheet is drawn by. "packaged" gets Beer, Sold, Pieces, Bottled
// and Bought, while "prep" gets none of them. Sold is built from Beer, so Beer has to be set
// first.
Mark MarkOf(const stock::Kind& k) {
  Mark m{k.ID, k.Name};
  m.Beer = k.ID == "draught" || k.ID == "packaged";
  m.Sold = m.Beer || k.ID == "goods";
  m.Pieces = k.ID == "packaged" || k.ID == "goods";
  m.Bottled = k.ID == "packaged";
  m.Bought = k.ID != "prep";
  m.Supply = k.ID == "supply";
  return m;
}

// Tells whether a kind can be counted in a unit. Kinds not named here take any unit.
bool Counts(const std::string& kind, const std::string& unit) {
  if (kind == "draught") return unit == "л" || unit == "кг";
  if (kind == "packaged" || kind == "goods") return unit == "шт";
  return true;
}

// The first refused field in the order of the sheet gets the cursor.
std::string FocusOf(const Page& p) {
  // When several fields are refused the earliest in this list wins, so it has to follow the order
  // of the sheet.
  for (const char* f : {"name", "kind", "sort", "unit", "volume", "stocked", "article", "barcodes", "paint", "picture"})
    if (p.Refused.count(f)) return f;
  // the twins stand above the sheet: the page stays at its top for them
  if (!p.New || !p.Already.empty()) return "";
  // A new sheet leads to the next thing to fill: the name, then the kind, and with both known the
  // save button.
  return p.Item.Name.empty() ? "name" : p.Item.Kind.empty() ? "kind" : "save";
}

// The fields of a refusal's detail lines ("field: why").
std::map<std::string, std::string> Fields(const std::exception_ptr& e) {
  // The map stays empty for anything but a ZB001 refusal, and Refuse then shows the general reason
  // instead.
  std::map<std::string, std::string> out;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    const db::Error* d = db::DbErrorOf(x);
    if (!d || d->State != "ZB001") return out;
    std::string_view rest = d->Detail;
    while (!rest.empty()) {
      // Takes one line per turn: "name: taken\nunit: fixed" gives two entries. On the last line
      // end is npos, so substr takes all that is left.
      std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // Splits at the first ": ", so further colons stay in the reason. A line without one is
      // skipped, and if a field comes twice the later reason stays.
      std::size_t colon = line.find(": ");
      if (colon != std::string_view::npos) out[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 2));
    }
  } catch (...) {
  }
  return out;
}

// The typed sheet over an item: only the sheet's own fields, each as its first value.
void Typed(http::Request& r, stock::Item& item) {
  http::Values& f = r.Form();
  item.Name = f.Get("name");
  item.Unit = f.Get("unit");
  item.Kind = f.Get("kind");
  stock::About& a = item.About;
  a.Producer = f.Get("producer");
  a.Description = f.Get("description");
  a.Volume = f.Get("volume");
  a.Keeper = f.Get("keeper");
  a.Paint = f.Get("paint");
  a.Picture = f.Get("picture");
  // Records that the form had the barcodes field at all, which tells a field emptied by hand from
  // a sheet that did not show it.
  a.Coded = f.Has("barcodes");
  a.Barcodes = f.Get("barcodes");
}

std::vector<Article> Articles(db::Pool& pool, const db::Ctx& ctx) {
  try {
    db::Rows rows = pool.Query(ctx, "expense articles", "select account, title from ledger.articles()");
    std::vector<Article> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back({rows.Text(i, 0), rows.Text(i, 1)});
    return out;
  } catch (...) {
    throw Error::Wrap("expense articles");
  }
}

// The supply part as the form carries it, only when the sheet showed it.
// The word with its first letter in lower case.
std::string Lowered(const std::string& word) {
  utf8proc_int32_t c = 0;
  // n is the number of bytes the first letter takes, two for a Cyrillic one: "Техкарта" becomes
  // "техкарта".
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(word.data()),
                                        static_cast<utf8proc_ssize_t>(word.size()), &c);
  // An empty word or malformed UTF-8 has no letter to change and comes back as it was.
  if (n <= 0) return word;
  utf8proc_uint8_t low[4];
  // The small letter may take a different number of bytes than the capital, so it is written with
  // its own length m while the rest is cut at n.
  utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(c), low);
  return std::string(reinterpret_cast<const char*>(low), m) + word.substr(n);
}

// The "supplied" field says the sheet had this part. Without it nothing in a is touched, and Save
// then puts the stored values back.
void Supplying(http::Request& r, const std::vector<Article>& offered, stock::About& a) {
  if (r.FormValue("supplied").empty()) return;
  a.Supplied = true;
  // Spent is the opposite of the "stocked" box. A browser sends nothing for a cleared box, so only
  // "supplied" tells a cleared box from one that was not on the sheet.
  a.Spent = r.FormValue("stocked").empty();
  a.Article = r.FormValue("article");
  std::vector<std::string> codes;
  for (const auto& o : offered) codes.push_back(o.Account);
  // The accounts that were on offer go to the store together with the chosen one.
  a.Articles = codes;
}

// One Card serves all the routes, so it keeps nothing about a request: each handler builds its own
// Page. It holds the Service by reference, so the Service must outlive the routes.
struct Card {
  Service& s;
  // Built once with the Card. The blocks of the tech card and of the waiting line are added
  // because the page draws both.
  templates::Set page = pages::OfficePage(Files(), "web/item.html", Blocks());

  static std::vector<pages::Block> Blocks() {
    std::vector<pages::Block> b = recipes::Blocks();
    b.push_back(paper::WaitedBlock());
    return b;
  }

  std::string At(const std::string& id) { return "/office/stock/" + id; }

  recipes::Door DoorOf(const std::string& id) {
    // Dereferences s.cards, so callers must know it is set: Show goes by the third tab, Press
    // checks it first.
    return s.cards->PrepDoor(id, At(id) + "?tab=card", &s.store, nullptr);
  }

  // The card of a stored item for the request's tab; nullopt when there is no such item.
  std::optional<Page> Load(http::Request& r, const std::string& id) {
    std::optional<stock::Item> item = s.store.Item(r, id);
    if (!item) return std::nullopt;
    Page p;
    p.Item = *item;
    p.Head = item->Name;
    p.Action = At(id);
    p.Stood = item->Unit;
    stock::Period ever = s.store.MovementsTotal(r, id, "", "");
    // A single movement at any time fixes the unit, and through Becoming it also narrows the
    // kinds.
    p.Locked = ever.Ever > 0;
    p.Kinds = Becoming(item->Kind, item->Unit, p.Locked);
    if (auto joined = s.store.JoinedInto(r, id)) p.JoinedInto = joined->Name;
    // The tech card tab needs both a prep and the tech cards service; without either the item has
    // two tabs.
    bool prep = item->Kind == "prep" && s.cards;
    std::string tab = r.Query().Get("tab");
    // A tab the item does not have, or an unknown one, falls back to the main sheet instead of
    // failing.
    if (tab == "card" && !prep) tab.clear();
    if (tab != "card" && tab != "moves") tab.clear();
    p.Tabs.push_back({"Основное", At(id), tab.empty()});
    if (prep) p.Tabs.push_back({"Техкарта", At(id) + "?tab=card", tab == "card"});
    p.Tabs.push_back({"Движения", At(id) + "?tab=moves", tab == "moves"});
    p.Title = item->Name + (tab == "card" ? " · техкарта" : tab == "moves" ? " · движения" : "");
    if (tab == "moves") {
      p.Moves = true;
      p.Movements = s.store.Movements(r, id, "", "", 1);
    }
    // Only the main sheet is a form, so the other tabs skip these queries.
    if (tab.empty()) {
      p.Stamp = r.FormValue("stamp");
      // The stamp the form brought wins over a new one, so a sheet redrawn after a refusal still
      // carries the state it was first opened on.
      if (p.Stamp.empty()) p.Stamp = s.store.ItemStamp(r, id);
      p.Producers = s.store.Producers(r);
      for (const auto& shared : s.store.SharedBarcodes(r, id)) {
        std::string names;
        // The outer quotes are added below, so names A and B come out as «A», «B».
        for (const auto& n : shared.Items) names += (names.empty() ? "" : "», «") + n;
        p.Twins.push_back("Штрихкод " + shared.Code + " есть и у «" + names + "»");
      }
      if (item->Kind == "supply") p.Articles = Articles(s.store.pool, r);
    }
    return p;
  }

  // Starts a new item's page from the request alone. Failures of the queries here are left to the
  // callers, Blank and Add.
  Page Fresh(http::Request& r) {
    Page p;
    p.New = true;
    p.Title = "Новая позиция";
    p.Action = "/office/stock/new";
    for (const auto& k : stock::Kinds()) p.Kinds.push_back(MarkOf(k));
    http::Values q = r.Query();
    std::string kind = r.FormValue("kind");
    // A kind from the request is taken only if it is one of the known ones; otherwise the choice
    // stays open.
    if (std::any_of(p.Kinds.begin(), p.Kinds.end(), [&](const Mark& m) { return m.ID == kind; })) p.Item.Kind = kind;
    // Anything but "bar", including no value, means the kitchen.
    p.Item.About.Keeper = r.FormValue("keeper") == "bar" ? "bar" : "kitchen";
    p.Item.Unit = "кг";
    std::string back = r.FormValue("back");
    // Only an address under /office/ is taken as the way back; otherwise the link stays on the
    // stock list.
    if (back.starts_with("/office/")) p.Back = pages::Inside(back);
    // a document line that sought the item by name comes back with it
    if (auto waited = s.store.Waits.For(r)) {
      // Runs after "back" was read, so the waiting line's own address replaces it.
      p.Waited = *waited;
      p.Back = waited->Back();
      p.Came = waited->Word;
      p.Item.Name = r.FormValue("name");
    }
    p.Producers = s.store.Producers(r);
    p.Articles = Articles(s.store.pool, r);
    return p;
  }

  // The items a new sheet may be about: by its name and typed barcodes, at most five.
  std::vector<Twin> TwinsOf(http::Request& r, const Page& p) {
    std::vector<std::string> codes;
    std::string_view rest = p.Item.About.Barcodes;
    while (!rest.empty()) {
      // Codes are split at any run of spaces, tabs or line breaks: "111  222" gives two codes, and
      // trailing blanks end the loop without an empty one.
      std::size_t from = rest.find_first_not_of(" \t\r\n");
      if (from == std::string_view::npos) break;
      std::size_t to = rest.find_first_of(" \t\r\n", from);
      codes.emplace_back(rest.substr(from, to - from));
      rest = to == std::string_view::npos ? std::string_view() : rest.substr(to);
    }
    std::vector<Twin> out;
    // With neither a name nor a code there is nothing to compare, so the store is not asked.
    if (paper::detail::Trim(p.Item.Name).empty() && codes.empty()) return out;
    // Takes is true only when a line is waiting and can hold the twin: a supply without stock
    // (Spent) fits only a line that accepts such items.
    for (const auto& t : s.store.Twins(r, {p.Item.Name}, codes))
      out.push_back({t.ID, t.Name, p.Waited && (!t.About.Spent || p.Waited->Spent), t.Coded, t.Out});
    return out;
  }

  // A twin shown on the sheet that the form did not carry back as seen.
  static bool Unseen(http::Request& r, const std::vector<Twin>& twins) {
    // The form sends back the twins it showed. If it showed A and the search now finds A and B, B
    // is unseen and the sheet is shown again; with no twins the answer is false.
    std::vector<std::string> seen = r.Form().All("twin_seen");
    return std::any_of(twins.begin(), twins.end(),
                       [&](const Twin& t) { return std::find(seen.begin(), seen.end(), t.ID) == seen.end(); });
  }

  // "Взять" on a twin: it goes into the waiting line instead of a new item.
  void TakeTwin(http::Response& w, http::Request& r, const std::string& id) {
    std::optional<stock::Item> item;
    try {
      // A malformed key leaves the item empty, so it ends in the same "not found" as an unknown
      // one.
      if (pages::Key(id)) item = s.store.Item(r, id);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (!item) return http::NotFound(w, r);
    auto waited = s.store.Waits.For(r);
    // The line may have stopped waiting since the sheet was drawn; the press then just opens the
    // twin's card.
    if (!waited) return http::Redirect(w, r, At(id), 303);
    // Checked again at the press, because the id comes from the form and the line may differ from
    // the one the sheet was drawn for.
    if (item->About.Spent && !waited->Spent)
      return pages::Undone(w, r, waited->Back(), "Не поставлено в строку",
                           "«" + item->Name + "» — расходник без остатков: " + Lowered(waited->Word) + " его не берёт.");
    s.store.Waits.Take(w, r, id, item->Name);
  }

  void Draw(http::Response& w, http::Request& r, Page p) {
    // The cursor depends on the refusals and the twins, so it is chosen last, when the page is
    // otherwise complete.
    p.Focus = FocusOf(p);
    pages::Screen(w, r, page, "office", templates::Value::View(p));
  }

  // A refused sheet drawn again with what was typed and every refusal under its field.
  void Refuse(http::Response& w, http::Request& r, Page p, const std::exception_ptr& e,
              const std::map<std::string, std::string>& extra = {}) {
    // e is null when nothing was thrown and only the fields in extra are refused, as with a
    // picture that was not accepted.
    p.Refused = e ? Fields(e) : std::map<std::string, std::string>{};
    for (const auto& [field, why] : extra)
      if (!why.empty()) p.Refused[field] = why;
    // The reason itself is said only when no field could be blamed; otherwise the line below
    // points to the marked fields.
    std::string said = e ? pages::Why(e) : "";
    if (!p.Refused.empty()) said = "Поправьте поля со значком: под каждым сказано, что не так.";
    if (!said.empty()) pages::Says(r, said);
    Draw(w, r, std::move(p));
  }

  void Show(http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    if (!pages::Key(id)) return http::NotFound(w, r);
    std::optional<Page> p;
    try {
      p = Load(r, id);
      // Three tabs mean a prep with the tech cards service present, so s.cards can be used here
      // without another check.
      if (p && r.Query().Get("tab") == "card" && p->Tabs.size() == 3) p->Card = s.cards->Open(r, DoorOf(id));
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (!p) return http::NotFound(w, r);
    Draw(w, r, std::move(*p));
  }

  void Save(http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    if (!pages::Key(id)) return http::NotFound(w, r);
    // The tech card tab posts to the same address with its own form, so it is sent off before any
    // field is read as the item's sheet.
    if (r.Query().Get("tab") == "card") return Press(w, r, id);
    std::string unpictured;
    std::optional<Page> p;
    try {
      // Has to come before Load, which already reads the stamp from the form.
      unpictured = picture::Keep(w, r, [this](const db::Ctx& c, const std::string& body, const std::string& type) {
        return s.store.PutPicture(c, body, type);
      });
      p = Load(r, id);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (!p) return http::NotFound(w, r);
    // Copied before Typed overwrites the item: the stored picture and supply fields are taken from
    // it below.
    stock::About was = p->Item.About;
    Typed(r, p->Item);
    stock::About& a = p->Item.About;
    // A failed picture stops the save for goods, or when the form had no kind field. With any
    // other typed kind the save goes on.
    if (!unpictured.empty() && (p->Item.Kind == "goods" || !r.Form().Has("kind"))) {
      a.Picture = was.Picture;
      return Refuse(w, r, std::move(*p), nullptr, {{"picture", unpictured}});
    }
    Supplying(r, p->Articles, a);
    // The sheet did not show the supply part, so its stored values are kept rather than saved as
    // blank.
    if (!a.Supplied) a.Spent = was.Spent, a.Article = was.Article;
    try {
      s.store.SaveItem(r, r.FormValue("stamp"), id, p->Item.Name, p->Item.Unit, p->Item.Kind, &a);
    } catch (...) {
      // The page already holds the typed values, so the user gets the sheet back with them and not
      // with the stored ones.
      return Refuse(w, r, std::move(*p), std::current_exception());
    }
    pages::Did(w, r, At(id), "Сохранено: «" + paper::detail::Trim(p->Item.Name) + "».");
  }

  // A press of the tech card tab, handed to the tech cards area.
  void Press(http::Response& w, http::Request& r, const std::string& id) {
    std::optional<stock::Item> item;
    try {
      item = s.store.Item(r, id);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // The item may be gone or no longer a prep by the time of the press; the user is then sent to
    // its main address.
    if (!item || item->Kind != "prep" || !s.cards) return http::Redirect(w, r, At(id), 303);
    recipes::Door door = DoorOf(id);
    std::string away = recipes::Away(r, door);
    // A non-empty address means the press is answered elsewhere, so the tech card is not touched.
    if (!away.empty()) return http::Redirect(w, r, away, 303);
    std::string said;
    std::optional<recipes::Card> card;
    std::optional<Page> p;
    try {
      // A returned card has to be drawn again, with the page loaded around it. No card means the
      // press is finished and said holds the words for the user.
      card = s.cards->Press(r, door, said);
      if (card) p = Load(r, id);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (!card) return pages::Did(w, r, door.At, said);
    p->Card = std::move(card);
    Draw(w, r, std::move(*p));
  }

  void Blank(http::Response& w, http::Request& r) {
    try {
      Page p = Fresh(r);
      // Twins are looked for before anything is typed, since a waiting line may already have
      // brought the name.
      p.Already = TwinsOf(r, p);
      Draw(w, r, std::move(p));
    } catch (...) {
      pages::Fail(w, std::current_exception());
    }
  }

  void Add(http::Response& w, http::Request& r) {
    std::string unpictured;
    Page p;
    try {
      // the picture intake reads the multipart body first; the form is read from it after
      unpictured = picture::Keep(w, r, [this](const db::Ctx& c, const std::string& body, const std::string& type) {
        return s.store.PutPicture(c, body, type);
      });
      // Taking a twin makes no new item, so it is settled before the sheet is read or checked.
      if (r.Form().Has("take_twin")) return TakeTwin(w, r, r.FormValue("take_twin"));
      p = Fresh(r);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    Typed(r, p.Item);
    stock::About& a = p.Item.About;
    // Only goods are held back by a failed picture; for other kinds it is ignored.
    if (!unpictured.empty() && p.Item.Kind == "goods") return Refuse(w, r, std::move(p), nullptr, {{"picture", unpictured}});
    Supplying(r, p.Articles, a);
    try {
      // Searched again with the typed name and barcodes, before the item is added: afterwards it
      // could be found as its own twin.
      p.Already = TwinsOf(r, p);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // the sheet made a second time what the stock already has: the twins are shown first
    if (Unseen(r, p.Already)) {
      // The first press only shows the twins. The second carries them back as seen and goes
      // through, unless a new one has turned up since.
      pages::Says(r, "Такая позиция, похоже, уже есть: возьмите её или, если это другая, нажмите кнопку ещё раз.");
      return Draw(w, r, std::move(p));
    }
    std::string id;
    try {
      id = s.store.AddItem(r, p.Item.Name, p.Item.Unit, p.Item.Kind, &a);
    } catch (...) {
      return Refuse(w, r, std::move(p), std::current_exception());
    }
    std::string name = paper::detail::Trim(p.Item.Name);
    // True means a waiting line took the new item and the response is already written, so nothing
    // more may be sent.
    if (s.store.Waits.Bring(w, r, id, name)) return;
    pages::Forget(w, r, "/office/stock/new");
    pages::Did(w, r, At(id), "Заведено: «" + name + "». На складе 0 — остаток появится после накладной.");
  }

  void Cancel(http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    if (!s.cards || !pages::Key(id)) return http::NotFound(w, r);
    std::string at = At(id) + "?tab=card";
    try {
      // The form names the card and the print it was shown with; the day that comes back is used
      // only in the message.
      std::string day = s.cards->CancelPrep(r, id, r.FormValue("card"), r.FormValue("print"));
      pages::Did(w, r, at, "Состав с " + day + " отменён.");
    } catch (...) {
      // A refusal leads back to the tech card tab with its reason, not to an error page.
      pages::Back(w, r, at, std::current_exception());
    }
  }
};

}  // namespace

// Lists the kinds a stored item may have: its own, and for "goods" or "ingredient" also the other
// of the two. Once moved, it must also fit the unit: an ingredient in "кг" can't become goods, in
// "шт" it can. The order is that of stock::Kinds.
std::vector<Mark> Becoming(const std::string& kind, const std::string& unit, bool moved) {
  auto swaps = [](const std::string& k) { return k == "goods" || k == "ingredient"; };
  std::vector<Mark> out;
  for (const auto& k : stock::Kinds()) {
    bool mine = k.ID == kind || (swaps(k.ID) && swaps(kind));
    if (mine && (!moved || Counts(k.ID, unit))) out.push_back(MarkOf(k));
  }
  return out;
}

void OfficeRoutes(Service& s, http::Mux& mux) {
  static std::once_flag worded;
  // The flag is static, so the words are registered once per process even if the routes are set up
  // again.
  std::call_once(worded, [] { pages::Words({{"POST /office/stock/{id}", "Не сохранено"}, {"POST /office/stock/new", "Не заведено"}}); });
  // Each handler that captures card holds a share of it, so it lives on after this function
  // returns.
  auto card = std::make_shared<Card>(Card{s});
  if (s.cards) {
    // a prep's tech card waits while a new stock item is made for one of its lines
    s.store.Waits.Await({.At = "/office/stock", .Word = "Техкарта", .Section = "stock", .Held = true});
  }
  mux.Handle("GET /office/stock/item.css", http::AreaFile(Files(), "web/item.css", "text/css; charset=utf-8"));
  mux.Handle("GET /office/stock/new", [card](http::Response& w, http::Request& r) { card->Blank(w, r); });
  mux.Handle("POST /office/stock/new", [card](http::Response& w, http::Request& r) { card->Add(w, r); });
  mux.Handle("GET /office/stock/{id}", [card](http::Response& w, http::Request& r) { card->Show(w, r); });
  mux.Handle("POST /office/stock/{id}", [card](http::Response& w, http::Request& r) { card->Save(w, r); });
  mux.Handle("POST /office/stock/{id}/card/cancel", [card](http::Response& w, http::Request& r) { card->Cancel(w, r); });
  // Opening the cancel address with GET, as on a reload, cancels nothing and only leads to the
  // tech card tab.
  mux.Handle("GET /office/stock/{id}/card/cancel", [](http::Response& w, http::Request& r) {
    http::Redirect(w, r, "/office/stock/" + r.PathValue("id") + "?tab=card", 303);
  });
}

}  // namespace tarn::stockcard
