// Figures of drawing an office list page (a frame with a head, a rail of links, a table with
// links, attributes, money texts, a row form and a small script) of 5 and of 1,000 rows: the
// average time of one render over about `seconds` (first argument, default 2) for each, elapsed
// and in processor time (steadier on a busy machine); "show" prints the page of 5 rows instead.
// Prints figures; never fails on time.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/templates/templates.h"

using Clock = std::chrono::steady_clock;

namespace bench {

struct Row {
  std::string ID, Name, Unit, Price, Left, Note;
  bool Off;
  int64_t Kind;
};
// The names listed are the ones kPage reads through $r, such as $r.ID and $r.Kind.
TARN_RECORD(Row, ID, Name, Unit, Price, Left, Note, Off, Kind);

struct Page {
  std::string Title, Query, Sort;
  std::vector<Row> Rows;
  std::vector<std::string> Sections;
  int64_t Total;
};
TARN_RECORD(Page, Title, Query, Sort, Rows, Sections, Total);

// Puts values in table text, quoted attributes, URL paths and queries, an onclick handler, a style
// and a script, so one render pays for escaping in each of these places. "office" calls "content",
// which is defined further down in the same text.
const char* kPage = R"page({{define "office"}}<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>{{.Title}} — офис</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta data-quiet="office">
<link rel="manifest" href="/office.webmanifest">
<link rel="stylesheet" href="/kit/base.css">
<link rel="stylesheet" href="/kit/parts.css">
<link rel="stylesheet" href="/static/office.css">
<script src="/leave.js" defer></script>
</head>
<body class="office">
<a class="skip" href="#main">К содержимому</a>
{{block "rail" .}}<nav class="rail" aria-label="Разделы офиса">
<a href="/office"><span data-place></span></a>
{{range .Sections}}<a class="rail__link" href="/office/{{.}}" data-here>{{.}}</a>
{{end}}<div data-who></div>
</nav>{{end}}
<div data-papers></div>
<main id="main" class="panel"><div data-strip></div>
{{template "content" .}}
</main>
{{block "script" .}}{{end}}
</body>
</html>{{end}}

{{define "content"}}<h1>{{.Title}}</h1>
<form class="find" method="get" action="/office/stock/items">
<input type="search" name="q" value="{{.Query}}" placeholder="Найти товар" aria-label="Найти">
<input type="hidden" name="sort" value="{{.Sort}}">
<button type="submit">Найти</button>
</form>
<table class="list" id="rows">
<thead><tr><th><a href="?q={{.Query}}&amp;sort=name">Название</a></th><th>Ед.</th>
<th class="num"><a href="?q={{.Query}}&amp;sort=price">Цена</a></th><th class="num">Остаток</th><th></th></tr></thead>
<tbody>
{{range $i, $r := .Rows}}<tr data-key="{{$r.ID}}"{{if $r.Off}} class="off"{{end}}>
<td><a href="/office/stock/items/{{$r.ID}}?from={{$.Query}}" title="{{$r.Note}}">{{$r.Name}}</a>{{if $r.Note}} <small>{{$r.Note}}</small>{{end}}</td>
<td>{{$r.Unit}}</td>
<td class="num">{{$r.Price}} ₽</td>
<td class="num{{if eq $r.Kind 2}} low{{end}}">{{$r.Left}}</td>
<td><form method="post" action="/office/stock/items/{{$r.ID}}/off"><input type="hidden" name="row" value="{{$i}}">
<button type="submit" onclick="return ask({{$r.Name}})" style="width: {{$r.Kind}}em">Снять</button></form></td>
</tr>
{{else}}<tr><td colspan="5">Ничего не нашлось</td></tr>
{{end}}</tbody>
<tfoot><tr><td colspan="5">Всего: {{.Total}}</td></tr></tfoot>
</table>{{end}}

{{define "script"}}<script>var rows = {{len .Rows}}, sort = {{.Sort}};</script>{{end}})page";

