// The installation folder as the folder page takes it, and what the page says about its drive.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "installer/install_path.h"

namespace ferry {
namespace {

// FixedPath trims surrounding blanks and trailing backslashes, but keeps the backslash of a drive
// root and adds one to a bare drive, so C: becomes C:\. Blanks alone become empty.
TEST(InstallPath, TheTypedFolderInTheFormItIsUsed) {
  struct Case {
    std::wstring typed, fixed;
  } cases[] = {
      {L"C:\\Program Files\\App", L"C:\\Program Files\\App"},
      {L"C:\\Program Files\\App\\\\", L"C:\\Program Files\\App"},
      {L"  C:\\App\\ ", L"C:\\App"},
      {L"C:", L"C:\\"},
      {L"C:\\", L"C:\\"},
      {L"   ", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedPath(c.typed), c.fixed) << ToUtf8(c.typed);
}

// Empty text passes here; CheckInstallPath reports it separately. A colon is accepted after a
// drive letter but not elsewhere, as C:\a:b and :: show.
TEST(InstallPath, CharactersWindowsRefusesMakeTheFolderInvalid) {
  for (const wchar_t* bad : {L"C:\\a/b", L"C:\\a*", L"C:\\a?", L"C:\\\"a\"", L"C:\\<a>", L"C:\\a|b", L"C:\\a:b",
                             L"::", L"C:\\a\tb"})
    EXPECT_FALSE(IsPathValid(bad)) << ToUtf8(bad);
  for (const wchar_t* good : {L"", L"C:\\Program Files (x86)\\App", L"D:", L"C:\\Ünïcode\\日本"})
    EXPECT_TRUE(IsPathValid(good)) << ToUtf8(good);
}

// int64_t, so products such as 6144 * MB do not overflow 32 bits.
constexpr int64_t MB = 1024 * 1024;

// Drive C: is the system drive; D: has little room; E: cannot tell its room; others are not there.
platform::TtlDrive Drive(const std::wstring& path, int64_t required) {
  // Only the first character is taken as the letter; an empty path counts as C.
  std::wstring letter = path.empty() ? L"C" : path.substr(0, 1);
  platform::TtlDrive drive;
  drive.Path = letter + L":\\";
  drive.Required = required;
  // E: gets no Free value; its case expects a message without the available room.
  if (letter == L"C") drive.Free = 1000 * MB;
  else if (letter == L"D") drive.Free = 10 * MB;
  else if (letter != L"E") throw Error(L"Disk drive " + letter + L" is not available.");
  // Additional is the shortfall: 1006 MB required on C: with 1000 MB free gives 6 MB, the amount
  // the message asks for.
  if (drive.Free >= 0) drive.Additional = std::max<int64_t>(0, required - drive.Free);
  return drive;
}

// On the system drive the need is the product plus 1.6 times the package: 100 MB + 16 MB = 116 MB.
// On another drive, that drive needs only the product, and 1.6 times the package is shown for C:
// without being enforced. For example, a 3000 MB package gives 4800 MB, shown as 4.7 GB.
TEST(InstallPath, TheRoomNeededOnTheTargetAndTheSystemDrive) {
  struct Case {
    const char* what;
    std::wstring path;
    int64_t total, package;
    std::wstring totalSize, message;
  } cases[] = {
      {"on the system drive: the product and 1.6 times the package", L"C:\\App", 100 * MB, 10 * MB,
       L"At least 116.0 MB of free space is required on drive C:\\ (1000.0 MB is currently available).", L""},
      {"on the system drive, too little room", L"C:\\App", 990 * MB, 10 * MB,
       L"At least 1006.0 MB of free space is required on drive C:\\ (1000.0 MB is currently available).",
       L"The disk space on the target device is not enough. To continue, you need at least 6.0 MB more."},
      {"on another drive: the system drive's need on a second line", L"D:\\App", 5 * MB, 10 * MB,
       L"At least 5.0 MB of free space is required on drive D:\\ (10.0 MB is currently available).\r\n"
       L"16.0 MB of free space is required on drive C:\\ (1000.0 MB is currently available).",
       L""},
      {"another drive too small; the system drive's room is not enforced", L"D:\\App", 20 * MB, 1000 * MB,
       L"At least 20.0 MB of free space is required on drive D:\\ (10.0 MB is currently available).\r\n"
       L"1.6 GB of free space is required on drive C:\\ (1000.0 MB is currently available).",
       L"The disk space on the target device is not enough. To continue, you need at least 10.0 MB more."},
      {"a drive that cannot tell its room", L"E:\\App", 5 * MB, 0,
       L"At least 5.0 MB of free space is required on drive E:\\.\r\n"
       L"0 b of free space is required on drive C:\\ (1000.0 MB is currently available).",
       L"The installation to drive E:\\ failed. Please specify another installation location."},
      {"sizes beyond 4 GiB are counted whole", L"D:\\App", 6144 * MB, 3000 * MB,
       L"At least 6.0 GB of free space is required on drive D:\\ (10.0 MB is currently available).\r\n"
       L"4.7 GB of free space is required on drive C:\\ (1000.0 MB is currently available).",
       L"The disk space on the target device is not enough. To continue, you need at least 6.0 GB more."},
      {"a drive that does not exist", L"Q:\\App", 5 * MB, 0, L"", L"Disk drive Q is not available."},
      {"nothing typed", L"", 5 * MB, 0, L"", L"The path is not specified"},
      {"a character Windows refuses", L"C:\\a|b", 5 * MB, 0, L"", L"The specified path is not valid"},
      {"longer than Windows can create", L"C:\\" + std::wstring(250, L'a'), 5 * MB, 0, L"",
       L"The specified path is too long: 253 characters, where at most 248 are possible."},
  };
  for (const Case& c : cases) {
    // Drive is passed in as the lookup, so no real drive is queried.
    TPathSpace space = CheckInstallPath(c.path, c.total, c.package, Drive);
    EXPECT_EQ(space.TotalSize, c.totalSize) << c.what;
    EXPECT_EQ(space.Message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace ferry
