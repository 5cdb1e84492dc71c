// A run for the current user: what changes the whole machine fails before it begins, naming itself; what
// the user owns goes to the user's keys (file types, shared counters) and comes back out on undo.
#include <gtest/gtest.h>

#include "engine/install_scope.h"
#include "file_test_support.h"
#include "platform/registry.h"

namespace ferry::test {
namespace {

// The extension appears both in the user's class key for ".ferryscope" and inside the identifier
// "FerryScope.FileExtension.ferryscope.1" that the file-type test expects as that key's default
// value.
const std::wstring c_Ext = L"ferryscope";
const std::wstring c_UserClasses = L"HKEY_CURRENT_USER\\Software\\Classes\\";
// A machine-wide key that a per-user run must never create; Clean deletes it so that a leftover
// from an earlier run cannot make the later existence checks fail.
const std::wstring c_MachineKey = L"HKEY_LOCAL_MACHINE\\Software\\FerryScopeTest";
// The user's shared counters: each counter is a value under this key, named Company and resource
// joined by a backslash, whose number is the count.
const std::wstring c_UserCounters = L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\";

class PerUserRun : public FileOperationTest {
 protected:
  void SetUp() override {
    FileOperationTest::SetUp();
    // Every test here runs in a user-only scope with these four user folders, so any operation
    // that would change the whole machine must be refused.
    controller.RunScope = TInstallScope::User({L"C:\\u\\Local", L"C:\\u\\Local\\Programs", L"C:\\u\\Start Menu",
                                               L"C:\\u\\Desktop"},
                                              TScopeSupport::ssBoth);
    // The expected names below are built from these values: "FerryScope" and "1" in the file
    // type's identifier, "FerryScopeCo" in the shared counter's value name.
    root->SetValue(L"Product", Variant(L"FerryScope"));
    root->SetValue(L"Major", Variant(L"1"));
    root->SetValue(L"Company", Variant(L"FerryScopeCo"));
    // Cleaning before and after each test keeps keys left by an aborted run from deciding the
    // result of the next one.
    Clean();
  }
  void TearDown() override {
    Clean();
    FileOperationTest::TearDown();
  }
  void Clean() {
    for (const std::wstring& key : {c_UserClasses + L"." + c_Ext, c_UserClasses + L"FerryScope.FileExtension." + c_Ext + L".1",
                                    c_MachineKey})
      platform::RemoveRegistry(key, L"");
    platform::RemoveShared(L"FerryScopeCo\\FerryScopeResource", c_UserCounters);
  }
};

TEST_F(PerUserRun, WhatChangesTheMachineFailsNamingItself) {
  struct Case {
    std::wstring operation, message;
  } cases[] = {
      {L"Service : { Name : \"FerryScopeSvc\" Target : \"C:\\\\none.exe\" }",
       L"The operation \"Service\" changes the whole machine and needs an installation for all users; this one is "
       L"for the current user only. Give the operation Scope : \"Machine\" to play it in installations for all "
       L"users only."},
      {L"Registry : { Path : " + Q(c_MachineKey) + L" Name : \"n\" Value : \"v\" }",
       L"The registry key \"" + c_MachineKey + L"\" changes the whole machine"},
      {L"Environment : { Target : \"FERRY_SCOPE\" Source : \"v\" Scope : \"Machine\" }",
       L"The machine's environment variable \"FERRY_SCOPE\" changes the whole machine"},
  };
  for (const Case& c : cases) {
    controller.Errors.clear();
    ItlStreamPtr undo = TtlStream::Create();
    // Any result other than sWork counts as the refusal; the message is checked separately below.
    EXPECT_NE(Play(Build({c.operation}), undo), sWork) << ToUtf8(c.operation);
    ASSERT_FALSE(Errors().empty()) << ToUtf8(c.operation);
    EXPECT_NE(Errors()[0].find(c.message), std::wstring::npos) << ToUtf8(Errors()[0]);
    // An empty undo log shows that the refusal came before anything was changed or recorded.
    EXPECT_EQ(undo->Get_Size(), 0) << "nothing was begun: " << ToUtf8(c.operation);
  }
  EXPECT_FALSE(platform::RegistryExists(c_MachineKey, L""));
  // Reading the machine's keys is the user's right too.
  controller.Errors.clear();
  // A read-only check on a machine key is allowed in the user scope; its log is thrown away
  // because there is nothing to undo.
  EXPECT_EQ(Play(Build({L"Registry : { Action : \"CheckExists\" Path : " + Q(c_MachineKey) + L" Value : \"There\" }"}),
                 TtlStream::Create()),
            sWork);
}

TEST_F(PerUserRun, FileTypesAndSharedCountersAreTheUsers) {
  ItlStreamPtr undo = TtlStream::Create();
  ASSERT_EQ(Play(Build({L"FileType : { Extension : " + Q(c_Ext) + L" Caption : \"Scope document\" Target : \"C:\\\\a.exe\" }",
                        L"SharedResource : { Name : \"FerryScopeResource\" }"}),
                 undo),
            sWork)
      << ToUtf8(Errors().empty() ? L"" : Errors()[0]);
  // After the run, the extension's default value points at the per-user identifier, and the shared
  // counter for this resource stands at 1.
  EXPECT_EQ(platform::ReadRegistry(c_UserClasses + L"." + c_Ext, L"", L""), L"FerryScope.FileExtension." + c_Ext + L".1");
  EXPECT_EQ(platform::ReadRegistry(c_UserCounters, L"FerryScopeCo\\FerryScopeResource", 0), 1);
  EXPECT_FALSE(platform::RegistryExists(L"HKEY_LOCAL_MACHINE\\Software\\Classes\\." + c_Ext, L""));
  // The log is rewound to its start before it is played backwards.
  undo->SetPos(0);
  ASSERT_EQ(PlayBackwards(undo), sWork);
  // Undo removes both the extension key and the identifier key from the user's classes.
  EXPECT_FALSE(platform::RegistryExists(c_UserClasses + L"." + c_Ext, L""));
  EXPECT_FALSE(platform::RegistryExists(c_UserClasses + L"FerryScope.FileExtension." + c_Ext + L".1", L""));
}

}  // namespace
}  // namespace ferry::test
