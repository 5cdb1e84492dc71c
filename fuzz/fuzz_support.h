#pragma once
// What the fuzz targets share: the input as a stream or a text, and harmless operation kinds for the
// player, so that playing arbitrary records never changes the machine the fuzzer runs on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/controller.h"
#include "engine/operation.h"
#include "engine/operation_info.h"
#include "engine/player.h"
#include "engine/registry.h"
#include "foundation/errors.h"
#include "foundation/stream.h"
#include "foundation/text.h"

namespace ferry::fuzz {

inline ItlStreamPtr StreamOf(const uint8_t* data, size_t size) {
  ItlStreamPtr s = TtlStream::Create();
  if (size > 0) s->WriteBuf(data, static_cast<int64_t>(size));
  s->SetPos(0);
  return s;
}

inline std::wstring TextOf(const uint8_t* data, size_t size) {
  return FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

// Reads one string and records an undo text built from it, as the real kinds do.
class TFuzzRec : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    std::wstring tag = player.ReadExpandedStr();
    player.AddOperationByStr(L"FuzzUndo: {Tag : \"" + ReplaceAll(ReplaceAll(tag, L"\"", L"\"\""), L"$", L"$$") +
                             L"\"}");
  }
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override {
    stream->WriteWideStr(info.GetValueDef(L"Tag", Variant(L""), false, false).ToString());
  }
};

// Reads a number of fixed-size values and strings, as the kinds with richer payloads do.
class TFuzzUndo : public IimPathOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    player.ReadExpandedStr();
    ItlStreamPtr data = player.Data();
    if (data->RemainSize() > 0) {
      data->ReadBln();
      data->ReadInt();
    }
  }
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override {
    stream->WriteWideStr(info.GetValueDef(L"Tag", Variant(L""), false, false).ToString());
  }
};

// Plays its children.
class TFuzzParent : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override { player.ExecuteChildOperations(false); }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

inline void RegisterFuzzKinds() {
  static bool done = [] {
    RegisterOperations({OperationClass<TFuzzRec>(L"TFuzzRec"), OperationClass<TFuzzUndo>(L"TFuzzUndo"),
                        OperationClass<TFuzzParent>(L"TFuzzParent")});
    // The shared kind objects go before the statics they were made from, as a program's end releases them.
    std::atexit(ReleaseOperations);
    return true;
  }();
  (void)done;
}

// An error stops the run, as in a silent installation.
class TFuzzController : public TSilentController {
 public:
  IScenarioPlayerInt* Player = nullptr;
  void OnError(const std::wstring&, TInstallErrorType) override {
    if (Player) Player->Stop();
  }
};

// Plays `data` as a scenario, forward or backwards (an uninstall log), with no retries.
inline void Play(const uint8_t* data, size_t size, bool forward) {
  RegisterFuzzKinds();
  auto root = TOperationInfo::Create(nullptr, nullptr);
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
  root->SetValue(L"_Var_RetryDelay", Variant(L"0"));
  root->SetValue(L"_Var_AfterFail", Variant(L""));
  TFuzzController controller;
  auto player = std::make_shared<TScenarioPlayer>(root, &controller);
  controller.Player = player.get();
  ItlStreamPtr stream = StreamOf(data, size);
  if (!forward) stream->SetPos(stream->Get_Size());
  player->Init(stream, TtlStream::Create(), forward);
  player->Start();
}

}  // namespace ferry::fuzz
