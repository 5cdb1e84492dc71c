#include "package/script_unpacker.h"

#include <algorithm>

#include "foundation/errors.h"
#include "package/package_format.h"

namespace ferry {

TScriptUnpacker::TScriptUnpacker(ItlStreamPtr self, TKeySource key, TUnPackLog log)
    : FSelfStream(std::move(self)), FKey(std::move(key)), FLog(std::move(log)) {}

TScriptUnpacker::~TScriptUnpacker() { StopDecoders(); }

void TScriptUnpacker::ReadTotalSize() { FTotalSize = FSelfStream->ReadInt64(); }

void TScriptUnpacker::UnPack(ItlStream& dest) {
  std::shared_ptr<const TPackageKey> key = FKey ? FKey() : nullptr;
  FUnPackSize += UnPackBlock(*FSelfStream, dest, key.get(), FLog);
}

void TScriptUnpacker::MarkScriptStart() { FInitialDataOffset = FSelfStream->GetPos(); }

void TScriptUnpacker::StartDecoders() {
  FERRY_ASSERT(FDecoders.empty());
  FStopping = false;
  for (int i = 0; i < c_Decoders; ++i)
    FDecoders.push_back(std::make_unique<TtlThread>([this] { Decode(); }, L"AsyncUnpacker", false, c_TaskStackSize));
}

void TScriptUnpacker::StopDecoders() {
  {
    std::lock_guard guard(FLock);
    FStopping = true;
  }
  FChanged.notify_all();
  // A decoder in the middle of a block finishes it first; the wait keeps the main thread's windows alive.
  for (auto& decoder : FDecoders) decoder->WaitFor();
  FDecoders.clear();
  FAhead.clear();
}

void TScriptUnpacker::Decode() {
  for (;;) {
    std::shared_ptr<TAhead> ahead = std::make_shared<TAhead>();
    TStoredBlock stored;
    {
      // Claiming a place in the queue and reading the block happen under one read lock, so the queue's
      // order is the file's order.
      std::lock_guard reading(FReadLock);
      int64_t offset = 0;
      {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FStopping || FReadEnded || FAhead.size() < c_BlocksAhead; });
        if (FStopping || FReadEnded) return;
        FAhead.push_back(ahead);
        offset = FReadOffset;
      }
      try {
        stored = ReadStoredBlock(*FSelfStream, offset, FLog);
        std::lock_guard guard(FLock);
        if (FBlockStarts.empty() || FBlockStarts.back().first < FReadSize) FBlockStarts.emplace_back(FReadSize, offset);
        FReadOffset = offset + c_BlockHeaderSize + stored.Stored;
        FReadSize += stored.Unpacked;
        // A block of nothing would never bring the total closer: the script's blocks end there.
        if (FReadSize >= FReadTotal || stored.Unpacked == 0) FReadEnded = true;
      } catch (...) {
        std::lock_guard guard(FLock);
        ahead->Error = std::current_exception();
        ahead->Done = true;
        FReadEnded = true;
      }
    }
    if (!ahead->Done) {
      try {
        std::shared_ptr<const TPackageKey> key = FKey ? FKey() : nullptr;
        ItlStreamPtr block = DecodeStoredBlock(std::move(stored), key.get(), FLog);
        if (FLog) FLog(L"Finalize");
        if (FDecodedHook) FDecodedHook(block);
        ahead->Block = std::move(block);
        if (FLog) FLog(L"End");
      } catch (...) {
        ahead->Error = std::current_exception();
      }
      std::lock_guard guard(FLock);
      ahead->Done = true;
    }
    FChanged.notify_all();
  }
}

void TScriptUnpacker::ResetUnPack() {
  StopDecoders();
  FData = TtlStream::Create();
  FDataOffset = 0;
  FUnPackSize = 0;
  FFailure = nullptr;
  FBlockComing = false;
  FReadOffset = FInitialDataOffset;
  FReadSize = 0;
  FReadTotal = FTotalSize;
  FReadEnded = FReadTotal <= 0;
  StartDecoders();
  AsyncUnPack(FData);
}

void TScriptUnpacker::VerifyScript() {
  int64_t offset = FInitialDataOffset, unpacked = 0;
  std::shared_ptr<const TPackageKey> key = FKey ? FKey() : nullptr;
  while (unpacked < FTotalSize) {
    TStoredBlock stored = ReadStoredBlock(*FSelfStream, offset, {});
    const int64_t next = offset + c_BlockHeaderSize + stored.Stored;
    // A block of nothing would never bring the total closer.
    if (stored.Unpacked == 0) throw DamagedDataError(c_MsgFailedToUnpack);
    unpacked += stored.Unpacked;
    DecodeStoredBlock(std::move(stored), key.get(), {});
    offset = next;
  }
}

bool TScriptUnpacker::AsyncUnPack(const ItlStreamPtr& dest) {
  if (FFailure) std::rethrow_exception(FFailure);
  if (FBlockComing) {
    FBlockComing = false;
    std::shared_ptr<TAhead> ahead;
    {
      std::unique_lock lock(FLock);
      FChanged.wait(lock, [&] { return FAhead.empty() ? FReadEnded : FAhead.front()->Done; });
      if (!FAhead.empty()) ahead = FAhead.front();
    }
    if (!ahead) {
      // The blocks ended before their sizes added up to the script's total.
      FFailure = std::make_exception_ptr(DamagedDataError(c_MsgFailedToUnpack));
      StopDecoders();
      std::rethrow_exception(FFailure);
    }
    if (ahead->Error) {
      // The failure belongs to whoever asked for its block; nothing after it is delivered.
      FFailure = ahead->Error;
      StopDecoders();
      std::rethrow_exception(FFailure);
    }
    // The player's stream is the one copy the block needs; the decoded block goes as soon as it is in.
    ItlStreamPtr block = std::move(ahead->Block);
    int64_t position = dest->GetPos();
    block->SetPos(0);
    dest->SetPos(dest->Get_Size());
    dest->CopyFrom(block, block->Get_Size());
    dest->SetPos(position);
    FUnPackSize += block->Get_Size();
    block.reset();
    {
      std::lock_guard guard(FLock);
      FAhead.pop_front();
    }
    FChanged.notify_all();
  }
  FBlockComing = FUnPackSize < FTotalSize;
  return FBlockComing;
}

int64_t TScriptUnpacker::ReloadFrom(int64_t position, const ItlStreamPtr& dest) {
  StopDecoders();
  // The decoders are stopped: the index is ours alone.
  auto after = std::upper_bound(FBlockStarts.begin(), FBlockStarts.end(), position,
                                [](int64_t p, const std::pair<int64_t, int64_t>& block) { return p < block.first; });
  if (position < 0 || after == FBlockStarts.begin())
    throw Error(Format(L"The script position %d was never delivered.", {position}));
  const auto [start, offset] = *(after - 1);
  FFailure = nullptr;
  FUnPackSize = start;
  FBlockComing = true;
  FReadOffset = offset;
  FReadSize = start;
  FReadTotal = FTotalSize;
  FReadEnded = false;
  dest->Clear();
  if (dest == FData) FDataOffset = start;
  StartDecoders();
  AsyncUnPack(dest);
  dest->SetPos(0);
  return start;
}

void TScriptUnpacker::SeekScript(int64_t position) {
  FERRY_ASSERT(FData);
  while (FData->Get_Size() <= position) {
    int64_t size = FData->Get_Size();
    position -= size;
    FDataOffset += size;
    FData->Clear();
    if (!AsyncUnPack(FData) && FData->Get_Size() == 0) break;
  }
  FData->SetPos(position);
}

}  // namespace ferry
