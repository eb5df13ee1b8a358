// The card's documents, payout account and taxes presses and pages in process, over the real
// database, with a bare card page of the test's own that draws the three blocks.
#include "staff/tabs.h"

#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "staff/doorin.h"
#include "staff/helpers.h"
#include "staff/stafftest.h"

namespace tarn::staff {

const embed::Tree& Pages();

namespace {

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);
const std::string ivanovAccount = "40817810700000000001";

struct Tabs : Bar {
  http::Mux mux;
  templates::Set page = [] {
    templates::Set set = pages::OfficePage(Pages(), "web/documents.html", {tabBlocks()[1], tabBlocks()[2]});
    set.ParseText("card.html",
                  "{{define \"content\"}}<link rel=\"stylesheet\" href=\"/office/staff/staff.css\"><h1>{{.Title}}</h1>"
                  "{{if eq .Tab \"documents\"}}{{template \"documents\" .}}"
                  "{{else if eq .Tab \"pay\"}}{{template \"account\" .}}"
                  "{{else if eq .Tab \"taxes\"}}{{template \"taxes-tab\" .}}{{end}}{{end}}");
    return set;
  }();
  std::string paid;  // the last paid month the card part would answer
  Who who;           // the person behind every request
  std::string vika = Add("Вика", "cook");
  std::string boss = Add("Мария", "manager");

  Tabs() {
    pages::ForgetWords();
    pages::Words(tabWords());
    who.PersonID = boss;
    who.Name = "Мария";
    who.Rights = in::ArrayOf(One("select staff.rights_of($1::uuid)::text", {boss}));
    CardHooks card;
    card.open = [this](http::Response& w, http::Request& r) -> std::optional<Opened> {
      for (const Person& p : s.People(r))
        if (p.ID == r.PathValue("id")) {
          std::string stamp = r.FormValue("stamp");
          return Opened{p.ID, p.Name, p.Role, stamp.empty() ? s.PersonStamp(r, p.ID) : stamp};
        }
      http::NotFound(w, r);
      return std::nullopt;
    };
    card.draw = [this](http::Response& w, http::Request& r, const Opened& o, const std::string& tab, CardTabs tabs) {
      fillTabs(s, r, o.PersonID, tab, tabs);
      templates::Map data{{"Title", o.Name},  {"Section", "staff"}, {"Person", templates::Map{{"ID", o.PersonID}}},
                          {"Stamp", o.Stamp}, {"Tab", tab},         {"Max", One("select staff.bar_day(now())::text")},
                          {"Tabs", tabs}};
      pages::Screen(w, r, page, "office", data);
    };
    card.paid = [this](const db::Ctx&, const std::string&) { return paid; };
    documentRoutes(s, mux, card);
    accountRoutes(s, mux, card);
    taxesRoutes(s, mux, card);
    mux.Handle("GET /office/staff/{id}", [this, card](http::Response& w, http::Request& r) {
      if (auto o = card.open(w, r)) card.draw(w, r, *o, r.Query().Get("tab"), {});
    });
  }
  ~Tabs() override { pages::ForgetWords(); }

  http::Recorder Send(http::Request r) {
    doorin::let(r, who);
    http::Recorder w;
    mux(w, r);
    return w;
  }
  http::Recorder Get(const std::string& target) { return Send(http::Request::Make("GET", target)); }
  http::Recorder Post(const std::string& target, const std::vector<std::pair<std::string, std::string>>& form) {
    std::string body;
    for (const auto& [k, v] : form) body += (body.empty() ? "" : "&") + http::QueryEscape(k) + "=" + http::QueryEscape(v);
    http::Request r = http::Request::Make("POST", target, body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    return Send(std::move(r));
  }
  // A multipart form with the file "scan" named "scan.pdf" and declared a PDF; with `chosen`
  // false, as a browser sends the field when no file was chosen.
  http::Request Multipart(const std::string& target, const std::vector<std::pair<std::string, std::string>>& form,
                          const std::string& file, bool chosen = true) {
    std::string body;
    for (const auto& [k, v] : form)
      body += "--b0undary\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    body += "--b0undary\r\nContent-Disposition: form-data; name=\"scan\"; filename=\"" +
            std::string(chosen ? "scan.pdf" : "") + "\"\r\nContent-Type: application/pdf\r\n\r\n" + file + "\r\n";
    body += "--b0undary--\r\n";
    http::Request r = http::Request::Make("POST", target, body);
    r.Header.Set("Content-Type", "multipart/form-data; boundary=b0undary");
    return r;
  }
  // The text of the one-shot message a redirect carries.
  std::string Said(const http::Recorder& w) {
    pages::Spoken said = pages::Taken(w.Head.Get("Location")).second;
    return said.Done + said.Wrong;
  }
  std::string Where(const http::Recorder& w) { return pages::WithoutKeys(w.Head.Get("Location")); }
};

bool Has(const http::Recorder& w, const std::string& part) { return w.Body.find(part) != std::string::npos; }

TEST_F(Tabs, DocumentWindowAndScans) {
  std::string at = "/office/staff/" + vika + "/documents";
  std::string until = One("select (staff.bar_day(now()) + 10)::text");
  std::vector<std::pair<std::string, std::string>> fields = {{"doc", "new"}, {"title", "патент"}, {"valid_until", until}};

  // the windows the address opens
  EXPECT_TRUE(Has(Get("/office/staff/" + vika + "?tab=documents&doc=new"), "Новый документ"));
  auto w = Get("/office/staff/" + vika + "?tab=documents&doc=medbook");
  EXPECT_TRUE(Has(w, "name=\"checked_on\"")) << w.Body;
  EXPECT_FALSE(Has(Get("/office/staff/" + vika + "?tab=documents&doc=nonsense"), "role=\"dialog\""));

  // a file that is no picture or PDF, whatever its name and declared type, is refused at the
  // scan field and asked for again, with the typed values kept
  w = Send(Multipart(at, fields, "<html><body>hi</body></html>"));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Скан — фото jpg или png или файл pdf, а этот файл другой.")) << w.Body;
  EXPECT_TRUE(Has(w, "Файл не сохранён — выберите его снова."));
  EXPECT_TRUE(Has(w, "value=\"патент\""));
  EXPECT_TRUE(Has(w, "Поправьте поля со значком"));
  EXPECT_EQ(One("select count(*) from staff.documents"), "0");

  // a refusal of the database stands at its field, and the chosen file is asked for again
  w = Send(Multipart(at, {{"doc", "new"}, {"title", " "}, {"valid_until", until}}, png));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "aria-describedby=\"document-why\" autofocus>")) << w.Body;
  EXPECT_TRUE(Has(w, "Впишите, что это за документ: например, патент."));
  EXPECT_TRUE(Has(w, "Файл не сохранён — выберите его снова."));

