#pragma once
// Compiling text-form scenarios, playing them forward and back, and exporting registry keys for the
// operation kinds' tests.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../engine/engine_test_support.h"
#include "engine/registry.h"
#include "foundation/json.h"
#include "foundation/text.h"
#include "installer/engine_services.h"
#include "operations/operations.h"
#include "platform/registry.h"
#include "platform/registry_values.h"

namespace ferry::test {

// Every kind, with the platform's registry and the installer's services behind them.
inline void RegisterRealKinds() {
  ReleaseOperations();
  StartEngine();
}

// Compiles one operation node and, as its children, the object properties named after operation kinds.
inline void CompileNode(ItlStream& stream, const ItlJSONPtr& node, const IOperationInfoPtr& parent) {
  auto info = TOperationInfo::Create(node, parent, nullptr);
  auto kind = OperationByName(node->Name());
  std::vector<ItlJSONPtr> children;
  for (auto& child : node->List())
    if (child->GetType() == ltjtObject && Operations().Find(LowerCase(child->Name()))) children.push_back(child);
  std::wstring features = info->GetValueDef(L"Feature", Variant(L""), false, true).ToString();
  int64_t start = StartRecord(stream, features, node->NameEx());
  auto shared = std::shared_ptr<ItlStream>(&stream, [](ItlStream*) {});
  kind->Parse(*info, shared);
  FinishRecord(stream, start, static_cast<int32_t>(children.size()));
  for (auto& child : children) CompileNode(stream, child, info);
}

// A scenario from text-form operations, one after another at the top level.
inline ItlStreamPtr Compile(const std::wstring& text, const IOperationInfoPtr& root) {
  auto stream = TtlStream::Create();
  auto tree = TtlJSON::FromText(text);
  for (auto& node : tree->List()) CompileNode(*stream, node, root);
  stream->SetPos(0);
  return stream;
}

// Plays a scenario with a controller that stops at the first error; answers the errors reported.
inline std::vector<std::wstring> Play(const std::shared_ptr<TOperationInfo>& root, const ItlStreamPtr& data,
                                      const ItlStreamPtr& undo, bool forward, TFakeController* seen = nullptr) {
  TFakeController local;
  TFakeController& controller = seen ? *seen : local;
  TScenarioPlayer player(root, &controller);
  controller.Player = &player;
  data->SetPos(0);
  player.Init(data, undo, forward);
  player.Start();
  std::vector<std::wstring> errors;
  for (auto& e : controller.Errors) errors.push_back(e.first);
  return errors;
}

// A full export of a key: every key below it (paths in lower case) with its values' kinds and bytes.
using TRegistryExport = std::map<std::wstring, std::map<std::wstring, platform::TRegValueData>>;

inline void ExportKey(const std::wstring& path, platform::TRegView view, TRegistryExport& out) {
  auto& values = out[LowerCase(path)];
  for (const auto& name : platform::EnumRegistryKeys(path, true, view))
    values[name] = platform::ReadRegistryValue(path, name, view).value();
  for (const auto& sub : platform::EnumRegistryKeys(path, false, view)) ExportKey(sub, view, out);
}

inline TRegistryExport ExportKey(const std::wstring& path, platform::TRegView view = platform::TRegView::rvDefault) {
  TRegistryExport out;
  if (platform::RegistryExists(path, L"", view)) ExportKey(path, view, out);
  return out;
}

inline platform::TRegValueData RawValue(uint32_t type, std::vector<uint8_t> data) { return {type, std::move(data)}; }

inline std::vector<uint8_t> Utf16Bytes(const std::wstring& text, bool terminated = true) {
  std::vector<uint8_t> bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The undo texts the player logged, in order.
inline std::vector<std::wstring> UndoTexts(TFakeController& controller) {
  std::vector<std::wstring> texts;
  for (auto& line : controller.Lines)
    if (line.rfind(L"      << ", 0) == 0) texts.push_back(line.substr(9));
  return texts;
}

// The warnings the player was given, in order.
inline std::vector<std::wstring> Warnings(TFakeController& controller) {
  std::vector<std::wstring> warnings;
  for (auto& line : controller.Lines)
    if (line.rfind(L"Warning : ", 0) == 0) warnings.push_back(line.substr(10));
  return warnings;
}

}  // namespace ferry::test
