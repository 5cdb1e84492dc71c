#pragma once
// What the fuzz targets share: the input as a stream or a text, and harmless operation kinds for the
// player, so that playing arbitrary records never changes the machine the fuzzer runs on.
#include <algorithm>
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

// Plays its children twice, as a list of two items does: the second pass goes back behind the window of
// a script delivered in blocks.
class TFuzzLoop : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override {
    for (int i = 0; i < 2 && !player.IsCancelled(); ++i) player.ExecuteChildOperations(false);
  }
  void Parse(IimOperationInfo&, const ItlStreamPtr&) override {}
};

inline void RegisterFuzzKinds() {
  static bool done = [] {
    RegisterOperations({OperationClass<TFuzzRec>(L"TFuzzRec"), OperationClass<TFuzzUndo>(L"TFuzzUndo"),
                        OperationClass<TFuzzParent>(L"TFuzzParent"), OperationClass<TFuzzLoop>(L"TFuzzLoop")});
    // The shared kind objects go before the statics they were made from, as a program's end releases them.
    std::atexit(ReleaseOperations);
    return true;
  }();
  (void)done;
}

// An error stops the run, as in a silent installation. With a block size, the controller delivers the
// script in blocks of that size, as the package's unpacker does, and again from an earlier block.
class TFuzzController : public TSilentController {
 public:
  IScenarioPlayerInt* Player = nullptr;
  const uint8_t* Source = nullptr;
  size_t Size = 0, BlockSize = 0, Delivered = 0;
  void OnError(const std::wstring&, TInstallErrorType) override {
    if (Player) Player->Stop();
  }
  bool AsyncUnPack(const ItlStreamPtr& destination) override {
    if (BlockSize == 0 || Delivered >= Size) return false;
    const size_t n = std::min(BlockSize, Size - Delivered);
    const int64_t position = destination->GetPos();
    destination->SetPos(destination->Get_Size());
    destination->WriteBuf(Source + Delivered, static_cast<int64_t>(n));
    destination->SetPos(position);
    Delivered += n;
    return Delivered < Size;
  }
  int64_t ReloadScript(int64_t position, const ItlStreamPtr& destination) override {
    if (BlockSize == 0 || position < 0 || static_cast<size_t>(position) >= Delivered) return -1;
    Delivered = static_cast<size_t>(position) / BlockSize * BlockSize;
    const auto start = static_cast<int64_t>(Delivered);
    destination->Clear();
    AsyncUnPack(destination);
    destination->SetPos(0);
    return start;
  }
};

// Plays `data` as a scenario, forward or backwards (an uninstall log), with no retries; forward with a
// block size, as a script delivered in blocks of that size.
inline void Play(const uint8_t* data, size_t size, bool forward, size_t blockSize = 0) {
  RegisterFuzzKinds();
  auto root = TOperationInfo::Create(nullptr, nullptr);
  root->SetValue(L"_Var_RetryCount", Variant(L"1"));
  root->SetValue(L"_Var_RetryDelay", Variant(L"0"));
  root->SetValue(L"_Var_AfterFail", Variant(L""));
  TFuzzController controller;
  auto player = std::make_shared<TScenarioPlayer>(root, &controller);
  controller.Player = player.get();
  if (forward && blockSize > 0) {
    controller.Source = data;
    controller.Size = size;
    controller.BlockSize = blockSize;
    player->Init(TtlStream::Create(), TtlStream::Create(), true, static_cast<int64_t>(size), true, 0);
    player->Start();
    return;
  }
  ItlStreamPtr stream = StreamOf(data, size);
  if (!forward) stream->SetPos(stream->Get_Size());
  player->Init(stream, TtlStream::Create(), forward);
  player->Start();
}

}  // namespace ferry::fuzz