  // a PNG named ".pdf" and declared a PDF is kept as what it is
  w = Send(Multipart(at, fields, png));
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(Where(w), "/office/staff/" + vika + "?tab=documents");
  EXPECT_EQ(Said(w), "Сохранено: патент, Вика.");
  std::string doc = One("select id::text from staff.documents");
  EXPECT_EQ(One("select type from staff.document_scans"), "image/png");

  // the scan goes out as a download of its bytes, only under its own person
  w = Get(at + "/" + doc + "/scan");
  EXPECT_EQ(w.Code, 200);
  EXPECT_EQ(w.Body, png);
  EXPECT_EQ(w.Head.Get("Content-Type"), "image/png");
  EXPECT_EQ(w.Head.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.Head.Get("Cache-Control"), "private, no-store");
  EXPECT_EQ(w.Head.Get("Content-Disposition"), "attachment; filename=\"scan.png\"");
  EXPECT_EQ(Get("/office/staff/" + boss + "/documents/" + doc + "/scan").Code, 404);
  EXPECT_EQ(Get("/office/staff/" + vika + "/documents/x/scan").Code, 404);

  // the window of a kept document; a stale card says so and marks no field
  w = Get("/office/staff/" + vika + "?tab=documents&doc=" + doc);
  EXPECT_TRUE(Has(w, "Открыть скан"));
  EXPECT_TRUE(Has(w, "Убрать документ"));
  std::string stamp = s.PersonStamp(ctx, vika);
  s.KeepDocument(ctx, "", vika, [&] {
    Document d;
    d.Medbook = true;
    d.Until = until;
    return d;
  }(), {});
  w = Send(Multipart(at, {{"stamp", stamp}, {"doc", doc}, {"title", "патент"}, {"number", "12"}, {"valid_until", until}}, "", false));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Карточку изменили — откройте заново."));
  EXPECT_FALSE(Has(w, "aria-invalid"));
  EXPECT_FALSE(Has(w, "Файл не сохранён"));

  // a document the form cannot name
  w = Send(Multipart(at, {{"doc", "zzz"}}, "", false));
  EXPECT_EQ(Said(w), "Какой документ — не понятно: откройте его заново.");

  // removing, twice
  w = Post(at + "/remove", {{"doc", doc}});
  EXPECT_EQ(Said(w), "Убрано: патент, Вика.");
  w = Post(at + "/remove", {{"doc", doc}});
  EXPECT_EQ(Said(w), "Этого документа уже нет: его убрали в другом окне.");
  EXPECT_EQ(Where(Get(at)), "/office/staff/" + vika + "?tab=documents");
  EXPECT_EQ(Get("/office/staff/" + boss + "x/documents").Code, 404);
}

TEST_F(Tabs, ScanLimits) {
  std::string at = "/office/staff/" + vika + "/documents";
  std::string until = One("select (staff.bar_day(now()) + 10)::text");
  std::vector<std::pair<std::string, std::string>> fields = {{"doc", "new"}, {"title", "договор"}, {"valid_until", until}};
  std::string whole(10485760, 'p');
  std::copy(png.begin(), png.end(), whole.begin());
  // one byte over: refused before anything is written
  auto w = Send(Multipart(at, fields, whole + "p"));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Файл больше 10 МБ — выберите поменьше."));
  EXPECT_EQ(One("select count(*) from staff.documents"), "0");
  // exactly 10 MiB is kept
  w = Send(Multipart(at, fields, whole));
  EXPECT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(One("select octet_length(body) from staff.document_scans"), "10485760");
  // an empty file is refused; no file chosen at all is no scan
  w = Send(Multipart(at, fields, ""));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Файл пустой — выберите другой."));
  w = Send(Multipart(at, fields, "", false));
  EXPECT_EQ(w.Code, 303);
  // a body past the request's limit cannot be read at all: back to the tab with the refusal
  http::Request r = Multipart(at, fields, whole);
  r.LimitBody(1 << 20);
  w = Send(std::move(r));
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(Said(w), "Файл больше 10 МБ — выберите поменьше.");
}

