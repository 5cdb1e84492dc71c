/*
 * Provides three kinds of storage behind TtlBuffer: memory in 1024-byte chunks that grows as it is
 * written, one fixed block that never changes size, and a file reached through a file-system
 * handle. The base class keeps FPosition and FSize, and each subclass keeps its storage in step
 * with them. The chunked buffer caches a pointer into the current chunk and the room left in it
 * (FBuffer, FChunkSize), and Locate recomputes both after every change of position or size.
 * Mirrors share the owner's chunks or block through shared pointers, while a file mirror reopens
 * the file for reading after a flush. The memory kinds raise TtlEOFException instead of reading
 * short, and the file kind returns the count it actually read.
 */
#include "foundation/stream_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/errors.h"
#include "foundation/stream.h"

namespace ferry {

namespace {
// Kept as int64_t so that divisions and remainders of 64-bit positions stay 64-bit.
constexpr int64_t c_Chunk = c_MemoryChunkSize;

[[noreturn]] void OutOfMemory() { throw Error(L"Out of memory"); }
}  // namespace

// ---- TtlBuffer -------------------------------------------------------------------------------

void TtlBuffer::SetPosition(int64_t pos) { FPosition = std::clamp<int64_t>(pos, 0, FSize); }
void TtlBuffer::SetSize(int64_t size) { FSize = size; }
// Direct access exists only where the storage is memory.
uint32_t TtlBuffer::ChunkSize() { RaiseAssertion(__FILE__, __LINE__); }
// The file buffer overrides none of these three. The fixed block overrides ChunkSize and Buffer
// but not Commit, so Commit on a fixed block lands here.
uint8_t* TtlBuffer::Buffer() { RaiseAssertion(__FILE__, __LINE__); }
void TtlBuffer::Commit(uint32_t) { RaiseAssertion(__FILE__, __LINE__); }

// ---- TtlMemoryBuffer -------------------------------------------------------------------------

TtlMemoryBuffer::TtlMemoryBuffer() {
  // Allocates the first chunk before Locate, so that position 0 already has a chunk to write into.
  DoAlloc();
  Locate();
}

// The mirror copies the vector of chunk references, so it shares the bytes and sees the owner's
// later writes within its size. It starts at position 0.
TtlMemoryBuffer::TtlMemoryBuffer(MirrorTag, const TtlMemoryBuffer& owner) : FBuffers(owner.FBuffers), FOwner(false) {
  FSize = owner.FSize;
  Locate();
}

void TtlMemoryBuffer::DoAlloc() {
  FERRY_ASSERT(FOwner);
  try {
    FBuffers.push_back(std::make_shared_for_overwrite<uint8_t[]>(c_Chunk));
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
}

void TtlMemoryBuffer::Locate() {
  size_t index = static_cast<size_t>(FPosition / c_Chunk);
  uint32_t offset = static_cast<uint32_t>(FPosition % c_Chunk);
  if (index < FBuffers.size()) {
    FBuffer = FBuffers[index].get() + offset;
    FChunkSize = static_cast<uint32_t>(c_Chunk) - offset;
  } else {
    // Only a mirror can stand at the end of a full last chunk: it never grows.
    FBuffer = nullptr;
    FChunkSize = 0;
  }
}

void TtlMemoryBuffer::SetPosition(int64_t pos) {
  TtlBuffer::SetPosition(pos);
  Locate();
}

void TtlMemoryBuffer::SetSize(int64_t size) {
  FERRY_ASSERT(FOwner);
  if (size < 0) size = 0;
  // The extra chunk guarantees that a position equal to the size has a chunk behind it. For
  // example, size 2048 gives 2 + 1 = 3 chunks, so position 2048 locates chunk 2.
  size_t chunks = static_cast<size_t>((size + c_Chunk - 1) / c_Chunk) + 1;
  if (FBuffers.size() > chunks) {
    FBuffers.resize(chunks);
  } else {
    try {
      // Reserving first turns a failed vector growth into the same Error, and the push_back calls
      // in DoAlloc then do not reallocate.
      FBuffers.reserve(chunks);
    } catch (const std::bad_alloc&) {
      OutOfMemory();
    }
    while (FBuffers.size() < chunks) DoAlloc();
  }
  // Bytes that appear by growing read as zero, never as what an earlier, longer content left.
  for (int64_t p = FSize; p < size;) {
    int64_t off = p % c_Chunk;
    // Example growth from 1000 to 2100: the fill covers 24 bytes to the end of chunk 0, then all
    // 1024 bytes of chunk 1, then 52 bytes of chunk 2.
    int64_t k = std::min(size - p, c_Chunk - off);
    std::memset(FBuffers[static_cast<size_t>(p / c_Chunk)].get() + off, 0, static_cast<size_t>(k));
    p += k;
  }
  FSize = size;
  if (FPosition > FSize) FPosition = FSize;
  Locate();
}

int64_t TtlMemoryBuffer::Read(void* dest, int64_t count) {
  if (count <= 0) return 0;
  // The check comes before any copying, so a read that is too long consumes nothing.
  if (count > Remain()) throw TtlEOFException();
  auto* out = static_cast<uint8_t*>(dest);
  int64_t left = count;
  while (left > 0) {
    // Each step copies at most the rest of the current chunk, and Locate then moves FBuffer to the
    // next chunk.
    uint32_t k = static_cast<uint32_t>(std::min<int64_t>(left, FChunkSize));
    std::memcpy(out, FBuffer, k);
    out += k;
    left -= k;
    FPosition += k;
    Locate();
  }
  return count;
}

int64_t TtlMemoryBuffer::Write(const void* src, int64_t count) {
  if (count <= 0) return 0;
  auto* in = static_cast<const uint8_t*>(src);
  int64_t left = count;
  while (left > 0) {
    // For an owner the chunk at the current index always exists, because of the extra chunk from
    // SetSize and the allocation in Commit.
    FERRY_ASSERT(FBuffer != nullptr);
    uint32_t k = static_cast<uint32_t>(std::min<int64_t>(left, FChunkSize));
    std::memcpy(FBuffer, in, k);
    Commit(k);
    in += k;
    left -= k;
  }
  return count;
}

uint32_t TtlMemoryBuffer::ChunkSize() { return FChunkSize; }

uint8_t* TtlMemoryBuffer::Buffer() {
  if (!FBuffer) throw AssertionError(L"TtlMemoryBuffer.Buffer", __FILE__, __LINE__);
  return FBuffer;
}

void TtlMemoryBuffer::Commit(uint32_t size) {
  // Commit serves both Write and callers writing directly at Buffer. A commit that fills the rest
  // of the chunk and extends the size allocates the next chunk, so the following Locate finds one.
  FERRY_ASSERT(size <= FChunkSize);
  int64_t end = FPosition + size;
  if (end > FSize) {
    // Growing past the mirrored size would write beyond what the mirror may touch.
    FERRY_ASSERT(FOwner);
    FSize = end;
    if (size == FChunkSize && size > 0) DoAlloc();
  }
  FPosition = end;
  Locate();
}

std::unique_ptr<TtlBuffer> TtlMemoryBuffer::CreateMirror() {
  return std::unique_ptr<TtlBuffer>(new TtlMemoryBuffer(MirrorTag{}, *this));
}

void TtlMemoryBuffer::SaveToBuffer(TtlBuffer& target, int64_t count) {
  // Copies straight from each chunk without an intermediate copy. The position advances only by
  // what the target accepted, and the loop stops at the first short write.
  int64_t left = std::min(count, Remain());
  while (left > 0) {
    uint32_t k = static_cast<uint32_t>(std::min<int64_t>(left, FChunkSize));
    int64_t done = target.Write(FBuffer, k);
    FPosition += done;
    Locate();
    if (done < k) break;
    left -= k;
  }
}

// ---- TtlFixedMemoryBuffer --------------------------------------------------------------------

TtlFixedMemoryBuffer::TtlFixedMemoryBuffer(int64_t size) {
  if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) OutOfMemory();
  // At least one byte is allocated, so a zero-size block still has a non-null pointer.
  uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(size > 0 ? size : 1)];
  if (!block) OutOfMemory();
  FMemory.reset(block);
  FSize = size;
}

