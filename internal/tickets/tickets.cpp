// Jobs: what a bill sent to be made, and the papers of its jobs.
#include "tickets/tickets.h"

#include "platform/base/fail.h"

namespace tarn::tickets {

db::Area Area() {
  db::Area a;
  a.Name = "tickets";
  a.Schema = "tickets";
  // Migrations and Code take the address of the same tree, which Files() returns by reference, so
  // the Area holds pointers into it and owns no copy.
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

// A PostgreSQL array literal of the values; nullopt elements are NULL.
std::string arrayOf(const std::vector<std::optional<std::string>>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    if (!values[i]) {
      out += "NULL";
      continue;
    }
    // Every non-null element is quoted, so an empty value, a comma, a brace or the word NULL
    // inside it stays plain text and cannot change the shape of the array.
    out += '"';
    for (char c : *values[i]) {
      // Inside quotes only the quote and the backslash are special to PostgreSQL: a"b goes out as
      // "a\"b".
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

std::vector<Line> Paper::Part(const std::string& place) const {
  std::vector<Line> out;
  // Only the place of the dish itself is compared; its extras come along inside the copied line,
  // whatever place they carry.
  for (const Line& l : Lines)
    if (l.Place == place) out.push_back(l);
  return out;
}

std::string Service::Send(const db::Ctx& ctx, const std::string& bill, const std::vector<Line>& lines,
                          const std::string& shift) {
  // An empty string stands for "not given" and must become NULL: PostgreSQL refuses '' as a uuid,
  // which would fail the whole call for a line without a parent or a send without a shift.
  auto opt = [](const std::string& s) -> std::optional<std::string> {
    if (s.empty()) return std::nullopt;
    return s;
  };
  // One array per column, matched by position: every line must push to all seven, or the values
  // after it would shift to other lines. Extras nested in a Line are not read here, so an extra
  // has to come as a line of its own with Under set.
  std::vector<std::optional<std::string>> ids, names, quantities, under, words, comments, places;
  for (const Line& l : lines) {
    ids.push_back(l.ID);
    names.push_back(l.Name);
    quantities.push_back(l.Quantity);
    under.push_back(opt(l.Under));
    words.push_back(opt(l.Words));
    comments.push_back(opt(l.Comment));
    places.push_back(l.Place);
  }
  try {
    db::Rows r = pool.Query(ctx, "send",
                            "select tickets.send($1::uuid, $2::uuid[], $3::text[], $4::numeric[], $5::uuid[], $6::text[], "
                            "$7::text[], $8::text[], $9::uuid)::text",
                            {bill, arrayOf(ids), arrayOf(names), arrayOf(quantities), arrayOf(under), arrayOf(words),
                             arrayOf(comments), arrayOf(places), opt(shift)});
    return r.Null(0, 0) ? "" : r.Text(0, 0);
  } catch (...) {
    throw Error::Wrap("send to be made");
  }
}

std::map<std::string, Made> Service::Sent(const db::Ctx& ctx, const std::string& bill) {
  try {
    db::Rows r = pool.Query(ctx, "sent lines",
                            "select order_item_id::text, job_id::text, job_number from tickets.sent_lines($1::uuid)",
                            {bill});
    std::map<std::string, Made> out;
    for (std::size_t i = 0; i < r.size(); ++i) out[r.Text(i, 0)] = Made{r.Text(i, 1), std::stoi(r.Text(i, 2))};
    return out;
  } catch (...) {
    throw Error::Wrap("what is already being made");
  }
}

Paper Service::Job(const db::Ctx& ctx, const std::string& bill, const std::string& job) {
  try {
    db::Rows r = pool.Query(ctx, "job paper",
                            "select number, made_at, item_id::text, coalesce(under_item_id::text, ''), name, "
                            "to_char(quantity, 'FM999999990.999'), coalesce(words, ''), coalesce(comment, ''), place "
                            "from tickets.job_paper($1::uuid, $2::uuid)",
                            {bill, job});
    // Thrown inside the try on purpose of the message: the catch below puts "read the job sheet"
    // in front of it. It also guards the reads of row 0 that follow.
    if (r.size() == 0) throw Error("no rows in result set");
    Paper p;
    p.Number = std::stoi(r.Text(0, 0));
    p.At = r.Text(0, 1);
    std::vector<Line> extras;
    for (std::size_t i = 0; i < r.size(); ++i) {
      std::string q = r.Text(i, 5);
      // The to_char pattern keeps its point for whole numbers: 2 arrives as "2." and becomes "2",
      // while 0.5 stays "0.5".
      if (!q.empty() && q.back() == '.') q.pop_back();
      Line l{.ID = r.Text(i, 2), .Name = r.Text(i, 4), .Quantity = q, .Place = r.Text(i, 8), .Under = r.Text(i, 3),
             .Words = r.Text(i, 6), .Comment = r.Text(i, 7)};
      // Extras wait in a list of their own until every dish is read, so the rows may come in any
      // order.
      if (l.Under.empty()) p.Lines.push_back(std::move(l));
      else extras.push_back(std::move(l));
    }
    for (Line& e : extras)
      for (Line& d : p.Lines)
        if (d.ID == e.Under) {
          // The extra is moved out here, so the search has to stop at the first match.
          d.Extras.push_back(std::move(e));
          break;
        }
    return p;
  } catch (...) {
    throw Error::Wrap("read the job sheet");
  }
}

std::vector<printer::Unprinted> Service::Unprinted(const db::Ctx& ctx, const std::string& bill) {
  try {
    // array_position gives 1, 2 and 3 for the named places, and NULL for another one, which
    // PostgreSQL sorts last.
    db::Rows r = pool.Query(ctx, "unprinted",
                            "select place, failed from tickets.unprinted($1::uuid) "
                            "order by array_position(array['kitchen', 'bar', 'sorts'], place)",
                            {bill});
    std::vector<printer::Unprinted> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back({r.Text(i, 0), r.Text(i, 1)});
    return out;
  } catch (...) {
    throw Error::Wrap("what has not been printed");
  }
}

}  // namespace tarn::tickets
