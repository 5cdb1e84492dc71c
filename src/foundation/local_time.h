#pragma once
// The local date and time now (the C library's own is not safe between threads).
#include <ctime>

namespace ferry {

std::tm LocalTimeNow();

}  // namespace ferry