TEST_F(Tabs, PayAccount) {
  std::string at = "/office/staff/" + vika + "/account";
  auto w = Post(at, {{"holder", "Кузнецова Виктория"}, {"bik", "123456789"}, {"account", "1"}});
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "БИК банка в России начинается с 04.")) << w.Body;
  EXPECT_TRUE(Has(w, "name=\"bik\" value=\"123456789\" inputmode=\"numeric\" placeholder=\"9 цифр\" autocomplete=\"off\" "
                     "aria-invalid=\"true\""))
      << w.Body;
  EXPECT_TRUE(Has(w, "value=\"Кузнецова Виктория\""));
  EXPECT_FALSE(Has(w, "Счёта нет."));  // a refused form says nothing of what is stored

  w = Post(at, {{"holder", "Кузнецова Виктория"}, {"bik", "044525225"}, {"account", "4081 7810 7000 0000 0001"}});
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(Where(w), "/office/staff/" + vika + "?tab=pay");
  EXPECT_EQ(Said(w), "Счёт для выплат вписан. Первый платёж на него сверят с ним.");
  w = Get("/office/staff/" + vika + "?tab=pay");
  EXPECT_TRUE(Has(w, "value=\"" + ivanovAccount + "\""));
  EXPECT_TRUE(Has(w, "Вписан " + One("select to_char(now() at time zone 'Europe/Moscow', 'DD.MM.YYYY')") + ", Мария."))
      << w.Body;
  EXPECT_EQ(Where(Get(at)), "/office/staff/" + vika);
  EXPECT_EQ(Post("/office/staff/" + One("select gen_random_uuid()::text") + "/account", {}).Code, 404);
}

TEST_F(Tabs, TaxesFromCardAndPage) {
  std::string at = "/office/staff/" + vika + "/taxes";
  // a refusal on the card redraws the card's tab, on the page the page
  std::vector<std::pair<std::string, std::string>> npd = {{"citizenship", "ru"}, {"hired", "npd"}, {"hired_from", "2026-11-01"}};
  paid = "2026-11-01";
  auto onCard = npd;
  onCard.push_back({"at", "card"});
  auto w = Post(at, onCard);
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "<h1>Вика</h1>"));
  EXPECT_TRUE(Has(w, "За ноябрь 2026 ему уже провели ведомость")) << w.Body;
  EXPECT_TRUE(Has(w, "name=\"hired_from\" value=\"2026-11-01\" aria-invalid=\"true\""));
  w = Post(at, npd);
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Налоги людей"));  // the path back of the taxes page
  EXPECT_TRUE(Has(w, "aria-invalid=\"true\""));

  // saved: the done message says how the person is taxed and that pay goes only to an account
  paid = "";
  w = Post(at, {{"citizenship", "other"}, {"hired", "labor"}, {"at", "card"}});
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(Where(w), "/office/staff/" + vika + "?tab=taxes");
  EXPECT_EQ(Said(w), "Налоги сохранены: Вика. НДФЛ — 30 % без вычетов: нерезидент. Зарплата — только на счёт: впишите счёт "
                     "для выплат, наличными нельзя.");
  s.KeepPayAccount(ctx, "", vika, {"Кузнецова Вика", "044525225", ivanovAccount, "", ""}, "");
  w = Post(at, {{"citizenship", "other"}, {"hired", "labor"}, {"resident", "1"}});
  EXPECT_EQ(Where(w), at);
  EXPECT_EQ(Said(w), "Налоги сохранены: Вика. НДФЛ — по шкале 13–22 % с дохода с начала года. Зарплата — только на счёт.");

  // the page of one person, and the list of everybody's taxes
  w = Get(at);
  EXPECT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w, "Налоги: Вика — офис"));
  who.Rights = {"taxes.see", "taxes.change"};  // one who keeps taxes and may not open cards
  EXPECT_FALSE(Has(Get(at), ">карточка<"));
  who.Rights.push_back("staff.see");
  EXPECT_TRUE(Has(Get(at), ">карточка<"));
  w = Get("/office/settings/people-taxes");
  EXPECT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w, "другая страна, без ВНЖ, резидент"));
  EXPECT_TRUE(Has(w, "Россия, резидент<br><span class=\"note\">не вписаны</span>")) << w.Body;
  w = Get("/office/staff/staff.css");
  EXPECT_EQ(w.Head.Get("Content-Type"), "text/css; charset=utf-8");
  EXPECT_TRUE(Has(w, ".taxes-form"));
}

}  // namespace
}  // namespace tarn::staff
