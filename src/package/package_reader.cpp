#include "package/package_reader.h"

#include <limits>
#include <memory>
#include <new>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "package/crypt.h"
#include "package/lzma2_frame.h"
#include "package/package_format.h"

namespace ferry {

void FindPackage(ItlStream& self) {
  self.SetPos(InitialPos);
  std::string signature = std::string(DataMarker) + DataMarker;
  int64_t found = self.GetPos() >= InitialPos ? self.Pos(signature) : -1;
  // A missing signature lands at -1 + 76: never beyond InitialPos.
  int64_t start = found + static_cast<int64_t>(c_SignatureLength);
  if (start <= InitialPos || start >= self.Get_Size()) throw Error(c_MsgSetupDataNotFound);
  self.SetPos(start);
  if (self.RemainSize() < c_ReservedFieldSize) throw Error(c_MsgSetupDataNotFound);
  self.ReadInt();
}

int64_t UnPackBlock(ItlStream& source, ItlStream& dest, const std::wstring& password, const TUnPackLog& log) {
  auto say = [&](const wchar_t* line) {
    if (log) log(line);
  };
  try {
    say(L"Start");
    // The package file is shared with the read-ahead thread: position and reads go together.
    struct StreamLock {
      ItlStream& s;
      explicit StreamLock(ItlStream& stream) : s(stream) { s.Lock(); }
      ~StreamLock() { s.UnLock(); }
    };
    std::unique_ptr<StreamLock> lock = std::make_unique<StreamLock>(source);
    if (source.RemainSize() < c_BlockHeaderSize) throw Error(c_MsgFailedToUnpack);
    int64_t unpacked = source.ReadInt64();
    int64_t stored = source.ReadInt64();
    // Sizes come from the file: they must fit what remains of it, what a frame of that size can
    // produce, and this process's address space, before a byte is allocated for them.
    if (stored < 0 || stored > source.RemainSize() || unpacked < 0 || unpacked > MaxUnpackedSize(stored) ||
        uint64_t(stored) > std::numeric_limits<size_t>::max() ||
        uint64_t(unpacked) > std::numeric_limits<size_t>::max())
      throw Error(c_MsgFailedToUnpack);
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[size_t(stored) + 1]);
    std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[size_t(unpacked) + 1]);
    if (!frame || !output) throw Error(c_MsgFailedToUnpack);
    if (!source.ReadBuf(frame.get(), stored)) throw Error(c_MsgFailedToUnpack);
    lock.reset();

    if (!password.empty()) {
      say(L"Decrypt");
      if (uint64_t(stored) > std::numeric_limits<uint32_t>::max()) throw Error(c_MsgFailedToUnpack);
      uint32_t len = static_cast<uint32_t>(stored);
      TCryptResult code = DoSingleDecryptBinaryData(password, frame.get(), len, frame.get(), len);
      // RC4 never needs more room than its input, so the more-data answer cannot come back here.
      if (code != c_CryptOk) throw Error(Format(c_MsgFailedToDecrypt, {static_cast<long long>(int32_t(code))}));
    }

    say(L"Proceed");
    int64_t produced = DecompressFrame(output.get(), size_t(unpacked), frame.get(), size_t(stored));
    frame.reset();
    if (produced != unpacked) throw Error(c_MsgFailedToUnpack);

    say(L"Finalize");
    dest.SetPos(dest.Get_Size());
    if (!dest.WriteBuf(output.get(), unpacked)) throw Error(c_MsgFailedToUnpack);
    dest.SetPos(0);
    say(L"End");
    return unpacked;
  } catch (const Error& e) {
    throw Error(e.Message());
  } catch (const std::bad_alloc&) {
    throw Error(c_MsgFailedToUnpack);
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
