// Person documents with terms and their scans, against the real database.
#include "platform/base/text.h"
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Documents = Bar;

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);
const std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
const std::string jpeg = std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10);

std::string Day(Bar& b, int shift) {
  return b.One("select (staff.bar_day(now()) + $1::integer)::text", {std::to_string(shift)});
}

Document Typed(const std::string& title, const std::string& until) {
  Document d;
  d.Title = title;
  d.Until = until;
  return d;
}

TEST_F(Documents, StateAndTermWords) {
  struct Case {
    const char *until, *day, *state;
  } cases[] = {
      {"2026-12-20", "2026-11-19", "good"}, {"2026-12-20", "2026-11-20", "warn"},
      {"2026-12-20", "2026-12-20", "warn"}, {"2026-12-20", "2026-12-21", "bad"},
      {"2027-01-10", "2026-12-20", "warn"}, {"2026-03-01", "2026-01-29", "good"}, {"2026-03-01", "2026-01-30", "warn"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(One("select staff.document_state($1::date, $2::date)", {c.until, c.day}), c.state) << c.until << " " << c.day;
  EXPECT_EQ(One("select staff.until_said('2026-12-20', '2026-01-01')"), "20.12");
  EXPECT_EQ(One("select staff.until_said('2027-01-10', '2026-12-20')"), "10.01.2027");

  // the words of the tab, against today's bar day
  std::string id = Add("Вика", "cook");
  Document book;
  book.Medbook = true;
  book.Until = Day(*this, 0);
  s.KeepDocument(ctx, "", id, book, {});
  s.KeepDocument(ctx, "", id, Typed("  патент  на  работу ", Day(*this, -1)), {});
  s.KeepDocument(ctx, "", id, Typed("договор", Day(*this, 31)), {});
  s.KeepDocument(ctx, "", id, Typed("разрешение", Day(*this, 5)), {});
  auto docs = s.Documents(ctx, id);
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_TRUE(docs[0].Medbook);  // the medical book first, then by the end of the term
  EXPECT_EQ(docs[0].State, "warn");
  EXPECT_EQ(docs[0].Left, 0);
  EXPECT_EQ(docs[0].TermSaid(), "сегодня последний день");
  EXPECT_EQ(docs[0].Gap(), "Медкнижка кончается " + docs[0].Said);
  EXPECT_EQ(docs[0].Which(), "medbook");
  EXPECT_EQ(docs[1].Name(), "Патент на работу");
  EXPECT_EQ(docs[1].State, "bad");
  EXPECT_EQ(docs[1].TermSaid(), "срок вышел");
  EXPECT_EQ(docs[1].Gap(), "Патент на работу — срок вышел " + docs[1].Said);
  EXPECT_EQ(docs[2].TermSaid(), "осталось 5 дн.");
  EXPECT_EQ(docs[3].State, "good");
  EXPECT_EQ(docs[3].TermSaid(), "");
  EXPECT_EQ(docs[3].Gap(), "");
  EXPECT_EQ(docs[3].UntilDay(), dayWords(docs[3].Until));
  EXPECT_EQ(docWords(docs[1]), "патент на работу");
  EXPECT_EQ(docWords(docs[0]), "медкнижка");

  // the rota's list: what is not good, of working people only
  std::string gone = Add("Гоша", "cook");
  s.KeepDocument(ctx, "", gone, Typed("патент", Day(*this, -3)), {});
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {gone});
  EXPECT_EQ(One("select string_agg(d.state || ':' || d.title, ',' order by d.ordinality)"
                " from staff.documents_due(staff.bar_day(now())) with ordinality d"),
            "bad:патент на работу,warn:,warn:разрешение");
  EXPECT_EQ(One("select count(*) from staff.medbooks(array[$1::uuid, $2::uuid])", {id, gone}), "1");
}

TEST_F(Documents, Refusals) {
  std::string id = Add("Вика", "cook");
  std::string big(10485761, 'x');
  std::copy(pdf.begin(), pdf.end(), big.begin());
  Document book;
  book.Medbook = true;
  book.Until = Day(*this, 100);
  struct Case {
    Document doc;
    Scan scan;
    const char *column, *why;
  } cases[] = {
      {Typed("   ", Day(*this, 9)), {}, "title", "Впишите, что это за документ: например, патент."},
      {Typed(std::string(61, 'a'), Day(*this, 9)), {}, "title", "Вид документа — не длиннее 60 знаков."},
      {[&] {
         Document d = Typed("патент", Day(*this, 9));
         d.Number = std::string(41, '7');
         return d;
       }(),
       {}, "number", "Номер — не длиннее 40 знаков."},
      {Typed("патент", ""), {}, "valid_until", "Впишите, до какого числа документ действует."},
      {[&] {
         Document d = book;
         d.CheckedOn = Day(*this, 1);
         return d;
       }(),
       {}, "checked_on", "Медосмотр — день, когда его прошли: не позже сегодня."},
      {[&] {
         Document d = book;
         d.CheckedOn = Day(*this, -1);
         d.Until = Day(*this, -2);
         return d;
       }(),
       {}, "checked_on", "Медкнижка кончается раньше медосмотра — проверьте даты."},
      {Typed("патент", Day(*this, 9)), {"<html><script>alert(1)</script>", "text/html", false}, "scan",
       "Скан — фото jpg или png или файл pdf, а этот файл другой."},
      // a type that the first bytes do not bear out is refused too, whoever calls
      {Typed("патент", Day(*this, 9)), {"<html>%PDF-", "application/pdf", false}, "scan",
       "Скан — фото jpg или png или файл pdf, а этот файл другой."},
      {Typed("патент", Day(*this, 9)), {png, "image/jpeg", false}, "scan",
       "Скан — фото jpg или png или файл pdf, а этот файл другой."},
      {Typed("патент", Day(*this, 9)), {big, "application/pdf", false}, "scan", "Файл больше 10 МБ — выберите поменьше."},
  };
  for (const Case& c : cases) {
    Failed f = FailureOf([&] { s.KeepDocument(ctx, "", id, c.doc, c.scan); });
    EXPECT_EQ(f.state, "ZB001") << c.why;
    EXPECT_EQ(f.column, c.column) << c.why;
    EXPECT_EQ(f.message, c.why);
    EXPECT_EQ(f.what.rfind("keep a document: ", 0), 0u) << f.what;
  }
  EXPECT_EQ(One("select count(*) from staff.documents"), "0");
  // nobody to write for
  Failed f = FailureOf([&] { s.KeepDocument(ctx, "", One("select gen_random_uuid()::text"), book, {}); });
  EXPECT_EQ(f.message, "Этого человека нет в «Людях»: править некого.");
  EXPECT_EQ(f.column, "");
}

TEST_F(Documents, KeepReplaceAndDrop) {
  std::string id = Add("Вика", "cook"), other = Add("Олег", "waiter");
  // a medical book is written over, whatever id the form carried
  Document book;
  book.Medbook = true;
  book.Until = Day(*this, 100);
  book.CheckedOn = Day(*this, -10);
  std::string first = s.KeepDocument(ctx, "", id, book, {jpeg, "image/jpeg", false});
  book.ID = One("select gen_random_uuid()::text");
  book.Number = "  77  12 ";
  EXPECT_EQ(s.KeepDocument(ctx, "", id, book, {}), first);
  EXPECT_EQ(One("select count(*) || ':' || min(number) from staff.documents where person_id = $1::uuid", {id}), "1:77 12");
  EXPECT_TRUE(s.Documents(ctx, id)[0].Scanned);  // no file sent: the kept scan stays

  // a document of another person, or an id that is none, is a stale card
  std::string theirs = s.KeepDocument(ctx, "", other, Typed("договор", Day(*this, 50)), {pdf, "application/pdf", false});
  Document mine = Typed("договор", Day(*this, 50));
  mine.ID = theirs;
  Failed f = FailureOf([&] { s.KeepDocument(ctx, "", id, mine, {}); });
  EXPECT_EQ(f.detail, "stale");
  EXPECT_FALSE(s.DocumentScan(ctx, id, theirs));  // another person's scan is not found
  EXPECT_EQ(s.DocumentScan(ctx, other, theirs)->Body, pdf);

  // a new file replaces the scan and moves its time; the same file again changes nothing
  std::string doc = s.KeepDocument(ctx, "", id, Typed("патент", Day(*this, 60)), {png, "image/png", false});
  Run("update staff.document_scans set kept_at = kept_at - interval '1 day'");
  std::string stamp = s.PersonStamp(ctx, id);
  Document same = Typed("патент", Day(*this, 60));
  same.ID = doc;
  s.KeepDocument(ctx, stamp, id, same, {png, "image/png", false});
  EXPECT_EQ(s.PersonStamp(ctx, id), stamp);
  s.KeepDocument(ctx, stamp, id, same, {jpeg, "image/jpeg", false});
  EXPECT_NE(s.PersonStamp(ctx, id), stamp);
  EXPECT_EQ(s.DocumentScan(ctx, id, doc)->Type, "image/jpeg");
  // the old stamp refuses a save that changes something, and only such a save
  s.KeepDocument(ctx, stamp, id, same, {});
  same.Number = "1";
  f = FailureOf([&] { s.KeepDocument(ctx, stamp, id, same, {}); });
  EXPECT_EQ(f.detail, "stale");
  // "Убрать скан" with a new file keeps the new file; without one it drops the scan
  stamp = s.PersonStamp(ctx, id);
  s.KeepDocument(ctx, stamp, id, same, {pdf, "application/pdf", true});
  EXPECT_EQ(s.DocumentScan(ctx, id, doc)->Type, "application/pdf");
  s.KeepDocument(ctx, "", id, same, {"", "", true});
  EXPECT_FALSE(s.DocumentScan(ctx, id, doc));

  // the bytes come back as they went, and a file of exactly 10 MiB is kept
  std::string whole(10485760, '\0');
  std::copy(png.begin(), png.end(), whole.begin());
  whole[whole.size() - 1] = '\xff';
  s.KeepDocument(ctx, "", id, same, {whole, "image/png", false});
  EXPECT_EQ(s.DocumentScan(ctx, id, doc)->Body, whole);

  // removing: the words, the scan with it, nothing the second time, never another person's
  EXPECT_EQ(s.DropDocument(ctx, "", id, theirs), "");
  EXPECT_EQ(s.DropDocument(ctx, "", id, doc), "патент");
  EXPECT_EQ(s.DropDocument(ctx, "", id, doc), "");
  EXPECT_EQ(s.DropDocument(ctx, "", id, first), "медкнижка");
  EXPECT_EQ(One("select count(*) from staff.document_scans"), "1");  // the other person's
  stamp = s.PersonStamp(ctx, other);
  s.KeepDocument(ctx, "", other, Typed("договор", Day(*this, 51)), {});
  f = FailureOf([&] { s.DropDocument(ctx, stamp, other, theirs); });
  EXPECT_EQ(f.detail, "stale");
}

// A constraint the checks do not cover fails with its state and name but without the row, which
// would carry a document, an account or tax data into the log.
TEST_F(Documents, FaultsNeverCarryTheRow) {
  std::string id = Add("Вика", "cook");
  Run("alter table staff.documents add constraint documents_test_check check (number <> '4510 123456')");
  Run("alter table staff.pay_accounts add constraint pay_accounts_test_check check (holder <> 'Кузнецова Вика')");
  Run("alter table staff.person_taxes add constraint person_taxes_test_check check (children <> 7)");
  // the raw table says it all, which is why the writers must not pass it on
  Failed raw = FailureOf([&] {
    Run("insert into staff.pay_accounts (person_id, holder, bik, account) "
        "values ($1::uuid, 'Кузнецова Вика', '044525225', '40817810700000000001')",
        {id});
  });
  EXPECT_NE(raw.detail.find("40817810700000000001"), std::string::npos) << raw.detail;

  Document d = Typed("паспорт", Day(*this, 9));
  d.Number = "4510 123456";
  PersonTaxes t;
  t.Children = "7";
  t.ChildrenFrom = "2026-01-01";
  struct Case {
    const char* constraint;
    std::function<void()> write;
    const char* secret;
  } cases[] = {
      {"documents_test_check", [&] { s.KeepDocument(ctx, "", id, d, {}); }, "4510 123456"},
      {"pay_accounts_test_check",
       [&] { s.KeepPayAccount(ctx, "", id, {"Кузнецова  Вика", "044525225", "40817810700000000001", "", ""}, ""); },
       "40817810700000000001"},
      {"person_taxes_test_check", [&] { s.KeepPersonTaxes(ctx, "", id, "", t, ""); }, "2026-01-01"},
  };
  for (const Case& c : cases) {
    Failed f = FailureOf(c.write);
    EXPECT_EQ(f.state, "23514") << c.constraint;
    EXPECT_EQ(f.detail, "") << c.constraint;
    EXPECT_EQ(f.what.find(c.secret), std::string::npos) << f.what;
    EXPECT_NE(f.what.find(c.constraint), std::string::npos) << f.what;
  }
}

}  // namespace
}  // namespace tarn::staff
