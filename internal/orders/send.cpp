// Sending a bill to the kitchen and the bar: the job of one press, the print right after it, and
// the take-back of a part that a screenless place's printer did not print, so that the till says
// "Отправлено" only for a place that really got the job.
#include <algorithm>

#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/http/mux.h"
#include "platform/pages/papers.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"

namespace tarn::orders {

std::string unprintedSaid(const std::vector<printer::Unprinted>& u) {
  std::string s = printer::Says(u) + ".";
  // the first letter is Cyrillic "п" in every printer's words
  if (s.starts_with("п")) s = "П" + s.substr(std::string("п").size());
  return s;
}

namespace {

db::Arg opt(const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); }

// Joins the places with " и ", so the bar and the kitchen give "бар и кухня". Any place other than
// the bar and the sorts is called the kitchen.
std::string placeWords(const std::vector<std::string>& places) {
  std::string out;
  for (const std::string& p : places) {
    if (!out.empty()) out += " и ";
    out += p == printer::BarPlace ? "бар" : p == printer::Sorts ? "чеки на сорта" : "кухня";
  }
  return out;
}

// The undone message of parts taken back: its heading and its text.
std::pair<std::string, std::string> notSent(const std::vector<printer::Unprinted>& parts, const std::string& lead) {
  std::string heading = "Не отправлено ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) heading += " и ";
    heading += parts[i].Place == printer::BarPlace ? "на бар" : "на кухню";
  }
  std::string text = unprintedSaid(parts) + (parts.size() == 1 ? " Проверьте принтер" : " Проверьте принтеры") +
                     " и нажмите «Отправить» ещё раз.";
  // The lead comes without a final stop, as Service::Sending builds it, and the stop is added
  // here.
  if (!lead.empty()) text = lead + ". " + text;
  return {heading, text};
}

// Shared by the send and print routes and by printAfterPress, so that all of them print first and
// take back afterwards. It refers to the service without owning it and keeps its own copy of the
// printing callbacks.
struct Sender {
  Service& s;
  Printing printing;

  // Prints what waits of the bill, then takes back the failed parts of screenless places; answers
  // what was taken back. A run or take-back cut short (the database lost) throws: what the places
  // got is then unknown, and the press must not say they got it; a later press prints what waits.
  std::vector<printer::Unprinted> printSent(const db::Ctx& ctx, const std::string& bill) {
    // Without slip printing there can be no failed print, so nothing is taken back.
    if (!printing.PrintSlips) return {};
    printing.PrintSlips(ctx, bill);
    return s.UnsendUnprinted(ctx, bill);
  }

  // Makes the job, prints it, then answers by what came back. The job is made first because
  // printing works on what waits of the bill.
  void send(http::Response& w, http::Request& r, const std::string& shift) {
    std::string bill = r.PathValue("id");
    std::string at = "/orders/" + bill;
    std::string job;
    try {
      job = s.SendItems(r, bill, shift);
    } catch (...) {
      return pages::Back(w, r, at, std::current_exception());
    }
    std::vector<printer::Unprinted> back;
    try {
      // Runs even when the press made no new job, so slips left waiting by an earlier press get
      // printed too.
      back = printSent(r, bill);
    } catch (...) {
      return pages::Back(w, r, at, std::current_exception());
    }
    if (job.empty()) return pages::Did(w, r, at, "Отдавать нечего: всё, что готовят, уже отправлено.");
    if (!back.empty()) {
      std::string words;
      try {
        words = s.Sending(r, bill, job);
      } catch (...) {
        // The words about what did go out are only an addition. Losing them is logged, and the
        // message about the part that was not sent is still shown.
        Log("what the job sent: " + TextOf(std::current_exception()));
      }
      auto [heading, text] = notSent(back, words);
      return pages::Undone(w, r, at, heading, text);
    }
    // The job's ID travels in the address, so the bill's page can tell which job has just gone
    // out.
    http::Redirect(w, r, at + "?sent=" + job, 303);
  }

  // Prints what waits without making a job. Parts taken back are reported first, as they have to
  // be sent again; then come nothing to print, failures that were not taken back, and plain
  // success.
  void print(http::Response& w, http::Request& r) {
    std::string bill = r.PathValue("id");
    std::string at = "/orders/" + bill;
    if (!printing.PrintSlips) return pages::Did(w, r, at, "Печатать нечего: сервис-чек в баре не печатают.");
    printer::Printed p;
    std::vector<printer::Unprinted> back;
    try {
      p = printing.PrintSlips(r, bill);
      back = s.UnsendUnprinted(r, bill);
    } catch (...) {
      return pages::Back(w, r, at, std::current_exception());
    }
    std::string printed = placeWords(p.Places);
    if (!back.empty()) {
      auto [heading, text] = notSent(back, "");
      // A mixed outcome names both sides: the places that printed come first, then the failure.
      if (!printed.empty()) text = "Напечатано: " + printed + ". " + text;
      return pages::Undone(w, r, at, heading, text);
    }
    if (p.Nothing()) return pages::Did(w, r, at, "Печатать нечего: всё уже напечатано.");
    // These failures were not taken back, so the message does not ask for the bill to be sent
    // again.
    if (!p.Unprinted.empty()) {
      std::string text = unprintedSaid(p.Unprinted);
      if (!printed.empty()) text = "Напечатано: " + printed + ". " + text;
      return pages::Saying(w, r, at, text);
    }
    pages::Did(w, r, at, "Напечатано: " + printed + ".");
  }
};

}  // namespace

