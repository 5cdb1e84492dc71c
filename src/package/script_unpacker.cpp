#include "package/script_unpacker.h"

#include "foundation/errors.h"

namespace ferry {

TScriptUnpacker::TScriptUnpacker(ItlStreamPtr self, TPasswordSource password, TUnPackLog log)
    : FSelfStream(std::move(self)), FPassword(std::move(password)), FLog(std::move(log)) {}

TScriptUnpacker::~TScriptUnpacker() { WaitForDecompressor(); }

void TScriptUnpacker::WaitForDecompressor() {
  // Wait before releasing: a release first asks the thread to stop, and one that has not yet begun
  // would then skip its block. The wait keeps the main thread's windows alive.
  if (FDecompressor) FDecompressor->WaitFor();
  FDecompressor.reset();
}

void TScriptUnpacker::ReadTotalSize() { FTotalSize = FSelfStream->ReadInt64(); }

void TScriptUnpacker::UnPack(ItlStream& dest) {
  FUnPackSize += UnPackBlock(*FSelfStream, dest, FPassword ? FPassword() : std::wstring(), FLog);
}

void TScriptUnpacker::MarkScriptStart() { FInitialDataOffset = FSelfStream->GetPos(); }

void TScriptUnpacker::ResetUnPack() {
  WaitForDecompressor();
  FDecompressorError = nullptr;
  FData = TtlStream::Create();
  FDataOffset = 0;
  FUnPackSize = 0;
  FSelfStream->SetPos(FInitialDataOffset);
  FNextBlock.reset();
  AsyncUnPack(FData);
}

bool TScriptUnpacker::AsyncUnPack(const ItlStreamPtr& dest) {
  WaitForDecompressor();
  if (FDecompressorError) {
    // The failure of the read-ahead belongs to whoever asked for its block.
    std::exception_ptr error = FDecompressorError;
    FDecompressorError = nullptr;
    FNextBlock.reset();
    std::rethrow_exception(error);
  }
  if (FNextBlock) {
    int64_t position = dest->GetPos();
    FNextBlock->SetPos(0);
    dest->SetPos(dest->Get_Size());
    dest->CopyFrom(FNextBlock, FNextBlock->Get_Size());
    dest->SetPos(position);
    FNextBlock.reset();
  }
  bool more = FUnPackSize < FTotalSize;
  if (more) {
    FDecompressor = std::make_unique<TtlThread>(
        [this] {
          try {
            ItlStreamPtr block = UnPackBlock(*FSelfStream, FPassword ? FPassword() : std::wstring(), FLog);
            FUnPackSize += block->Get_Size();
            if (FLog) FLog(L"Finalize");
            FNextBlock = block;
            if (FLog) FLog(L"End");
          } catch (...) {
            FDecompressorError = std::current_exception();
          }
        },
        L"AsyncUnpacker", false, c_TaskStackSize);
  }
  return more;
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
