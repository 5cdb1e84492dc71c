#pragma once
// Version information of an executable file.
#include <cstdint>
#include <string>

namespace ferry {

struct TtlFileDesc {
  int Major = 0, Minor = 0, Build = 0, Release = 0;
  std::wstring Company, Product, Copyright, Error;

  // Fills the record from the file's version resource; an empty name reads the running program. A missing
  // file raises "File not found: <name>"; every other failure is kept in `Error`, texts missing from the
  // resource read "n/a". The numbers come from the "ProductVersion" text.
  void Read(const std::wstring& AFileName);
  static TtlFileDesc Load(const std::wstring& AFileName);

  std::wstring Version() const;      // Major.Minor.Build.Release
  std::wstring FullVersion() const;  // Major.Minor.Build
  std::wstring Title() const;        // Product and Major
  // Parses a dotted version; missing pieces give 0, pieces past the fourth are ignored, a piece that is not
  // an integer raises a conversion error. Texts and `Error` stay as they are.
  void SetVersion(const std::wstring& AText);
  // Negative when this version is older than `other`, 0 when equal, positive when newer. `Release` is never
  // compared; `Build` only when `AIgnoreBuildNumber` is false.
  int32_t CompareVersion(const TtlFileDesc& other, bool AIgnoreBuildNumber) const;

  // The four numbers of a version text as read from a resource: a piece that is not an integer gives 0.
  void SetVersionLenient(const std::wstring& AText);
};

}  // namespace ferry
