#pragma once
// Delivery of the main install script block by block while the scenario player consumes it. Two
// "AsyncUnpacker" threads decode the next blocks ahead on the second core: each reads its block's stored
// bytes in file order (the header gives the size) and decodes it on its own; blocks are handed over
// strictly in order, and only inside AsyncUnPack. At most c_BlocksAhead blocks exist ahead of the
// player (being read, decoded or waiting), so memory stays flat whatever the size of the script.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "foundation/threads.h"
#include "package/package_key.h"
#include "package/package_reader.h"

namespace ferry {

class TScriptUnpacker {
 public:
  // The key of the blocks, asked for each block; null for an open package.
  using TKeySource = std::function<std::shared_ptr<const TPackageKey>()>;
  // Blocks ahead of the player, counting those being read and decoded: one per decoder keeps both
  // cores busy while the player waits for them, and when the player is the slower side a larger queue
  // would only hold more memory.
  static constexpr int c_Decoders = 2;
  static constexpr size_t c_BlocksAhead = c_Decoders;

  TScriptUnpacker(ItlStreamPtr self, TKeySource key, TUnPackLog log);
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
  // Reads and decodes every block of the script once, from its first, and keeps none: raises the
  // block-failure message where the package is cut or damaged. The delivery is not disturbed.
  void VerifyScript();
  // Hands over the next block (appended at the end of `dest`, whose position stays); true when a
  // further block is coming. A failure to read or decode a block is raised by the call that would
  // have handed that block over, after every block before it was delivered intact, and again by
  // every later call until the next ResetUnPack.
  bool AsyncUnPack(const ItlStreamPtr& dest);
  // The script bytes currently in memory.
  ItlStreamPtr Data() const { return FData; }
  // Absolute script offset of the first byte of Data().
  int64_t DataOffset() const { return FDataOffset; }
  // Moves Data() to absolute script position `position`, dropping the blocks before it.
  void SeekScript(int64_t position);
  // Delivers the script again from the block that holds the absolute position `position`, which lies
  // in a block delivered before: `dest` is emptied and receives that block, and AsyncUnPack goes on
  // with the blocks after it. Answers the absolute position of dest's first byte.
  int64_t ReloadFrom(int64_t position, const ItlStreamPtr& dest);

  // For tests: called on a decoder thread with every block it has decoded, before the block is queued.
  void SetDecodedHook(std::function<void(const ItlStreamPtr&)> hook) { FDecodedHook = std::move(hook); }

 private:
  // One block ahead of the player, in file order.
  struct TAhead {
    bool Done = false;
    ItlStreamPtr Block;
    std::exception_ptr Error;
  };

  void StartDecoders();
  void StopDecoders();
  void Decode();

  ItlStreamPtr FSelfStream;
  TKeySource FKey;
  TUnPackLog FLog;
  std::function<void(const ItlStreamPtr&)> FDecodedHook;

  ItlStreamPtr FData;
  int64_t FTotalSize = 0;
  int64_t FUnPackSize = 0;  // unpacked bytes handed over (or unpacked by UnPack)
  int64_t FInitialDataOffset = 0;
  int64_t FDataOffset = 0;
  bool FBlockComing = false;        // the last AsyncUnPack promised a further block
  std::exception_ptr FFailure;      // a block failed: delivery ends there until ResetUnPack

  // Shared with the decoders.
  std::mutex FReadLock;  // one decoder reads at a time, so blocks are claimed in file order
  std::mutex FLock;      // guards what follows
  std::condition_variable FChanged;
  std::deque<std::shared_ptr<TAhead>> FAhead;
  int64_t FReadOffset = 0;    // where the next block's header lies
  int64_t FReadSize = 0;      // unpacked bytes of the blocks read so far
  int64_t FReadTotal = 0;     // the script's total as the delivery started
  bool FReadEnded = false;    // every block was read, or reading failed
  bool FStopping = false;
  std::vector<std::unique_ptr<TtlThread>> FDecoders;
  // Every block read so far, as (absolute script position of its first byte, package offset of its
  // header), in script order: where a reload starts reading.
  std::vector<std::pair<int64_t, int64_t>> FBlockStarts;
};

}  // namespace ferry
