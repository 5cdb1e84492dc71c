#pragma once
// Delivery of the main install script block by block while the scenario player consumes it: the
// next block is unpacked ahead on the "AsyncUnpacker" thread and handed over only inside AsyncUnPack,
// so at most one block waits in memory besides the one being played.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "foundation/stream.h"
#include "foundation/threads.h"
#include "package/package_reader.h"

namespace ferry {

class TScriptUnpacker {
 public:
  using TPasswordSource = std::function<std::wstring()>;

  TScriptUnpacker(ItlStreamPtr self, TPasswordSource password, TUnPackLog log);
  ~TScriptUnpacker();
  TScriptUnpacker(const TScriptUnpacker&) = delete;
  TScriptUnpacker& operator=(const TScriptUnpacker&) = delete;

  // Reads the Int64 total that precedes a block or the script, as FTotalSize.
  void ReadTotalSize();
  int64_t TotalSize() const { return FTotalSize; }
  // One block at the current position of the package file, appended to `dest`, which is rewound.
  void UnPack(ItlStream& dest);
  // Remembers the current package position as the start of the script.
  void MarkScriptStart();
  int64_t InitialDataOffset() const { return FInitialDataOffset; }

  // Starts the delivery of the script from its first block.
  void ResetUnPack();
  // Hands over the block unpacked ahead (appended at the end of `dest`, whose position stays) and
  // starts the next; true when a further block is coming. A failure of the read-ahead is raised here.
  bool AsyncUnPack(const ItlStreamPtr& dest);
  // The script bytes currently in memory.
  ItlStreamPtr Data() const { return FData; }
  // Absolute script offset of the first byte of Data().
  int64_t DataOffset() const { return FDataOffset; }
  // Moves Data() to absolute script position `position`, dropping the blocks before it.
  void SeekScript(int64_t position);

 private:
  void WaitForDecompressor();

  ItlStreamPtr FSelfStream;
  TPasswordSource FPassword;
  TUnPackLog FLog;

  ItlStreamPtr FData;
  ItlStreamPtr FNextBlock;
  std::unique_ptr<TtlThread> FDecompressor;  // the read-ahead thread
  std::exception_ptr FDecompressorError;
  int64_t FTotalSize = 0;
  int64_t FUnPackSize = 0;
  int64_t FInitialDataOffset = 0;
  int64_t FDataOffset = 0;
};

}  // namespace ferry