// Answers the new job's ID, or an empty text when the database gives null because nothing was left
// to send; `send` tells the two apart by that.
std::string Service::SendItems(const db::Ctx& ctx, const std::string& bill, const std::string& shift) {
  try {
    db::Rows r = pool.Query(ctx, "send items", "select orders.send_items($1::uuid, $2::uuid)::text", {bill, opt(shift)});
    return r.Null(0, 0) ? "" : r.Text(0, 0);
  } catch (...) {
    throw Error::Wrap("send to be made");
  }
}

int Service::ToMake(const db::Ctx& ctx, const std::string& bill) {
  try {
    return std::stoi(pool.One(ctx, "to make", "select count(*) from orders.to_be_made($1::uuid)", {bill}));
  } catch (...) {
    throw Error::Wrap("what is still to be made");
  }
}

// Words for what one job sent, without a final stop. Portions "2" for the kitchen and "1" for the
// bar give "Отправлено: кухня — 2, бар — 1"; no portions give an empty text, which notSent leaves
// out.
std::string Service::Sending(const db::Ctx& ctx, const std::string& bill, const std::string& job) {
  try {
    db::Rows r = pool.Query(ctx, "sent portions", "select place, portions from orders.sent_portions($1::uuid, $2::uuid)",
                            {bill, job});
    std::string kitchen, bar;
    // The conditional picks which variable is assigned. Every place but the bar counts as the
    // kitchen, and a second row for the same side would replace the first.
    for (std::size_t i = 0; i < r.size(); ++i) (r.Text(i, 0) == printer::BarPlace ? bar : kitchen) = r.Text(i, 1);
    std::vector<std::string> parts;
    if (!kitchen.empty()) parts.push_back("кухня — " + kitchen);
    if (!bar.empty()) parts.push_back("бар — " + bar);
    if (parts.empty()) return "";
    std::string out = "Отправлено: " + parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) out += ", " + parts[i];
    return out;
  } catch (...) {
    throw Error::Wrap("what the job sent");
  }
}

std::vector<printer::Unprinted> Service::UnsendUnprinted(const db::Ctx& ctx, const std::string& bill) {
  try {
    db::Rows r = pool.Query(ctx, "unsend unprinted", "select place, failed from orders.unsend_unprinted($1::uuid)", {bill});
    std::vector<printer::Unprinted> out;
    // Walks the places in a fixed order, so messages name the kitchen before the bar whatever
    // order the rows come in. Each place is taken once, and rows for other places are left out.
    for (const char* place : {printer::Kitchen, printer::BarPlace})
      for (std::size_t i = 0; i < r.size(); ++i)
        if (r.Text(i, 0) == place) {
          out.push_back({place, r.Text(i, 1)});
          break;
        }
    return out;
  } catch (...) {
    throw Error::Wrap("take back what was not printed");
  }
}

std::vector<std::string> Service::SlipsWaiting(const db::Ctx& ctx, const std::string& bar, const std::string& place) {
  try {
    db::Rows r = pool.Query(ctx, "slips waiting", "select orders.slips_waiting($1::uuid, $2)::text", {bar, place});
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back(r.Text(i, 0));
    return out;
  } catch (...) {
    throw Error::Wrap("bills waiting for the printer");
  }
}

std::pair<std::int32_t, std::string> Service::SlipHead(const db::Ctx& ctx, const std::string& bill) {
  try {
    db::Rows r = pool.Query(ctx, "slip head", "select number, stand from orders.slip_head($1::uuid)", {bill});
    // An unknown bill is an error here and not an empty head; thrown inside the try, it gets the
    // same wrapping as a database failure.
    if (r.empty()) throw Error("no rows in result set");
    return {std::stoi(r.Text(0, 0)), r.Text(0, 1)};
  } catch (...) {
    throw Error::Wrap("the bill's head");
  }
}

void Service::EnrolKitchen(const db::Ctx& ctx, const std::string& bar) {
  try {
    pool.Exec(ctx, "enrol kitchen", "select orders.enrol_kitchen($1::uuid)", {bar});
  } catch (...) {
    throw Error::Wrap("enrol the kitchen");
  }
}

// Lets another press, such as printing the guest bill, run the same print and take-back. An empty
// pair means no part was taken back, so callers test the heading; failures are thrown on to the
// caller.
std::pair<std::string, std::string> printAfterPress(Service& s, const Printing& printing, const db::Ctx& ctx,
                                                    const std::string& bill) {
  std::vector<printer::Unprinted> back = Sender{s, printing}.printSent(ctx, bill);
  if (back.empty()) return {};
  return notSent(back, "");
}

void SendRoutes(Service& s, http::Mux& mux, const Wiring& wiring) {
  // The handlers share one Sender, which lives as long as they do; the service it refers to must
  // outlive them.
  auto sender = std::make_shared<Sender>(Sender{s, wiring.Printing});
  Sellers working = wiring.Working;
  mux.Handle("POST /orders/{id}/send", [sender, working](http::Response& w, http::Request& r) {
    if (!pages::Key(r.PathValue("id"))) return http::NotFound(w, r);
    sender->send(w, r, Seller(working ? working(r) : std::vector<Worker>{}));
  });
  mux.Handle("POST /orders/{id}/print", [sender](http::Response& w, http::Request& r) {
    if (!pages::Key(r.PathValue("id"))) return http::NotFound(w, r);
    sender->print(w, r);
  });
  pages::Words({{"POST /orders/{id}/send", "Не отправлено"}, {"POST /orders/{id}/print", "Не напечатано"}});
  // The guest bill and sorts routes are registered from here, so registering them elsewhere as
  // well would repeat them.
  precheckRoutes(s, mux, wiring);
  sortsRoutes(s, mux, wiring);
}

}  // namespace tarn::orders
