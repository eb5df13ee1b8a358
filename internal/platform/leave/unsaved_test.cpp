/*
 * Runs Marked over small pages and compares the whole result, so an unwanted change anywhere in
 * the text fails too.
 */
#include "platform/leave/unsaved.h"

#include <gtest/gtest.h>

namespace tarn::leave {
namespace {

// The content type makes the body readable as form fields.
http::Request Post(const std::string& target, const std::string& body) {
  auto r = http::Request::Make("POST", target, body);
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  return r;
}

// Four cases: the exact path, the path with a query, a longer path with the same beginning, and
// another path. Only the first two should be marked.
const std::string page =
    "<form method=\"post\" action=\"/office/stock/receipts/new\"><input name=\"n\"></form>"
    "<form method=\"post\" action=\"/office/stock/receipts/new?pick=1\"></form>"
    "<form method=\"post\" action=\"/office/stock/receipts/newer\"></form>"
    "<form method=\"post\" action=\"/office/papers/close\"></form>";

TEST(Marked, MarksTheFormsOfARefusedPress) {
  // Nothing has set "unsaved" here, which counts as input worth asking about.
  auto refused = Post("/office/stock/receipts/new", "n=1");
  EXPECT_EQ(Marked(page, refused),
            "<form data-unsaved method=\"post\" action=\"/office/stock/receipts/new\"><input name=\"n\"></form>"
            "<form data-unsaved method=\"post\" action=\"/office/stock/receipts/new?pick=1\"></form>"
            "<form method=\"post\" action=\"/office/stock/receipts/newer\"></form>"
            "<form method=\"post\" action=\"/office/papers/close\"></form>");

  auto door = Post("/office/stock/receipts/new", "n=1");
  Unsaved(door, false);
  EXPECT_EQ(Marked(page, door), page);

  auto shown = http::Request::Make("GET", "/office/stock/receipts/new");
  EXPECT_EQ(Marked(page, shown), page);
}

TEST(Marked, AnActionOutsideAFormTagIsNotAForm) {
  auto r = Post("/x", "");
  // The form's tag has closed before the action appears, so the link's action marks nothing.
  const std::string odd = "<form method=\"post\"><a data-x action=\"/x\">?</a></form>";
  EXPECT_EQ(Marked(odd, r), odd);
}

}  // namespace
}  // namespace tarn::leave
