// What a press answers: one-shot messages carried by a short key in the address, failure
// headings per press, and the failure answers with their Russian texts.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/http/http.h"

namespace tarn::pages {

// ---- one-shot messages ----

// One stored message: kind "wrong" (a heading and a text) or "done" (a text).
struct Sentence {
  std::string kind, what, text;
  std::chrono::steady_clock::time_point kept;
};

// Stores a message for 120 seconds and answers its key (16 hex digits); "" when the random
// source fails, and then nothing is stored. Expired messages are dropped here.
std::string KeyFor(const std::string& kind, const std::string& what, const std::string& text);
// Takes the message whose key the request carries in the form value `kind`; nullopt when none.
// A wrong message leaves its heading behind (without its text) for one more reading.
std::optional<Sentence> Said(http::Request& r, const std::string& kind);
// The text of the wrong or done message the request carries, consumed; "" when none.
std::string Wrong(http::Request& r);
std::string Done(http::Request& r);
// The heading of the wrong message the request carries, not consumed.
std::string Carried(http::Request& r);
// Drops messages kept more than 120 seconds ago.
void Forget();
// For tests: how the store tells time.
void SetMessageClock(std::function<std::chrono::steady_clock::time_point()> now);

// A message in transit between processes.
struct Spoken {
  std::string What, Wrong, Done;
  // Stores the messages again here and puts their fresh keys into the request's form.
  http::Request& On(http::Request& r) const;
  // Redirects to `screen` with the message.
  void To(http::Response& w, http::Request& r, const std::string& screen) const;
};
// Takes the messages a redirect address carries out of the store; the address without their keys.
std::pair<std::string, Spoken> Taken(const std::string& address);

// ---- failure headings ----

// Registers headings of presses: "POST /path", "POST /path field" or "POST /path field=value".
// A field outside the press fields, or a key given two different headings, stops the program at
// start; the same heading given again changes nothing.
void Words(const std::map<std::string, std::string>& words);
// The heading of a failed press of this request.
std::string Heading(http::Request& r);
// The heading found for a POST of this pattern with this form.
std::string UndoneFor(const std::string& pattern, const http::Values& form);
// Fixes the request's heading as it stands now.
http::Request& Pressed(http::Request& r);
// For tests: forgets every registered heading.
void ForgetWords();

// ---- failure answers ----

// The user's text and status of a failure: a ZB001 refusal's own message, fixed texts for other
// database states, and the general text with 500 for anything else.
std::pair<std::string, int> Explain(const std::exception& e);
std::pair<std::string, int> Explain(const std::exception_ptr& e);
// One log line "what: failure".
void Journal(const std::string& what, const std::exception_ptr& e);
// Logs the failure and answers its user text.
std::string Why(const std::exception_ptr& e);
// Logs and answers the failure as plain text with its status.
void Fail(http::Response& w, const std::exception_ptr& e);
// The chain's link for failures that no handler answered: one thrown before anything was written
// is journaled and answered as Fail answers (headers the handler had set are dropped); one thrown
// after the answer began is journaled and thrown on, so that the server cuts the answer. A body
// read past its limit is thrown on untouched: the server answers it.
http::Link Answered();
// 303 to `screen` with the failure as a wrong message under the request's heading.
void Back(http::Response& w, http::Request& r, const std::string& screen, const std::exception_ptr& e);
// 303 to `screen` with a wrong message: the request's heading, or `what`.
void Saying(http::Response& w, http::Request& r, const std::string& screen, const std::string& message);
void Undone(http::Response& w, http::Request& r, const std::string& screen, const std::string& what, const std::string& message);
// 303 to `screen` with a done message.
void Did(http::Response& w, http::Request& r, const std::string& screen, const std::string& what);
// Puts a wrong (or done) message into this request so that the page drawn now shows it.
void Says(http::Request& r, const std::string& why);
void SaysOver(http::Request& r, const std::string& what, const std::string& why);
void Tells(http::Request& r, const std::string& text);
// The address with a stored message's key added (and older message keys taken out).
std::string Carrying(const std::string& screen, const std::string& kind, const std::string& what,
                     const std::string& text);
// The address without "wrong" and "done" parameters.
std::string WithoutKeys(const std::string& address);

}  // namespace tarn::pages
