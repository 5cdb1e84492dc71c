/*
 * Turns the typed installation folder into the form used and judges it for the folder page.
 * Validation runs in order: empty text, invalid characters, length, then the drive checks, and the
 * first failure ends the check. The drive callback is asked for the target and for the system
 * drive; when both are one drive, the target is asked again for their combined need. Errors become
 * the page's message and empty the size text.
 */
#include "installer/install_path.h"

#include <cmath>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

std::wstring FixedPath(const std::wstring& text) {
  std::wstring path = Trim(TrimRight(Trim(text), L"\\"));
  // A two-character result gets its backslash back, so "C:" becomes the root "C:\".
  if (path.size() == 2) path += L'\\';
  return path;
}

bool IsPathValid(const std::wstring& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    wchar_t ch = path[i];
    // Codes below 32 are the control characters.
    if (ch < 32 || std::wstring_view(L"/*?\"<>|").find(ch) != std::wstring_view::npos) return false;
    // A colon is allowed only at index 1, right after a drive letter, e.g. "C:\App" passes and
    // "C:\A:b" fails.
    if (ch == L':' && i != 1) return false;
  }
  return true;
}

TPathSpace CheckInstallPath(const std::wstring& fixedPath, int64_t totalSize, int64_t packageSize,
                            const TDriveOf& driveOf) {
  TPathSpace result;
  try {
    if (Trim(fixedPath).empty()) throw Error(Tr(L"The path is not specified"));
    if (!IsPathValid(fixedPath)) throw Error(Tr(L"The specified path is not valid"));
    if (fixedPath.size() > c_MaxInstallPath)
      throw Error(Format(Tr(L"The specified path is too long: %d characters, where at most %d are possible."),
                         {static_cast<int64_t>(fixedPath.size()), static_cast<int64_t>(c_MaxInstallPath)}));
    platform::TtlDrive target = driveOf(fixedPath, totalSize);
    // Temporary room is 1.6 times the package, rounded, e.g. a 100,000,000-byte package needs
    // 160,000,000 bytes.
    const int64_t temporary = std::llround(1.6 * static_cast<double>(packageSize));
    platform::TtlDrive system = driveOf(L"", temporary);
    const bool oneDrive = SameText(target.Path, system.Path);
    // On a shared drive both needs are asked at once, e.g. 500 MB of product plus 160 MB temporary
    // asks for 660 MB.
    if (oneDrive) target = driveOf(fixedPath, temporary + totalSize);
    // A negative Free marks a drive that can't be used; otherwise a positive Additional is the
    // shortfall to report.
    if (target.Free < 0)
      result.Message = Format(Tr(L"The installation to drive %s failed. Please specify another installation location."),
                              {target.Path});
    else if (target.Additional > 0)
      result.Message = Format(Tr(L"The disk space on the target device is not enough. To continue, you need at least %s more."),
                              {IntToByteStr(target.Additional)});
    // Without a usable free figure the line states only the requirement and leaves the available
    // amount out.
    if (target.Free < 0)
      result.TotalSize = Format(Tr(L"At least %s of free space is required on drive %s."),
                                {IntToByteStr(target.Required), target.Path});
    else
      result.TotalSize = Format(Tr(L"At least %s of free space is required on drive %s (%s is currently available)."),
                                {IntToByteStr(target.Required), target.Path, IntToByteStr(target.Free)});
    // The system drive's need is shown, not enforced: the temporary files may find room elsewhere.
    if (!oneDrive)
      result.TotalSize = Format(Tr(L"%s\r\n%s of free space is required on drive %s (%s is currently available)."),
                                {result.TotalSize, IntToByteStr(system.Required), system.Path,
                                 IntToByteStr(system.Free)});
  } catch (const Error& e) {
    // Only Error is caught; its message becomes the page's message and the size text is emptied.
    result.Message = e.Message();
    result.TotalSize.clear();
  }
  return result;
}

}  // namespace ferry
