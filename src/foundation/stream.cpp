/*
 * Implements TtlStream, a stream over one TtlBuffer that is a growable memory buffer, a fixed
 * memory block or a file, chosen by the Create functions from the mode and, for temporary streams,
 * from memory use. Position, size and transfer calls pass through to the buffer; chunked buffers
 * also let a caller fill Buffer() directly and commit it. A temporary stream that holds a named
 * file removes it when destroyed, and ToggleToFile moves a memory stream's content into a file
 * while keeping its position.
 */
#include "foundation/stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/file_system.h"
#include "foundation/stream_buffer.h"
#include "foundation/text.h"

namespace ferry {

// The UTF-16 helpers copy two-byte wchar_t memory directly as little-endian bytes.
static_assert(std::endian::native == std::endian::little, "the stream encoding is written in host byte order");

namespace {

// Restores a stream's position when it leaves scope, also on failure.
class PositionGuard {
 public:
  explicit PositionGuard(TtlBuffer& buffer) : FBuffer(buffer), FPosition(buffer.Position()) {}
  ~PositionGuard() {
    // A destructor may run while an exception unwinds, so a failure to restore is swallowed.
    try {
      FBuffer.SetPosition(FPosition);
    } catch (...) {
    }
  }

 private:
  TtlBuffer& FBuffer;
  int64_t FPosition;
};

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

bool IsLowMemory() {
  auto workingSet = FileSystem().WorkingSetSize();
  // An unknown working set counts as not low.
  return workingSet && *workingSet > c_LowTreshold;
}

std::string WideToUtf16Bytes(std::wstring_view text) {
  std::string out;
  if constexpr (sizeof(wchar_t) == 2) {
    out.resize(text.size() * 2);
    // With two-byte wchar_t the text is already UTF-16 and is copied as it is.
    if (!text.empty()) std::memcpy(out.data(), text.data(), out.size());
  } else {
    out.reserve(text.size() * 2);
    auto put = [&out](uint32_t u) {
      out.push_back(static_cast<char>(u & 0xff));
      out.push_back(static_cast<char>((u >> 8) & 0xff));
    };
    for (wchar_t wc : text) {
      uint32_t c = static_cast<uint32_t>(wc);
      // Code points past 0xFFFF become a surrogate pair: U+1F600 gives 0xF600 after the
      // subtraction, high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
      if (c > 0xffff && c <= 0x10ffff) {
        c -= 0x10000;
        put(0xd800 + (c >> 10));
        put(0xdc00 + (c & 0x3ff));
      } else {
        // Other values keep only their low 16 bits.
        put(c & 0xffff);
      }
    }
  }
  return out;
}

std::wstring Utf16BytesToWide(const uint8_t* bytes, size_t count) {
  // An odd count leaves a last byte that becomes a unit of its own with a zero high byte.
  size_t units = (count + 1) / 2;
  std::wstring out;
  auto unitAt = [&](size_t i) -> uint32_t {
    uint32_t lo = bytes[2 * i];
    uint32_t hi = 2 * i + 1 < count ? bytes[2 * i + 1] : 0;
    return lo | (hi << 8);
  };
  if constexpr (sizeof(wchar_t) == 2) {
    out.resize(units);
    if (count) std::memcpy(out.data(), bytes, count);
    if (count % 2) out[units - 1] = static_cast<wchar_t>(bytes[count - 1]);
  } else {
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
      uint32_t u = unitAt(i);
      // A high surrogate followed by a low one joins into one code point: 0xD83D, 0xDE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; an unpaired surrogate is kept as it stands.
      if (u >= 0xd800 && u < 0xdc00 && i + 1 < units) {
        uint32_t v = unitAt(i + 1);
        if (v >= 0xdc00 && v < 0xe000) {
          out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xd800) << 10) + (v - 0xdc00)));
          ++i;
          continue;
        }
      }
      out.push_back(static_cast<wchar_t>(u));
    }
  }
  return out;
}

// ---- creation --------------------------------------------------------------------------------

TtlStream::TtlStream(Token, std::wstring fileName, TssMode mode) : FFileName(std::move(fileName)), FMode(mode) {}

TtlStream::~TtlStream() {
  FMemory.reset();
  // Whether a file was held is read before the buffer goes, and the buffer is released first so
  // the file is closed before removal.
  bool fileHeld = FStream && FStream->IsFile();
  FStream.reset();
  if (FMode == ssTemporary && fileHeld && !FFileName.empty()) {
    try {
      FileSystem().RemoveFile(FFileName);
    } catch (...) {
    }
  }
}

