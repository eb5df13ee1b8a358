// The pages of a bill's papers at the till: a job, a pre-check and a cancel, each a window over
// the bill that closes back to it. A paper is shown only over its own bill.
#include <memory>

#include "platform/base/fail.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "tickets/tickets.h"

namespace tarn::tickets {

namespace {

struct Headed {
  std::int32_t Number = 0;
  std::string Table;
};
TARN_RECORD(Headed, Number, Table);

// A dish of a job with its extras' words: the count only where it is not the dish's.
struct Extra {
  std::string Name, Times;
};
TARN_RECORD(Extra, Name, Times);
struct Dish {
  std::string Name, Quantity, Words, Comment;
  std::vector<Extra> Extras;
};
TARN_RECORD(Dish, Name, Quantity, Words, Comment, Extras);
struct JobSheet {
  int Number = 0;
  std::string At;
  std::vector<Dish> Kitchen, Bar;
};
TARN_RECORD(JobSheet, Number, At, Kitchen, Bar);

std::vector<Dish> dishes(const std::vector<Line>& lines) {
  std::vector<Dish> out;
  for (const Line& l : lines) {
    Dish d{l.Name, l.Quantity, l.Words, l.Comment, {}};
    for (const Line& e : l.Extras) d.Extras.push_back({e.Name, e.Quantity == l.Quantity ? "" : e.Quantity});
    out.push_back(std::move(d));
  }
  return out;
}

struct PageData {
  std::string Title, Section = "orders", Name, Back;
  Headed Head;
  templates::Value Paper;
  std::optional<tickets::Join> Join;
};
TARN_RECORD(PageData, Title, Section, Name, Back, Head, Paper, Join);

// One paper page: its own copy of the till layout and the reading of its paper.
struct Page {
  templates::Set set;
  std::string title;
  std::string key;  // the route's name of the paper
  std::function<void(const db::Ctx&, const std::string& bill, const std::string& paper, PageData&)> read;
};

}  // namespace

void Service::Routes(http::Mux& mux, const Heads& heads, const Joins& join) {
  auto parsed = [](const char* file) {
    templates::Set set = pages::Layout().Clone();
    set.Parse(Files(), {"web/paper.html", file});
    return set;
  };
  db::Pool* pool = &this->pool;
  std::vector<std::shared_ptr<Page>> all{
      std::make_shared<Page>(Page{parsed("web/cancel.html"), "Отмена", "cancel",
                                  [pool](const db::Ctx& c, const std::string& bill, const std::string& id, PageData& d) {
                                    d.Paper = templates::Value(Service{*pool}.Cancel(c, bill, id));
                                    d.Name = "Отмена";
                                  }}),
      std::make_shared<Page>(Page{parsed("web/bill.html"), "Счёт гостю", "bill",
                                  [pool, join](const db::Ctx& c, const std::string& bill, const std::string& id,
                                                PageData& d) {
                                    BillPaper p = Service{*pool}.Bill(c, bill, id);
                                    d.Name = "Счёт гостю № " + std::to_string(p.Number);
                                    // a cancelled paper is no promise any more: nothing to join by
                                    if (join && !p.Cancelled)
                                      if (tickets::Join j = join(c, bill); !j.QR.text.empty()) d.Join = std::move(j);
                                    d.Paper = templates::Value(std::move(p));
                                  }}),
      std::make_shared<Page>(Page{parsed("web/job.html"), "Задание", "job",
                                  [pool](const db::Ctx& c, const std::string& bill, const std::string& id, PageData& d) {
                                    Paper p = Service{*pool}.Job(c, bill, id);
                                    d.Name = "Задание № " + std::to_string(p.Number);
                                    d.Paper = templates::Value(
                                        JobSheet{p.Number, p.At, dishes(p.Part("kitchen")), dishes(p.Part("bar"))});
                                  }}),
  };
  for (const auto& page : all)
    mux.Handle("GET /orders/{id}/" + page->key + "/{paper}", [page, heads](http::Response& w, http::Request& r) {
      std::string bill = r.PathValue("id");
      PageData d;
      d.Title = page->title;
      d.Back = "/orders/" + bill;
      try {
        page->read(r, bill, r.PathValue("paper"), d);
        Head h = heads(r, bill);
        d.Head = Headed{h.Number, h.Table};
      } catch (...) {
        // another bill's paper, an unknown one or a bill that cannot be read: nothing to show
        return http::NotFound(w, r);
      }
      pages::Screen(w, r, page->set, "layout", templates::Value::View(d));
    });
}

}  // namespace tarn::tickets
