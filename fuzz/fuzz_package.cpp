// The package behind the signature: the header block, the project block (password-protected or not)
// and the script's blocks, each a frame of a damaged, truncated or made-up package.
#include "fuzz_support.h"
#include "foundation/variables.h"
#include "package/package_key.h"
#include "package/package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferry;
  ItlStreamPtr self = fuzz::StreamOf(data, size);
  try {
    self->ReadInt64();
    ItlStreamPtr blockA = TtlStream::Create();
    UnPackBlock(*self, *blockA, nullptr);
    TtlVariables header;
    header.Load(*blockA);
    TResources resources;
    ReadResources(*blockA, resources);

    TPackageProtection protection = ReadProtection(*self);
    // A header that passes its checks at a higher cost is as valid as the seeds' own; only the time of
    // one guess would grow, and with it the time of every input.
    if (protection.Sealed() && (protection.Cost().OpsLimit > c_SealMinOpsLimit ||
                                protection.Cost().MemLimitKiB > c_SealMinMemLimitKiB))
      return 0;
    std::shared_ptr<const TPackageKey> key =
        protection.Protected() ? TPackageKey::Open(protection, L"Sesame") : nullptr;
    self->ReadInt64();
    ItlStreamPtr blockB = TtlStream::Create();
    UnPackBlock(*self, *blockB, key.get());
    TtlVariables project;
    project.Load(*blockB);
    ReadProjectStreams(*blockB);

    self->ReadInt64();
    while (self->RemainSize() > 0) {
      ItlStreamPtr script = TtlStream::Create();
      UnPackBlock(*self, *script, key.get());
    }
  } catch (const Error&) {
  }
  return 0;
}