ItlStreamPtr TtlStream::Create(const std::wstring& fileName, TssMode mode, int32_t toggleSize) {
  auto stream = std::make_shared<TtlStream>(Token{}, fileName, mode);
  switch (mode) {
    case ssResource:
      stream->FStream = std::make_unique<TtlMemoryBuffer>();
      stream->LoadResource();
      // The content lives in memory; marking it temporary makes the destructor remove any file
      // ToggleToFile later moves it to.
      stream->FMode = ssTemporary;
      break;
    case ssPersistent:
      stream->DoCreateFile(ssPersistent, true);
      break;
    case ssLoader:
      stream->DoCreateFile(ssLoader, false);
      break;
    case ssTemporary:
      // A nonzero toggleSize keeps the data in memory unless the working set is already high; a
      // zero one goes straight to a file, which the temporary mode marks for removal.
      if (toggleSize != 0) {
        if (IsLowMemory()) stream->DoCreateFile(ssStorer, true);
        else stream->FStream = std::make_unique<TtlMemoryBuffer>();
        break;
      }
      [[fallthrough]];
    default:
      // Any other mode, ssStorer included, gets a file opened with fdCreateAlways, and its mode
      // does not mark it for removal.
      stream->DoCreateFile(ssStorer, true);
      break;
  }
  return stream;
}

ItlStreamPtr TtlStream::CreateNew(const std::wstring& fileName) {
  // Unlike DoCreateFile, the name skips ExpandNetDrive and no folder is created.
  const std::wstring name = FileSystem().FullPath(fileName);
  auto stream = std::make_shared<TtlStream>(Token{}, name, ssPersistent);
  stream->FStream = std::make_unique<TtlFileBuffer>(name, TtlFileDisposition::fdCreateNew, TtlFileAccess::faReadWrite);
  return stream;
}

ItlStreamPtr TtlStream::Create(int64_t size) {
  auto stream = std::make_shared<TtlStream>(Token{}, L"", ssTemporary);
  // A fixed block, which Memory hands out directly without copying.
  stream->FStream = std::make_unique<TtlFixedMemoryBuffer>(size);
  return stream;
}

void TtlStream::LoadResource() {
  std::wstring name = UpperCase(FFileName);
  std::wstring type;
  // Only PNG and SVG names carry a resource type: `logo.png` looks up type `PNG` and name `LOGO`;
  // any other name uses an empty type and the whole upper-cased name.
  if (HasSuffix(name, L".PNG") || HasSuffix(name, L".SVG")) {
    type = name.substr(name.size() - 3);
    name.resize(name.size() - 4);
  }
  auto data = FileSystem().LoadResource(type, name);
  // A missing or empty resource leaves the stream empty.
  if (data && !data->empty()) FStream->Write(data->data(), static_cast<int64_t>(data->size()));
  FStream->SetPosition(0);
}

