#pragma once
// The one stream type of the system. Its typed writers define the binary encoding that every stored
// format is built from: little-endian, no alignment, no separators; counted strings carry an Int32
// count in front.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/variant.h"

namespace ferry {

enum TssMode : uint8_t { ssTemporary = 0, ssPersistent = 1, ssLoader = 2, ssStorer = 3, ssResource = 4 };

// A memory-held stream was asked to read (or a fixed block to write) past its end.
class TtlEOFException : public Error {
 public:
  TtlEOFException() : Error(L"Reached end of file.") {}
};

struct TtlRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TtlRect&) const = default;
};

struct TtlGUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  uint8_t Data4[8] = {};
  bool operator==(const TtlGUID&) const = default;
};

// Toggle size that creators of named and temporary streams pass; non-zero allows memory storage.
constexpr int32_t c_ToggleSize = 65000;
// Process working set above which temporary streams go to a file.
constexpr uint64_t c_LowTreshold = 0x20000000;
constexpr uint32_t c_MemoryChunkSize = 1024;
constexpr int64_t c_CopyBlock = 0x10000;
constexpr int64_t c_SearchWindow = 0x4000;
constexpr int64_t c_CompareBlock = 8000;

class ItlStream;
using ItlStreamPtr = std::shared_ptr<ItlStream>;

// Streams are shared through ItlStreamPtr; releasing the last reference closes the file and deletes
// a temporary one. Operations that "return the stream itself" hand out another reference.
class ItlStream : public std::enable_shared_from_this<ItlStream> {
 public:
  virtual ~ItlStream() = default;

  virtual int64_t Get_Size() = 0;
  virtual void Set_Size(int64_t size) = 0;
  virtual void SetPos(int64_t pos) = 0;
  virtual int64_t GetPos() = 0;
  virtual int64_t RemainSize() = 0;
  virtual ItlStreamPtr Next(int64_t offset) = 0;
  virtual bool IsEqual(const ItlStreamPtr& other) = 0;
  // Raw transfers: true when all `count` bytes moved. Memory storage raises TtlEOFException instead
  // of reading short; file storage reports a short transfer as false.
  virtual bool ReadBuf(void* dest, int64_t count) = 0;
  virtual bool WriteBuf(const void* src, int64_t count) = 0;
  virtual ItlStreamPtr Pack() = 0;
  virtual ItlStreamPtr UnPack() = 0;

  virtual void WriteRect(const TtlRect& value) = 0;
  virtual void WriteBln(bool value) = 0;
  virtual void WriteDbl(double value) = 0;
  virtual void WriteWord(uint16_t value) = 0;
  virtual void WriteWordBool(uint16_t value) = 0;
  virtual void WriteInt(int32_t value) = 0;
  virtual void WriteInt64(int64_t value) = 0;
  virtual void WriteByte(uint8_t value) = 0;
  virtual void WriteStr(std::string_view value) = 0;
  virtual ItlStreamPtr WriteStrBuf(std::string_view value) = 0;
  virtual void WriteWideStrBuf(std::wstring_view value) = 0;
  virtual void WriteWideStr(std::wstring_view value) = 0;
  virtual void WriteWideStr2(std::wstring_view value) = 0;
  virtual void WriteVariant(const Variant& value) = 0;
  virtual void WriteGUID(const TtlGUID& value) = 0;
  virtual void WriteStream(const ItlStreamPtr& stream) = 0;
  virtual void WriteLine(std::wstring_view line, std::wstring_view divider = L"\r\n") = 0;

  virtual int32_t PeekInt() = 0;
  virtual uint16_t PeekWord() = 0;
  virtual uint8_t PeekByte() = 0;

