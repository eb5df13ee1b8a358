// Helpers shared by the package's tests.
#pragma once

#include <functional>
#include <string>

namespace tarn::templates {

// The text of the failure f throws; "" when it throws none.
inline std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace tarn::templates
