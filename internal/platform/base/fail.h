// The failure type of the program: a text "context: cause" whose cause stays reachable.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarn {

// A failure with context. what() is "context: cause" (or just the text when there is no cause);
// Cause() gives the wrapped failure so that callers can ask what kind it was (see As).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
  Error(const std::string& context, std::exception_ptr cause);
  // Wraps the failure being handled now: call inside a catch block.
  static Error Wrap(const std::string& context) { return Error(context, std::current_exception()); }

  const std::exception_ptr& Cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// The text of any failure.
std::string TextOf(const std::exception_ptr& e);

// The first failure of type E in the chain that starts at `e` (e itself included), or nullptr.
// The pointer stays valid while `e` lives.
template <class E>
const E* As(const std::exception& e) {
  const std::exception* at = &e;
  while (at) {
    if (auto hit = dynamic_cast<const E*>(at)) return hit;
    auto wrapped = dynamic_cast<const Error*>(at);
    if (!wrapped || !wrapped->Cause()) return nullptr;
    try {
      std::rethrow_exception(wrapped->Cause());
    } catch (const std::exception& inner) {
      // exception_ptr keeps the object alive; the address is stable.
      at = &inner;
    } catch (...) {
      return nullptr;
    }
  }
  return nullptr;
}

// Runs f; a failure comes out wrapped as "context: cause".
template <class F>
auto WithContext(const std::string& context, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    throw Error::Wrap(context);
  }
}

}  // namespace tarn
