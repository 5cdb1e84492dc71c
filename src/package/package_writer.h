#pragma once
// Writing the package behind a setup program image (layout in package_format.h): the builder's core,
// and what the tests make their packages with.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/stream.h"
#include "package/lzma2_frame.h"
#include "package/package_format.h"
#include "package/package_key.h"
#include "package/package_reader.h"

namespace ferry {

struct TPackageOptions {
  // Not empty: every block after block A is sealed under a key derived from it.
  std::wstring Password;
  // The cost of one password guess (tests lower it to keep their packages quick to open).
  TKdfCost Cost;
  // 32 bytes that salt and nonces are drawn from instead of the system's random source: the same seed
  // gives the same bytes. Only for tests that compare two builders.
  std::vector<uint8_t> Seed;
  // Writes the RC4 form of earlier builders instead; only to prove that their packages stay readable.
  bool LegacyRc4 = false;
  TFrameOptions Frame;
  // Largest unpacked size of one script block.
  int64_t BlockSize = c_ScriptBlockSize;
  // Script blocks compressed at the same time, each on its own thread; 0: one per core, as many as
  // the encoders' memory allows in a 32-bit process.
  int Threads = 1;
};

using TVariableList = std::vector<std::pair<std::wstring, std::wstring>>;
using TResourceList = std::vector<std::pair<std::wstring, ItlStreamPtr>>;

// Unpacked content of block A: the variable set, then the named resources.
ItlStreamPtr BuildHeaderData(const TVariableList& variables, const TResourceList& resources);
// Unpacked content of block B: the variable set, the six scenario streams, the help text and the
// start-up scenario. Absent streams are written empty.
ItlStreamPtr BuildProjectData(const TVariableList& variables, const TProjectStreams& streams);
// A variable set as the variable store saves it: count, then lower-cased name and text.
void WriteVariableSet(ItlStream& out, const TVariableList& variables);

class TPackageWriter {
 public:
  TPackageWriter(ItlStreamPtr out, TPackageOptions options);
  ~TPackageWriter();

  // Writes the signature and the reserved field at the end of the stream, right behind the program
  // image, without padding.
  void WriteSignature();
  // Block A, never encrypted, with its unpacked size in front.
  void WriteHeaderBlock(ItlStream& data);
  // The protection flag (and the sealed header), then block B with its unpacked size in front.
  void WriteProjectBlock(ItlStream& data);
  // The script's total size, then its blocks of at most BlockSize unpacked bytes.
  void WriteScript(ItlStream& script);

  // One block (header and stored bytes) from `size` unpacked bytes.
  void WriteBlock(const uint8_t* data, size_t size, bool encrypt);
  // One block from the frame that `size` unpacked bytes were compressed into.
  void WriteFrame(size_t size, std::vector<uint8_t> frame, bool encrypt);

  // Unpacked and stored bytes written so far, for the builder's report.
  int64_t UnpackedBytes() const { return FUnpacked; }
  int64_t StoredBytes() const { return FStored; }

 private:
  ItlStreamPtr FOut;
  TPackageOptions FOptions;
  int64_t FUnpacked = 0;
  int64_t FStored = 0;
  std::unique_ptr<TPackageSealer> FSealer;
};

}  // namespace ferry
