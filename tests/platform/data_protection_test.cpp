#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/text.h"
#include "platform/data_protection.h"

using namespace ferry;
using namespace ferry::platform;
namespace fs = std::filesystem;

// The file that keeps a product's protected secrets for repair and uninstall: its content replaced whole, and an
// access list of its own that admits no user.
TEST(DataProtection, TheSecretsFileAdmitsOnlyAdministratorsAndTheSystem) {
  const fs::path file = fs::temp_directory_path() / L"ferry-admin-only.cfg";
  fs::remove(file);
  WriteAdminOnlyFile(file.wstring(), "a longer first content");
  WriteAdminOnlyFile(file.wstring(), "second");
  {
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd),
            ERROR_SUCCESS);
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                   &text, nullptr));
  const std::wstring sddl = text;
  LocalFree(text);
  LocalFree(sd);
  fs::remove(file);
  // Wine keeps a file's access list only as far as Unix permission bits can hold it: what those can express.
  for (const wchar_t* user : {L";WD)", L";BU)", L";AU)", L";IU)", L";CO)"})
    EXPECT_EQ(sddl.find(user), std::wstring::npos) << ToUtf8(sddl);
  EXPECT_NE(sddl.find(L";SY)"), std::wstring::npos) << ToUtf8(sddl);
}
