/*
 * Formats, parses and compares the version numbers of TtlFileDesc; reading them from a file is
 * left to Read, which Load calls on a fresh record.
 */
#include "platform/file_version.h"

#include <algorithm>
#include <limits>

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

TtlFileDesc TtlFileDesc::Load(const std::wstring& AFileName) {
  TtlFileDesc desc;
  desc.Read(AFileName);
  return desc;
}

std::wstring TtlFileDesc::Version() const { return Format(L"%d.%d.%d.%d", {Major, Minor, Build, Release}); }

std::wstring TtlFileDesc::FullVersion() const { return Format(L"%d.%d.%d", {Major, Minor, Build}); }

std::wstring TtlFileDesc::Title() const { return Product + L" " + std::to_wstring(Major); }

void TtlFileDesc::SetVersion(const std::wstring& AText) {
  auto pieces = Split(AText, L".");
  int* numbers[] = {&Major, &Minor, &Build, &Release};
  // "5.2" gives 5, 2, 0, 0. The numbers are set in order, so a bad third piece raises with Major
  // and Minor already changed.
  for (size_t i = 0; i < 4; ++i) *numbers[i] = i < pieces.size() ? ToInteger(pieces[i]) : 0;
}

void TtlFileDesc::SetVersionLenient(const std::wstring& AText) {
  auto pieces = Split(AText, L".");
  int* numbers[] = {&Major, &Minor, &Build, &Release};
  // Each piece must parse as a 64-bit integer within the int32 range: "5.x.3" gives 5, 0, 3, 0,
  // and "9999999999" gives 0.
  for (size_t i = 0; i < 4; ++i) {
    int64_t value = 0;
    bool ok = i < pieces.size() && TryToInt64(pieces[i], value) && value >= std::numeric_limits<int32_t>::min() &&
              value <= std::numeric_limits<int32_t>::max();
    *numbers[i] = ok ? static_cast<int>(value) : 0;
  }
}

int32_t TtlFileDesc::CompareVersion(const TtlFileDesc& other, bool AIgnoreBuildNumber) const {
  // Widened and clamped, so that versions far apart cannot overflow into the wrong sign.
  auto clamp = [](int64_t d) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(d, std::numeric_limits<int32_t>::min()),
                                                  std::numeric_limits<int32_t>::max()));
  };
  // The first differing field decides, so 5.2 against 5.7 returns -5. Widening makes INT32_MAX
  // against INT32_MIN a positive difference, which is clamped to INT32_MAX.
  int64_t r = int64_t(Major) - other.Major;
  if (r == 0) r = int64_t(Minor) - other.Minor;
  if (r == 0 && !AIgnoreBuildNumber) r = int64_t(Build) - other.Build;
  return clamp(r);
}

}  // namespace ferry