TtlFixedMemoryBuffer::TtlFixedMemoryBuffer(std::shared_ptr<uint8_t[]> memory, int64_t size) : FMemory(std::move(memory)) {
  FSize = size;
}

void TtlFixedMemoryBuffer::SetPosition(int64_t pos) {
  // A position past the end raises an Error instead of being clamped. A negative position still
  // becomes 0 through the base class.
  if (pos > FSize) throw Error(L"Position too large");
  TtlBuffer::SetPosition(pos);
}

void TtlFixedMemoryBuffer::SetSize(int64_t) { throw Error(L"Size cannot be modified!"); }

int64_t TtlFixedMemoryBuffer::Read(void* dest, int64_t count) {
  if (count <= 0) return 0;
  if (count > Remain()) throw TtlEOFException();
  std::memcpy(dest, FMemory.get() + FPosition, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TtlFixedMemoryBuffer::Write(const void* src, int64_t count) {
  if (count <= 0) return 0;
  // The block never grows, so a write past the end raises TtlEOFException just as a read does.
  if (count > Remain()) throw TtlEOFException();
  std::memcpy(FMemory.get() + FPosition, src, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

std::unique_ptr<TtlBuffer> TtlFixedMemoryBuffer::CreateMirror() {
  return std::unique_ptr<TtlBuffer>(new TtlFixedMemoryBuffer(FMemory, FSize));
}

// The room from the current position, not the whole block: a producer writes up to ChunkSize bytes at
// Buffer, which would run past the block from any position but the first.
uint32_t TtlFixedMemoryBuffer::ChunkSize() { return static_cast<uint32_t>(std::min<int64_t>(Remain(), UINT32_MAX)); }
uint8_t* TtlFixedMemoryBuffer::Buffer() { return FMemory.get() + FPosition; }

// ---- TtlFileBuffer ---------------------------------------------------------------------------

TtlFileBuffer::TtlFileBuffer(const std::wstring& fileName, TtlFileDisposition disposition, TtlFileAccess access)
    : FFileName(fileName) {
  // For every disposition other than the two create modes, a missing file raises an error naming
  // the file before any open is attempted.
  auto& files = FileSystem();
  if (disposition != TtlFileDisposition::fdCreateAlways && disposition != TtlFileDisposition::fdCreateNew &&
      !files.FileExists(fileName))
    throw Error(Format(L"\"%s\" is not found.", {fileName}));
  FHandle = files.Open(fileName, disposition, access);
  FSize = FHandle->Size();
  FHandle->Seek(0);
  FPosition = 0;
}

void TtlFileBuffer::SetPosition(int64_t pos) {
  TtlBuffer::SetPosition(pos);
  FHandle->Seek(FPosition);
}

void TtlFileBuffer::SetSize(int64_t size) {
  if (size < 0) size = 0;
  // Seeking to the new size and calling SetEnd truncates or extends the file. The handle is then
  // put back at the clamped position.
  FHandle->Seek(size);
  FHandle->SetEnd();
  FSize = size;
  FPosition = std::min(FPosition, size);
  FHandle->Seek(FPosition);
}

int64_t TtlFileBuffer::Read(void* dest, int64_t count) {
  // Reads at most the remaining bytes, in pieces that fit the handle's 32-bit counts. With Remain
  // 10 and count 100, the result is 10.
  int64_t total = std::min(count, Remain());
  auto* out = static_cast<uint8_t*>(dest);
  int64_t done = 0;
  while (done < total) {
    uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(total - done, 0x7fffffff));
    uint32_t got = FHandle->Read(out + done, piece);
    done += got;
    FPosition += got;
    if (got < piece) break;
  }
  return done;
}

int64_t TtlFileBuffer::Write(const void* src, int64_t count) {
  auto* in = static_cast<const uint8_t*>(src);
  int64_t done = 0;
  while (done < count) {
    uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(count - done, 0x7fffffff));
    uint32_t error = 0;
    uint32_t put = FHandle->Write(in + done, piece, error);
    done += put;
    FPosition += put;
    // A write past the old end extends the size. Bytes already written stay counted in FPosition
    // and FSize even when a short write raises below.
    FSize = std::max(FSize, FPosition);
    if (put < piece) {
      if (error == c_ErrorDiskFull) throw Error(L"Space on disk isn't enough");
      throw Error(Format(L"Write error# %d", {error}));
    }
  }
  return done;
}

std::unique_ptr<TtlBuffer> TtlFileBuffer::CreateMirror() {
  // The flush lets the new read-only handle see everything written so far.
  FHandle->Flush();
  return std::make_unique<TtlFileBuffer>(FFileName, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
}

void TtlFileBuffer::Flush() { FHandle->Flush(); }

}  // namespace ferry
