#pragma once
// A folder of the test's own below the temporary folder, removed with everything in it at the end.
#include <filesystem>
#include <string>

#include "foundation/variables.h"

namespace ferry::test {

class TestFolder {
 public:
  TestFolder() {
    auto base = std::filesystem::temp_directory_path() / L"ferry-installer-tests";
    path_ = base / NewGuidText();
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  std::wstring Path() const { return path_.wstring(); }
  // A path below the folder ("a\\b.txt"); nothing is created.
  std::wstring operator/(const std::wstring& relative) const { return (path_ / relative).wstring(); }

 private:
  std::filesystem::path path_;
};

}  // namespace ferry::test