  // Typed readers raise TtlEOFException when the value does not fit in the remaining bytes, whatever
  // the storage, and then consume nothing.
  virtual TtlRect ReadRect() = 0;
  virtual bool ReadBln() = 0;
  virtual double ReadDbl() = 0;
  virtual uint16_t ReadWord() = 0;
  virtual uint16_t ReadWordBool() = 0;
  virtual int32_t ReadInt() = 0;
  virtual int64_t ReadInt64() = 0;
  virtual uint8_t ReadByte() = 0;
  virtual std::string ReadStr() = 0;
  virtual std::string ReadStrBuf(int64_t count) = 0;
  virtual std::wstring ReadWideStr() = 0;
  virtual std::wstring ReadWideStr2() = 0;
  virtual std::wstring ReadWideStrBuf(int64_t count) = 0;
  virtual Variant ReadVariant() = 0;
  virtual TtlGUID ReadGUID() = 0;
  virtual ItlStreamPtr ReadStream() = 0;
  virtual std::wstring ReadLine(std::wstring_view divider = L"\r\n") = 0;

  // Byte position of the first occurrence at or after the current position, -1 if none; the
  // position is left unchanged.
  virtual int64_t Pos(std::string_view text) = 0;
  virtual ItlStreamPtr LoadFromStr(std::wstring_view text) = 0;
  virtual std::wstring WriteToStr(int32_t count = -1) = 0;
  virtual ItlStreamPtr LoadFromAnsiStr(std::string_view text) = 0;
  virtual std::string WriteToAnsiStr(int32_t count = -1) = 0;
  virtual void SaveToFile(const std::wstring& fileName) = 0;
  virtual void Lock() = 0;
  virtual void UnLock() = 0;
  virtual ItlStreamPtr CopyFrom(const ItlStreamPtr& source, int64_t count) = 0;
  virtual ItlStreamPtr CreateMirror() = 0;
  // Contiguous access to the whole content; owned by the stream (see FreeTmpMemory).
  virtual uint8_t* Memory(bool atCurrentPosition = false) = 0;
  virtual void FreeTmpMemory() = 0;
  virtual std::wstring FileName() = 0;
  virtual void Flush() = 0;
  virtual void ToggleToFile() = 0;
  virtual ItlStreamPtr First() = 0;
  virtual ItlStreamPtr Last() = 0;
  virtual ItlStreamPtr Clear() = 0;
  virtual bool IsEmpty() = 0;
  virtual void Trim() = 0;

  // Writing without an intermediate copy: ask for the chunk, write at most ChunkSize bytes at
  // Buffer, then CommitWrite the count. Chunked memory supports the full cycle.
  virtual uint32_t ChunkSize() = 0;
  virtual uint8_t* Buffer() = 0;
  virtual void CommitWrite(int32_t size) = 0;

  // Whether the content is held in a file (as opposed to memory).
  virtual bool IsFileHeld() = 0;
  virtual TssMode Mode() = 0;
};

// The name kept for the writing-in-place extension; every stream offers it.
using ItlStreamEx = ItlStream;

class TtlBuffer;

class TtlStream final : public ItlStream {
  struct Token {};

 public:
  // The general constructor: the storage follows from the kind (see the .cpp).
  static ItlStreamPtr Create(const std::wstring& fileName, TssMode mode, int32_t toggleSize = c_ToggleSize);
  // A stream over one fixed block of exactly `size` bytes (content not initialised), position 0.
  static ItlStreamPtr Create(int64_t size);
  // A new temporary (memory) stream.
  static ItlStreamPtr Create() { return Create(L"", ssTemporary, c_ToggleSize); }
  // A persistent stream on a file that does not exist yet, made in one step in an existing folder; a
  // file or link already at the name makes it fail (the opening error), and no link is followed.
  static ItlStreamPtr CreateNew(const std::wstring& fileName);

  TtlStream(Token, std::wstring fileName, TssMode mode);
  ~TtlStream() override;

  int64_t Get_Size() override;
  void Set_Size(int64_t size) override;
  void SetPos(int64_t pos) override;
  int64_t GetPos() override;
  int64_t RemainSize() override;
  ItlStreamPtr Next(int64_t offset) override;
  bool IsEqual(const ItlStreamPtr& other) override;
  bool ReadBuf(void* dest, int64_t count) override;
  bool WriteBuf(const void* src, int64_t count) override;
  ItlStreamPtr Pack() override;
  ItlStreamPtr UnPack() override;

