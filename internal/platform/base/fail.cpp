/*
 * Turns a held failure into text by rethrowing it, and builds the message of a wrapped Error from
 * that text.
 */
#include "platform/base/fail.h"

namespace tarn {

std::string TextOf(const std::exception_ptr& e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The base class is initialised first, so `cause` is read before it is moved away.
Error::Error(const std::string& context, std::exception_ptr cause)
    : std::runtime_error(cause ? context + ": " + TextOf(cause) : context), cause_(std::move(cause)) {}

}  // namespace tarn
