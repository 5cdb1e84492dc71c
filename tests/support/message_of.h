#pragma once
// The message of the error a piece of test code raises, or c_NoError when it raises none.
#include <functional>
#include <string>

#include "foundation/errors.h"

namespace ferry::test {

inline constexpr const wchar_t* c_NoError = L"(no error)";

inline std::wstring MessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ferry::Error& e) {
    return e.Message();
  }
  return c_NoError;
}

}  // namespace ferry::test