  void WriteRect(const TtlRect& value) override;
  void WriteBln(bool value) override;
  void WriteDbl(double value) override;
  void WriteWord(uint16_t value) override;
  void WriteWordBool(uint16_t value) override;
  void WriteInt(int32_t value) override;
  void WriteInt64(int64_t value) override;
  void WriteByte(uint8_t value) override;
  void WriteStr(std::string_view value) override;
  ItlStreamPtr WriteStrBuf(std::string_view value) override;
  void WriteWideStrBuf(std::wstring_view value) override;
  void WriteWideStr(std::wstring_view value) override;
  void WriteWideStr2(std::wstring_view value) override;
  void WriteVariant(const Variant& value) override;
  void WriteGUID(const TtlGUID& value) override;
  void WriteStream(const ItlStreamPtr& stream) override;
  void WriteLine(std::wstring_view line, std::wstring_view divider) override;

  int32_t PeekInt() override;
  uint16_t PeekWord() override;
  uint8_t PeekByte() override;

  TtlRect ReadRect() override;
  bool ReadBln() override;
  double ReadDbl() override;
  uint16_t ReadWord() override;
  uint16_t ReadWordBool() override;
  int32_t ReadInt() override;
  int64_t ReadInt64() override;
  uint8_t ReadByte() override;
  std::string ReadStr() override;
  std::string ReadStrBuf(int64_t count) override;
  std::wstring ReadWideStr() override;
  std::wstring ReadWideStr2() override;
  std::wstring ReadWideStrBuf(int64_t count) override;
  Variant ReadVariant() override;
  TtlGUID ReadGUID() override;
  ItlStreamPtr ReadStream() override;
  std::wstring ReadLine(std::wstring_view divider) override;

  int64_t Pos(std::string_view text) override;
  ItlStreamPtr LoadFromStr(std::wstring_view text) override;
  std::wstring WriteToStr(int32_t count) override;
  ItlStreamPtr LoadFromAnsiStr(std::string_view text) override;
  std::string WriteToAnsiStr(int32_t count) override;
  void SaveToFile(const std::wstring& fileName) override;
  void Lock() override;
  void UnLock() override;
  ItlStreamPtr CopyFrom(const ItlStreamPtr& source, int64_t count) override;
  ItlStreamPtr CreateMirror() override;
  uint8_t* Memory(bool atCurrentPosition) override;
  void FreeTmpMemory() override;
  std::wstring FileName() override;
  void Flush() override;
  void ToggleToFile() override;
  ItlStreamPtr First() override;
  ItlStreamPtr Last() override;
  ItlStreamPtr Clear() override;
  bool IsEmpty() override;
  void Trim() override;

  uint32_t ChunkSize() override;
  uint8_t* Buffer() override;
  void CommitWrite(int32_t size) override;

  bool IsFileHeld() override;
  TssMode Mode() override { return FMode; }

 private:
  ItlStreamPtr Self() { return shared_from_this(); }
  void DoCreateFile(TssMode kind, bool forceDir);
  void LoadResource();
  // Reads exactly `count` bytes or raises TtlEOFException without consuming anything.
  void ReadExact(void* dest, int64_t count);
  // One fixed-size little-endian value, read exactly.
  template <typename T>
  T ReadValue() {
    T v;
    ReadExact(&v, sizeof v);
    return v;
  }
  void WriteExact(const void* src, int64_t count);
  // Byte position of a pattern of `unit`-byte units searched in windows; -1 when absent.
  int64_t Search(const uint8_t* pattern, int64_t units, int unit);
  // Counted-string payload checks: negative counts are corrupt data (empty value).
  std::string ReadBytes(int64_t count);

  std::wstring FFileName;
  std::unique_ptr<TtlBuffer> FStream;
  TssMode FMode;
  ItlStreamPtr FReference;
  std::unique_ptr<uint8_t[]> FMemory;
  std::recursive_mutex FLock;
};

// True when the process's working set is above the low-memory threshold.
bool IsLowMemory();

// UTF-16LE bytes of a wide text and back; independent of the width of wchar_t.
std::string WideToUtf16Bytes(std::wstring_view text);
std::wstring Utf16BytesToWide(const uint8_t* bytes, size_t count);

}  // namespace ferry
