#pragma once
// Version information of an executable file.
#include <string>

namespace ferry {

struct TtlFileDesc {
  int Major = 0, Minor = 0, Build = 0, Release = 0;
  std::wstring Company, Product, Copyright, Error;
};

}  // namespace ferry