// Derives each value from the row index alone, so pages of the same size are equal from run to run
// and their figures can be compared.
Page MakePage(int rows) {
  Page p{.Title = "Товары «Склад» & остатки",
         .Query = "пиво светлое",
         .Sort = "name",
         .Rows = {},
         .Sections = {"shifts", "stock", "staff", "money", "ledger", "settings"},
         .Total = rows};
  for (int i = 0; i < rows; ++i) {
    std::string n = std::to_string(i);
    // Row 42 gets an ID ending in 000000000042, Price "142,00" (100 + 42, even), Left "5,42" (42 %
    // 37 and 42 % 1000), the supplier note (42 divides by 3), Off false (42 % 11 is 9) and Kind 2,
    // which the page marks "low". The min keeps the unsigned subtraction from wrapping should the
    // index ever pass 12 digits.
    p.Rows.push_back(Row{
        .ID = "1b4e28ba-2fa1-11d2-883f-" + std::string(12 - std::min<size_t>(12, n.size()), '0') + n,
        .Name = "Пиво «Жигулёвское» №" + n + " 0,5 л",
        .Unit = "шт",
        .Price = std::to_string(100 + i % 900) + "," + (i % 2 ? "50" : "00"),
        .Left = std::to_string(i % 37) + "," + std::to_string(i % 1000),
        .Note = i % 3 ? "" : "поставщик \"Север\" <опт>",
        .Off = i % 11 == 0,
        .Kind = i % 4,
    });
  }
  return p;
}

// Counts the calling thread's time only, so both readings of an interval must come from the same
// thread. Two seconds and 500,000,000 nanoseconds give 2.5.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The byte count is that of the last render, while the times are averages over all of them.
struct Figure {
  double wall, cpu;  // microseconds per render: elapsed, and on this thread's processor time
  size_t bytes;
};

// Repeats batches of ten renders until the time is up. The loop tests at its end, so at least one
// batch runs and n is never zero in the divisions, even when seconds is 0.
Figure Measure(const tarn::templates::Set& set, const tarn::templates::Value& data, double seconds) {
  Figure f{};
  long n = 0;
  auto t0 = Clock::now();
  double c0 = ThreadSeconds();
  double took = 0;
  do {
    // The wall clock is read once per ten renders, which keeps its own cost out of the figure. The
    // last batch always finishes, so a run can last longer than asked.
    for (int k = 0; k < 10; ++k) f.bytes = set.Execute("office", data).size();
    n += 10;
    took = std::chrono::duration<double>(Clock::now() - t0).count();
  } while (took < seconds);
  // The time really taken is divided, not the time asked for: 2 seconds over 400 renders give
  // 5,000 microseconds.
  f.wall = took * 1e6 / static_cast<double>(n);
  f.cpu = (ThreadSeconds() - c0) * 1e6 / static_cast<double>(n);
  return f;
}

}  // namespace bench

int main(int argc, char** argv) {
  tarn::templates::Set set("office");
  // Parsing and the escaping analysis happen once here, outside the measured time.
  set.ParseText("office.html", bench::kPage);
  if (argc > 1 && std::string(argv[1]) == "show") {  // the page of 5 rows, to look at
    bench::Page page = bench::MakePage(5);
    std::fputs(set.Execute("office", tarn::templates::Value::View(page)).c_str(), stdout);
    return 0;
  }
  // atof gives 0 for text that is not a number, and Measure then runs a single batch of ten.
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  // The small page is mostly frame and the large one mostly rows, so a change in fixed cost can be
  // told from a change in cost per row.
  for (int rows : {5, 1000}) {
    bench::Page page = bench::MakePage(rows);
    tarn::templates::Value data = tarn::templates::Value::View(page);
    bench::Figure f = bench::Measure(set, data, seconds);
    std::printf("office list of %4d rows: %10.1f us per render, %10.1f us of processor time (%zu bytes)\n", rows,
                f.wall, f.cpu, f.bytes);
  }
  return 0;
}
