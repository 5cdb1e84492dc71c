#include "package/package_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "package/package_key.h"
#include "package/lzma2_frame.h"
#include "package/package_format.h"

namespace ferry {

namespace {

uint32_t LittleEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Reads `count` bytes at `offset`; false when the file is shorter.
bool ReadAt(ItlStream& self, int64_t offset, uint8_t* dest, int64_t count) {
  if (offset < 0 || offset + count > self.Get_Size()) return false;
  self.SetPos(offset);
  return self.ReadBuf(dest, count);
}

}  // namespace

std::optional<int64_t> ImageEnd(ItlStream& self) {
  constexpr int64_t c_NewHeaderOffsetField = 0x3C, c_CoffHeaderSize = 20, c_SectionHeaderSize = 40;
  constexpr uint32_t c_MaxSections = 96;
  uint8_t dos[64];
  if (!ReadAt(self, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  int64_t pe = LittleEndian(dos + c_NewHeaderOffsetField, 4);
  uint8_t coff[4 + c_CoffHeaderSize];
  if (!ReadAt(self, pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) return std::nullopt;
  uint32_t sections = LittleEndian(coff + 6, 2);
  int64_t optionalSize = LittleEndian(coff + 20, 2);
  if (sections == 0 || sections > c_MaxSections) return std::nullopt;
  int64_t table = pe + int64_t(sizeof coff) + optionalSize;
  std::vector<uint8_t> headers(size_t(sections) * c_SectionHeaderSize);
  if (!ReadAt(self, table, headers.data(), int64_t(headers.size()))) return std::nullopt;
  int64_t end = table + int64_t(headers.size());
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* h = headers.data() + size_t(i) * c_SectionHeaderSize;
    int64_t rawSize = LittleEndian(h + 16, 4), rawOffset = LittleEndian(h + 20, 4);
    if (rawSize > 0) end = std::max(end, rawOffset + rawSize);
  }
  return end;
}

void FindPackage(ItlStream& self) {
  // The search starts behind the program image, so that nothing in the program's own code or data can
  // pass for the signature; a package placed after the fixed padding of earlier builders is found by
  // the same search. A file without an image is all package: searched from its first byte.
  int64_t from = ImageEnd(self).value_or(0);
  // A cut program image leaves no room for a package.
  if (from >= self.Get_Size()) throw Error(c_MsgSetupDataNotFound);
  self.SetPos(from);
  std::string signature = std::string(DataMarker) + DataMarker;
  int64_t found = self.GetPos() >= from ? self.Pos(signature) : -1;
  if (found < from) throw Error(c_MsgSetupDataNotFound);
  int64_t start = found + static_cast<int64_t>(c_SignatureLength);
  if (start >= self.Get_Size()) throw Error(c_MsgSetupDataNotFound);
  self.SetPos(start);
  if (self.RemainSize() < c_ReservedFieldSize) throw Error(c_MsgSetupDataNotFound);
  self.ReadInt();
}

namespace {

// Every failure of a block leaves as a plain Error with its message, damage as damage; a lack of memory
// (sizes no sound block has) is damage too.
template <class F>
auto AsBlockFailure(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const DamagedDataError&) {
    throw;
  } catch (const Error& e) {
    throw Error(e.Message());
  } catch (const std::bad_alloc&) {
    throw DamagedDataError(c_MsgFailedToUnpack);
  }
}

}  // namespace

TStoredBlock ReadStoredBlock(ItlStream& source, int64_t offset, const TUnPackLog& log) {
  return AsBlockFailure([&] {
    if (log) log(L"Start");
    // The package file is shared with the read-ahead threads: position and reads go together.
    struct StreamLock {
      ItlStream& s;
      explicit StreamLock(ItlStream& stream) : s(stream) { s.Lock(); }
      ~StreamLock() { s.UnLock(); }
    } lock(source);
    if (offset < 0 || offset > source.Get_Size()) throw DamagedDataError(c_MsgFailedToUnpack);
    source.SetPos(offset);
    if (source.RemainSize() < c_BlockHeaderSize) throw DamagedDataError(c_MsgFailedToUnpack);
    TStoredBlock block;
    block.Unpacked = source.ReadInt64();
    block.Stored = source.ReadInt64();
    // Sizes come from the file: they must fit what remains of it, what a frame of that size can
    // produce, and this process's address space, before a byte is allocated for them.
    if (block.Stored < 0 || block.Stored > source.RemainSize() || block.Unpacked < 0 ||
        block.Unpacked > MaxUnpackedSize(block.Stored) ||
        uint64_t(block.Stored) > std::numeric_limits<size_t>::max() ||
        uint64_t(block.Unpacked) > std::numeric_limits<size_t>::max())
      throw DamagedDataError(c_MsgFailedToUnpack);
    block.Frame.reset(new (std::nothrow) uint8_t[size_t(block.Stored) + 1]);
    if (!block.Frame) throw DamagedDataError(c_MsgFailedToUnpack);
    if (!source.ReadBuf(block.Frame.get(), block.Stored)) throw DamagedDataError(c_MsgFailedToUnpack);
    return block;
  });
}

ItlStreamPtr DecodeStoredBlock(TStoredBlock block, const TPackageKey* key, const TUnPackLog& log) {
  return AsBlockFailure([&] {
    auto say = [&](const wchar_t* line) {
      if (log) log(line);
    };
    // The block is decoded straight into the stream that carries it on: no copy in between.
    ItlStreamPtr output;
    try {
      output = TtlStream::Create(block.Unpacked);
    } catch (const Error&) {
      throw DamagedDataError(c_MsgFailedToUnpack);
    }
    uint8_t* frame = block.Frame.get();
    size_t frameSize = size_t(block.Stored);
    if (key) {
      say(L"Decrypt");
      std::tie(frame, frameSize) = key->OpenBlock(frame, frameSize, block.Unpacked);
    }
    say(L"Proceed");
    int64_t produced = DecompressFrame(output->Memory(), size_t(block.Unpacked), frame, frameSize);
    block.Frame.reset();
    if (produced != block.Unpacked) throw DamagedDataError(c_MsgFailedToUnpack);
    return output;
  });
}

ItlStreamPtr UnPackBlock(ItlStream& source, const TPackageKey* key, const TUnPackLog& log) {
  return DecodeStoredBlock(ReadStoredBlock(source, source.GetPos(), log), key, log);
}

int64_t UnPackBlock(ItlStream& source, ItlStream& dest, const TPackageKey* key, const TUnPackLog& log) {
  ItlStreamPtr block = UnPackBlock(source, key, log);
  try {
    if (log) log(L"Finalize");
    int64_t size = block->Get_Size();
    dest.SetPos(dest.Get_Size());
    if (!dest.WriteBuf(block->Memory(), size)) throw DamagedDataError(c_MsgFailedToUnpack);
    dest.SetPos(0);
    if (log) log(L"End");
    return size;
  } catch (const Error& e) {
    throw Error(e.Message());
  }
}

void ReadResources(ItlStream& blockA, TResources& resources) {
  while (blockA.RemainSize() > 0) {
    std::wstring name = blockA.ReadWideStr();
    if (name.empty()) break;
    resources[LowerCase(name)] = blockA.ReadStream();
  }
}

ItlStreamPtr FindResource(const TResources& resources, const std::wstring& name) {
  auto it = resources.find(LowerCase(name));
  if (it == resources.end()) throw Error(L"Item not found");
  it->second->SetPos(0);
  return it->second;
}

TProjectStreams ReadProjectStreams(ItlStream& blockB) {
  TProjectStreams p;
  for (ItlStreamPtr* s : {&p.Stages, &p.GlobalConfig, &p.Configuration, &p.UnInstallStages, &p.UnInstall,
                          &p.PostUnInstall})
    *s = blockB.ReadStream();
  p.Help = blockB.ReadWideStr();
  p.StartUp = blockB.ReadStream();
  return p;
}

}  // namespace ferry
