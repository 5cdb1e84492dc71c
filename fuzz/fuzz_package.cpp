// The package behind the signature: the header block, the project block (password-protected or not)
// and the script's blocks, each a frame of a damaged, truncated or made-up package.
#include "fuzz_support.h"
#include "foundation/variables.h"
#include "package/package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferry;
  ItlStreamPtr self = fuzz::StreamOf(data, size);
  try {
    self->ReadInt64();
    ItlStreamPtr blockA = TtlStream::Create();
    UnPackBlock(*self, *blockA, L"");
    TtlVariables header;
    header.Load(*blockA);
    TResources resources;
    ReadResources(*blockA, resources);

    bool protect = self->ReadBln();
    self->ReadInt64();
    ItlStreamPtr blockB = TtlStream::Create();
    UnPackBlock(*self, *blockB, protect ? L"Sesame" : L"");
    TtlVariables project;
    project.Load(*blockB);
    ReadProjectStreams(*blockB);

    self->ReadInt64();
    while (self->RemainSize() > 0) {
      ItlStreamPtr script = TtlStream::Create();
      UnPackBlock(*self, *script, protect ? L"Sesame" : L"");
    }
  } catch (const Error&) {
  }
  return 0;
}
