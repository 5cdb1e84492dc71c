/*
 * Tests the decisions an elevated setup makes about folder rights. UnsafeRights judges an existing
 * folder from its owner and access entries, and returns a reason when someone else could change
 * it. NeedsProtectedRights chooses which new folders get rights of their own instead of inherited
 * ones. Most cases pass plain data such as TtlFolderSecurity values, folder lists and maps, so
 * they run without touching the disk. One test creates a real folder under ProgramData. Others
 * check which environment values are replaced by the system's folders, and that the tree removal
 * deletes links without entering them.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "foundation/text.h"
#include "platform/folder_list.h"
#include "platform/folder_rights.h"
#include "platform/system_folders.h"

using namespace ferry;
using namespace ferry::platform;

namespace {

constexpr const wchar_t* c_Admins = L"S-1-5-32-544";
constexpr const wchar_t* c_System = L"S-1-5-18";
constexpr const wchar_t* c_Users = L"S-1-5-32-545";
constexpr const wchar_t* c_AuthUsers = L"S-1-5-11";
constexpr const wchar_t* c_Everyone = L"S-1-1-0";
// c_Self is passed as the account running the setup; c_Other is any other account.
constexpr const wchar_t* c_Self = L"S-1-5-21-1-2-3-1001";
constexpr const wchar_t* c_Other = L"S-1-5-21-1-2-3-1002";
// The cases add single bits to these masks; each case's text says what the bit grants.
constexpr uint32_t c_Full = 0x1F01FF, c_ReadRun = 0x1200A9, c_Modify = 0x1301BF;

}  // namespace

// Whether a folder that is already there may take what an elevated setup puts into it.
TEST(FolderRights, ExistingFolderDecision) {
  auto allow = [](const wchar_t* sid, uint32_t mask, bool inheritOnly = false) {
    // The fields are the account, allow or deny, the mask, and whether the entry applies only to
    // children. The "children only" case shows such an entry does not count against the folder.
    return TtlAccessEntry{sid, true, mask, inheritOnly};
  };
  struct Case {
    const char* what;
    TtlFolderSecurity security;
    bool safe;
  } cases[] = {
      {"the protected rights the setup gives", {c_Admins, true, {allow(c_Admins, c_Full), allow(c_System, c_Full), allow(c_Users, c_ReadRun)}}, true},
      {"owned by the account running the setup", {c_Self, true, {allow(c_Self, c_Full), allow(c_Users, c_ReadRun)}}, true},
      {"owned by the system", {c_System, true, {allow(c_System, c_Full)}}, true},
      {"made by another user (owner)", {c_Other, true, {allow(c_Admins, c_Full)}}, false},
      {"users may add files", {c_Admins, true, {allow(c_Admins, c_Full), allow(c_Users, c_ReadRun | 0x2)}}, false},
      {"users may add folders", {c_Admins, true, {allow(c_Users, c_ReadRun | 0x4)}}, false},
      {"authenticated users may modify (a drive root's child)", {c_Admins, true, {allow(c_AuthUsers, c_Modify)}}, false},
      {"everyone generic write", {c_Admins, true, {allow(c_Everyone, 0x40000000)}}, false},
      {"another user may change the rights", {c_Admins, true, {allow(c_Other, 0x40000)}}, false},
      {"another user may take ownership", {c_Admins, true, {allow(c_Other, 0x80000)}}, false},
      {"another user may delete it", {c_Admins, true, {allow(c_Other, 0x10000)}}, false},
      {"a null access list", {c_Admins, false, {}}, false},
      {"users' rights for the children only", {c_Admins, true, {allow(c_Admins, c_Full), allow(c_Users, c_Modify, true)}}, true},
      {"the creator-owner template", {c_Admins, true, {allow(c_Admins, c_Full), allow(L"S-1-3-0", c_Full)}}, true},
      {"a denial is no grant", {c_Admins, true, {allow(c_Admins, c_Full), TtlAccessEntry{c_Users, false, c_Full, false}}}, true},
      {"users may read only", {c_Admins, true, {allow(c_Users, c_ReadRun), allow(c_Everyone, c_ReadRun)}}, true},
  };
  for (const auto& c : cases) {
    // No value means safe. Passing c_Self is what makes an owner equal to the running account
    // acceptable.
    std::optional<std::wstring> reason = UnsafeRights(c.security, c_Self);
    EXPECT_EQ(!reason.has_value(), c.safe) << c.what << ": " << (reason ? ToUtf8(*reason) : "safe");
  }
  // The reason names who could change the folder.
  EXPECT_EQ(UnsafeRights({c_Admins, true, {allow(c_Users, c_Modify)}}, c_Self), std::wstring(c_Users) + L" may change it");
  // An unaccepted owner is the reason even with an empty access list.
  EXPECT_EQ(UnsafeRights({c_Other, true, {}}, c_Self), std::wstring(L"it belongs to ") + c_Other);
}

// Which folders the setup makes get rights of their own.
TEST(FolderRights, WhichNewFoldersAreProtected) {
  // The trailing backslash and the empty entry show that such entries in the list are tolerated.
  const std::vector<std::wstring> inheriting = {L"C:\\Windows", L"C:\\Program Files (x86)", L"C:\\Program Files\\",
                                                L"C:\\Users\\admin", L""};
  struct Case {
    const wchar_t* folder;
    bool protect;
  } cases[] = {
      {L"C:\\ProgramData\\Product", true},      {L"C:\\Product", true},
      {L"D:\\Apps\\Product\\bin", true},          {L"C:\\Users\\Public\\Product", true},
      {L"C:\\Users\\administrator\\x", true},     {L"C:\\Windows2\\x", true},
      {L"\\\\server\\share\\x", true},            {L"C:\\Program Files (x86)\\Product", false},
      {L"c:\\program files\\Product\\bin", false}, {L"C:\\Windows\\Installer\\{ID}", false},
      {L"\\\\?\\C:\\Windows\\Temp\\x", false},    {L"C:\\Users\\admin\\AppData\\Roaming\\Product", false},
      {L"C:/Program Files/Product", false},      {L"C:\\Windows", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NeedsProtectedRights(c.folder, inheriting), c.protect) << ToUtf8(c.folder);
}

// A folder made under ProgramData is made with the protected rights. (Wine neither keeps nor enforces access
// lists: it reports every folder as its owner's, with read access for everyone, so only the decision and
// the creation can be checked here, not the rights Windows would show.)
TEST(FolderRights, NewFolderUnderProgramData) {
  wchar_t data[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH), 0u);
  std::wstring folder = std::wstring(data) + L"\\ferry-rights-test";
  RemoveDirectoryW(folder.c_str());
  // ProgramData is not among the machine's inheriting folders, so a folder there is protected.
  EXPECT_TRUE(NeedsProtectedRights(folder, InheritingFolders()));
  ASSERT_TRUE(CreateFolder(folder));
  EXPECT_TRUE(CreateFolder(folder));  // there already: fine
  // The rights are read before the folder is removed; they are checked against the real account
  // afterwards.
  std::optional<TtlFolderSecurity> security = ReadFolderSecurity(folder);
  RemoveDirectoryW(folder.c_str());
  ASSERT_TRUE(security);
  std::optional<std::wstring> unsafe = UnsafeRights(*security, CurrentAccountSid());
  EXPECT_FALSE(unsafe) << ToUtf8(unsafe.value_or(L""));
}

// Values from the environment against the system's folders.
TEST(SystemFolders, Replacements) {
  std::map<std::wstring, std::wstring> system = {
      {L"SystemRoot", L"C:\\Windows"}, {L"windir", L"C:\\Windows"}, {L"ComSpec", L"C:\\Windows\\system32\\cmd.exe"},
      {L"ProgramW6432", L""}};
  std::map<std::wstring, std::optional<std::wstring>> environment = {
      {L"SystemRoot", L"c:\\windows\\"}, {L"windir", L"C:\\evil"}, {L"ComSpec", std::nullopt},
      {L"ProgramW6432", L"C:\\evil"}};
  // Only names whose environment value differs from the system's are returned, in the map's order.
  // SystemRoot differs only in case and a trailing backslash, so it does not count. A missing
  // ComSpec is reported with an empty Ignored. ProgramW6432 has no system value and is left alone.
  auto replaced = SystemFolderReplacements(system, environment);
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[0].Name, L"ComSpec");
  EXPECT_EQ(replaced[0].Ignored, L"");
  EXPECT_EQ(replaced[0].Used, L"C:\\Windows\\system32\\cmd.exe");
  EXPECT_EQ(replaced[1].Name, L"windir");
  EXPECT_EQ(replaced[1].Ignored, L"C:\\evil");
}

// The one removal walk removes links as links: what they point to stays.
TEST(RemoveFolderTree, LinksGoTargetsStay) {
  std::filesystem::path root = std::filesystem::temp_directory_path() / L"ferry-walk-test";
  std::error_code ec;
  // The error code keeps a missing folder from throwing.
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root / L"tree\\sub");
  std::filesystem::create_directories(root / L"target");
  std::ofstream(root / L"tree\\a.txt") << "a";
  std::ofstream(root / L"tree\\sub\\b.txt") << "b";
  std::ofstream(root / L"target\\keep.txt") << "keep";
  // A folder link inside the tree, where the system lets this process make one (Wine answers success
  // without making a link: the attributes tell).
  const std::wstring link = (root / L"tree\\sub\\link").wstring();
  // A link counts only if the call succeeds and the path then exists with the reparse-point
  // attribute.
  const bool linked = CreateSymbolicLinkW(link.c_str(), (root / L"target").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES &&
                      (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  if (linked) {
    EXPECT_TRUE(IsLink(link));
  }
  std::vector<std::wstring> deleted;
  // The walk hands each file to the callback for deletion and removes the folders itself. Only
  // a.txt and b.txt should reach it, not keep.txt behind the link.
  RemoveFolderTree((root / L"tree").wstring(), [&](const std::wstring& file) {
    deleted.push_back(file);
    DeleteFileW(file.c_str());
  });
  EXPECT_FALSE(std::filesystem::exists(root / L"tree"));
  EXPECT_EQ(deleted.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(root / L"target\\keep.txt"));
  if (!linked) std::cout << "[ note ] no folder link could be made here: the walk was run without one\n";
  std::filesystem::remove_all(root, ec);
}
