/*
 * Starts the engine from a released state, checks the registered operation kinds, and checks that
 * a root operation's Path expands relative segments and throws for a missing file. Then it
 * releases the operations and clears the path services.
 */
#include <gtest/gtest.h>

#include "engine/operation_info.h"
#include "engine/registry.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "installer/engine_services.h"

namespace ferry {
namespace {

TEST(EngineServices, KindsRegisteredAndPathsExpandedByThePlatform) {
  ReleaseOperations();
  StartEngine();
  EXPECT_EQ(Operations().Count(), 34u);
  EXPECT_TRUE(OperationByName(L"File"));

  auto root = TOperationInfo::Create(nullptr, nullptr);
  root->SetValue(L"SuiteSource", Variant(L"C:\\windows\\system32"));
  // The platform's expansion resolves `..`; the portable default would keep it.
  std::wstring windows = root->Path(L"..\\.\\", true);
  EXPECT_EQ(LowerCase(TrimRight(windows, L"\\")), L"c:\\windows") << ToUtf8(windows);
  EXPECT_THROW(root->Path(L"no-such-file.none", true), Error);
  ReleaseOperations();
  SetPathServices(nullptr);
}

}  // namespace
}  // namespace ferry
