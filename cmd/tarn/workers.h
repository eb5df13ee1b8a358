// The adapters start-up writes itself over the staff service for the till's pickers and for
// what a request signs.
#pragma once

#include <string>
#include <vector>

namespace tarn::http {
class Request;
}
namespace tarn::staff {
struct Service;
}

namespace tarn::app {

// A person for the till's seller pickers. Since is when the open personal shift began.
struct Worker {
  std::string PersonID, ShiftID, Name, Role, Since;
  bool OnShift = false;  // the person has an open personal shift
  bool Here = false;     // the person is the one behind the request
};

// Everyone on the staff list, in its order, with the open personal shift of that very person
// (by key: a name may be shared). Never fails: a failed read is logged and gives no one.
std::vector<Worker> TillWorkers(staff::Service& people, const http::Request& r);

// The person behind the request as the one worker while their personal shift is open; else none.
std::vector<Worker> Seller(const http::Request& r);

// The author text of a record made by this request: the person's name and the senior who allowed.
std::string WhoIsBehind(const http::Request& r);

}  // namespace tarn::app