void TtlStream::DoCreateFile(TssMode kind, bool forceDir) {
  auto& files = FileSystem();
  // An empty name asks for a new temporary file name.
  std::wstring name = FFileName.empty() ? files.NewTempFileName() : FFileName;
  name = files.FullPath(ExpandNetDrive(name));
  if (forceDir) {
    std::wstring folder = FolderOf(name);
    if (!folder.empty() && !files.ForceDirectories(folder))
      throw Error(Format(L"Unable to create the directory \"%s\"", {folder}));
  }
  std::unique_ptr<TtlBuffer> buffer;
  switch (kind) {
    case ssPersistent:
      // A persistent file is opened when it exists and created otherwise.
      buffer = std::make_unique<TtlFileBuffer>(
          name, files.FileExists(name) ? TtlFileDisposition::fdOpenAlways : TtlFileDisposition::fdCreateAlways,
          TtlFileAccess::faReadWrite);
      break;
    case ssLoader:
      // A loader opens an existing file for reading only.
      buffer = std::make_unique<TtlFileBuffer>(name, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
      break;
    default:
      buffer = std::make_unique<TtlFileBuffer>(name, TtlFileDisposition::fdCreateAlways, TtlFileAccess::faReadWrite);
      break;
  }
  // The full name is stored only after the buffer opened, so a failed open leaves FFileName as it
  // was.
  FFileName = name;
  FStream = std::move(buffer);
}

// ---- position and size -----------------------------------------------------------------------

int64_t TtlStream::Get_Size() { return FStream->Size(); }
void TtlStream::Set_Size(int64_t size) { FStream->SetSize(size); }

void TtlStream::SetPos(int64_t pos) {
  if (pos < 0) throw Error(L"Negative position.");
  FStream->SetPosition(pos);
}

int64_t TtlStream::GetPos() { return FStream->Position(); }
// A position past the end gives 0, not a negative count.
int64_t TtlStream::RemainSize() { return std::max<int64_t>(0, FStream->Remain()); }

ItlStreamPtr TtlStream::Next(int64_t offset) {
  SetPos(GetPos() + offset);
  return Self();
}

// Both only rewind here.
ItlStreamPtr TtlStream::Pack() { return First(); }
ItlStreamPtr TtlStream::UnPack() { return First(); }

ItlStreamPtr TtlStream::First() {
  SetPos(0);
  return Self();
}

ItlStreamPtr TtlStream::Last() {
  SetPos(Get_Size());
  return Self();
}

ItlStreamPtr TtlStream::Clear() {
  Set_Size(0);
  return Self();
}

bool TtlStream::IsEmpty() { return Get_Size() == 0; }
// Cuts the content at the current position.
void TtlStream::Trim() { Set_Size(GetPos()); }
bool TtlStream::IsFileHeld() { return FStream->IsFile(); }
std::wstring TtlStream::FileName() { return FFileName; }
void TtlStream::Flush() { FStream->Flush(); }
// Lock and UnLock must be paired on the same stream.
void TtlStream::Lock() { FLock.lock(); }
void TtlStream::UnLock() { FLock.unlock(); }

// ---- raw transfers ---------------------------------------------------------------------------

bool TtlStream::ReadBuf(void* dest, int64_t count) {
  // A negative count reports failure and zero succeeds without touching the buffer; otherwise
  // success means the whole count moved.
  if (count <= 0) return count == 0;
  return FStream->Read(dest, count) == count;
}

bool TtlStream::WriteBuf(const void* src, int64_t count) {
  if (count <= 0) return count == 0;
  return FStream->Write(src, count) == count;
}

void TtlStream::ReadExact(void* dest, int64_t count) {
  if (count <= 0) return;
  // Checked before reading, so a too-short stream throws with the position unchanged.
  if (count > RemainSize()) throw TtlEOFException();
  int64_t start = GetPos();
  if (FStream->Read(dest, count) != count) {
    // The file shrank under us: leave the position as it was.
    FStream->SetPosition(start);
    throw TtlEOFException();
  }
}

void TtlStream::WriteExact(const void* src, int64_t count) {
  if (count > 0) FStream->Write(src, count);
}

uint32_t TtlStream::ChunkSize() { return FStream->ChunkSize(); }
uint8_t* TtlStream::Buffer() { return FStream->Buffer(); }

// Follows a write of `size` bytes into Buffer(), as CopyFrom does chunk by chunk, and makes them
// part of the stream.
void TtlStream::CommitWrite(int32_t size) {
  FERRY_ASSERT(size >= 0);
  FStream->Commit(static_cast<uint32_t>(size));
}

// ---- copying, mirrors, comparison ------------------------------------------------------------

ItlStreamPtr TtlStream::CopyFrom(const ItlStreamPtr& source, int64_t count) {
  if (count == 0) return Self();
  FERRY_ASSERT(source && source.get() != this);
  // A negative count copies all of the source from its start, so the source's position is moved to
  // 0.
  if (count < 0) {
    count = source->Get_Size();
    source->SetPos(0);
  }
  // The source must hold the whole count from its position.
  if (source->RemainSize() < count) throw AssertionError(L"TtlStream.CopyFrom", __FILE__, __LINE__);
  int64_t left = count;
  // A chunked destination is read into directly, one chunk at a time, with no block in between.
  if (FStream->IsChunked()) {
    while (left > 0) {
      uint32_t k = static_cast<uint32_t>(std::min<int64_t>(left, FStream->ChunkSize()));
      if (!source->ReadBuf(FStream->Buffer(), k)) throw TtlEOFException();
      FStream->Commit(k);
      left -= k;
    }
  } else {
    // The block is no larger than the copy, so a small copy allocates only what it needs.
    std::vector<uint8_t> block(static_cast<size_t>(std::min(count, c_CopyBlock)));
    while (left > 0) {
      int64_t k = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
      if (!source->ReadBuf(block.data(), k)) throw TtlEOFException();
      WriteExact(block.data(), k);
      left -= k;
    }
  }
  return Self();
}

ItlStreamPtr TtlStream::CreateMirror() {
  auto mirror = std::make_shared<TtlStream>(Token{}, L"", FMode);
  mirror->FStream = FStream->CreateMirror();
  // FReference keeps this stream alive while the mirror exists; the mirror has no file name, so
  // its destructor removes no file.
  mirror->FReference = Self();
  return mirror;
}

bool TtlStream::IsEqual(const ItlStreamPtr& other) {
  if (!other) return false;
  if (other.get() == this) return true;
  if (Get_Size() != other->Get_Size()) return false;
  // Both streams are rewound and left wherever the comparison stopped.
  SetPos(0);
  other->SetPos(0);
  std::vector<uint8_t> mine(static_cast<size_t>(c_CompareBlock)), theirs(static_cast<size_t>(c_CompareBlock));
  for (int64_t left = Get_Size(); left > 0;) {
    int64_t k = std::min(left, c_CompareBlock);
    if (!ReadBuf(mine.data(), k) || !other->ReadBuf(theirs.data(), k)) return false;
    if (std::memcmp(mine.data(), theirs.data(), static_cast<size_t>(k)) != 0) return false;
    left -= k;
  }
  return true;
}

uint8_t* TtlStream::Memory(bool atCurrentPosition) {
  // A fixed block is handed out directly, at the current position when asked; no copy is made.
  if (auto* fixed = dynamic_cast<TtlFixedMemoryBuffer*>(FStream.get()))
    return atCurrentPosition ? fixed->Block() + fixed->Position() : fixed->Block();
  // An earlier copy is released first, so a pointer from a previous call no longer holds.
  FreeTmpMemory();
  int64_t size = Get_Size();
  // The check keeps size + 1 from overflowing size_t.
  if (size < 0 || static_cast<uint64_t>(size) >= SIZE_MAX) throw Error(L"Out of memory");
  // One byte more than the content is allocated, so an empty stream still gets a block.
  FMemory.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
  if (!FMemory) throw Error(L"Out of memory");
  // The copy reads from 0, and the guard puts the position back afterwards, also when the read
  // throws.
  PositionGuard guard(*FStream);
  FStream->SetPosition(0);
  if (FStream->Read(FMemory.get(), size) != size) throw TtlEOFException();
  return FMemory.get();
}

void TtlStream::FreeTmpMemory() { FMemory.reset(); }

void TtlStream::SaveToFile(const std::wstring& fileName) {
  // An ssStorer stream gets its folder created and its file opened with fdCreateAlways.
  auto file = Create(fileName, ssStorer, c_ToggleSize);
  // Copies the whole stream from its start, leaving this stream positioned at its end.
  file->CopyFrom(Self(), -1);
  file->Flush();
}

void TtlStream::ToggleToFile() {
  // A file-held stream stays as it is.
  if (FStream->IsFile()) return;
  int64_t position = GetPos();
  std::unique_ptr<TtlBuffer> memory = std::move(FStream);
  try {
    // FMode is unchanged, so for a temporary stream the destructor removes this new file.
    DoCreateFile(ssStorer, true);
    memory->SetPosition(0);
    if (auto* chunked = dynamic_cast<TtlMemoryBuffer*>(memory.get())) {
      // A chunked memory buffer writes its content out itself.
      chunked->SaveToBuffer(*FStream, memory->Size());
    } else {
      std::vector<uint8_t> block(static_cast<size_t>(std::min(memory->Size(), c_CopyBlock)) + 1);
      for (int64_t left = memory->Size(); left > 0;) {
        int64_t k = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
        memory->Read(block.data(), k);
        FStream->Write(block.data(), k);
        left -= k;
      }
    }
    // The file takes the position the memory stream had.
    FStream->SetPosition(position);
  } catch (...) {
    // The content stays where it was when the file cannot take it.
    if (FStream && FStream->IsFile() && FMode == ssTemporary) {
      FStream.reset();
      FileSystem().RemoveFile(FFileName);
    }
    FStream = std::move(memory);
    FStream->SetPosition(position);
    throw;
  }
}

}  // namespace ferry
