/*
 * Checks the operation registry that RegisterAllOperations fills: the keys and their order, the
 * separate list of variable sources, which capability interfaces the `file` kind implements,
 * lookup by name, and the errors for unknown names and repeated registration. Each test starts
 * from an empty registry and releases it again, so registrations from other suites do not leak in
 * or out.
 */
#include <gtest/gtest.h>

#include "support/message_of.h"

#include "engine/operation_info.h"
#include "engine/registry.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/operations.h"

namespace ferry {
namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied first because other suites register their own kinds; a leftover key would make the
    // next line throw on duplicates, as LookupFailures shows.
    ReleaseOperations();
    RegisterAllOperations();
  }
  void TearDown() override { ReleaseOperations(); }
};

using ferry::test::MessageOf;

TEST_F(Registry, EveryKindUnderItsKeyInOrder) {
  std::vector<std::wstring> expected = {
      L"install", L"uninstall", L"assembly", L"file", L"service", L"registry", L"certificate", L"shortcut",
      L"iis", L"cmd", L"filetype", L"waitfor", L"module", L"typelibrary", L"list", L"firewall", L"mssql",
      L"input", L"throw", L"xml", L"environment", L"browserextension", L"json", L"eval", L"reboot",
      L"diagnostics", L"external", L"stage", L"statistics", L"url", L"product", L"scenario",
      L"sharedresource", L"retry"};
  std::vector<std::wstring> keys;
  // The expected list is not sorted, so Items() must give the kinds in registration order.
  for (auto& [key, op] : Operations().Items()) keys.push_back(key);
  EXPECT_EQ(keys, expected);

  std::vector<std::wstring> sources;
  for (auto& [key, source] : VariableSources().Items()) sources.push_back(key);
  // `vs` is only a variable source; it is not an operation, so looking it up as an operation fails
  // in LookupFailures.
  EXPECT_EQ(sources, (std::vector<std::wstring>{L"install", L"iis", L"mssql", L"vs"}));

  auto file = OperationByName(L"file");
  EXPECT_TRUE(std::dynamic_pointer_cast<IimPathOperation>(file));
  EXPECT_TRUE(std::dynamic_pointer_cast<IimBatchOperation>(file));
  EXPECT_TRUE(std::dynamic_pointer_cast<IimSetupSteps>(file));
  EXPECT_TRUE(std::dynamic_pointer_cast<IimSetupSteps>(OperationByName(L"install")));
  // `registry` is not a path kind, so these casts tell kinds apart rather than passing for every
  // kind.
  EXPECT_FALSE(std::dynamic_pointer_cast<IimPathOperation>(OperationByName(L"registry")));
  // One shared object per kind, however the name is written.
  EXPECT_EQ(OperationByName(L"File").get(), file.get());
  EXPECT_EQ(OperationByName(L"FILE").get(), file.get());
}

TEST_F(Registry, LookupFailures) {
  EXPECT_EQ(MessageOf([] { OperationByName(L"vs"); }), L"Unknown operation \"vs\".");
  EXPECT_EQ(MessageOf([] { OperationByName(L"Nothing"); }), L"Unknown operation \"Nothing\".");
  // Lookup ignores case but does not trim: a leading space makes the name unknown.
  EXPECT_EQ(MessageOf([] { OperationByName(L" file"); }), L"Unknown operation \" file\".");
  // SetUp has already registered every kind, so each key collides on this second pass.
  EXPECT_THROW(RegisterAllOperations(), Error);  // every key again: duplicates
}

// Every registered kind and data source is a real one: none is a placeholder that refuses its work.
TEST_F(Registry, NoKindIsAPlaceholder) {
  for (const auto& item : Operations().Items()) {
    const auto& key = item.first;
    const auto& kind = item.second;
    // An info with no node and no parent, so most kinds are expected to fail; only the message
    // text is checked, not whether Parse throws.
    auto info = TOperationInfo::Create(nullptr, nullptr);
    std::wstring message = MessageOf([&] { kind->Parse(*info, TtlStream::Create()); });
    // The key is printed so that a failure names the kind it came from.
    EXPECT_EQ(message.find(L"not available in this build"), std::wstring::npos) << ToUtf8(key);
  }
  // The one batch kind is a real one.
  EXPECT_NE(std::dynamic_pointer_cast<IimBatchOperation>(OperationByName(L"file")), nullptr);
  EXPECT_NE(VariableSources().Find(L"vs"), nullptr);
}

}  // namespace
}  // namespace ferry
