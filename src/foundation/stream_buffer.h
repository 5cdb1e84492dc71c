#pragma once
// The storage behind a stream: chunked memory, one fixed block, or a file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_system.h"

namespace ferry {

class TtlBuffer {
 public:
  virtual ~TtlBuffer() = default;
  // A position beyond the size becomes the size.
  virtual void SetPosition(int64_t pos);
  virtual void SetSize(int64_t size);
  virtual int64_t Read(void* dest, int64_t count) = 0;
  virtual int64_t Write(const void* src, int64_t count) = 0;
  virtual std::unique_ptr<TtlBuffer> CreateMirror() = 0;
  // Bytes that can be accessed directly at the current position.
  virtual uint32_t ChunkSize();
  virtual uint8_t* Buffer();
  virtual void Commit(uint32_t size);
  virtual void Flush() {}
  virtual bool IsFile() const { return false; }
  virtual bool IsChunked() const { return false; }

  int64_t Position() const { return FPosition; }
  int64_t Size() const { return FSize; }
  int64_t Remain() const { return FSize - FPosition; }

 protected:
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

using TtlChunk = std::shared_ptr<uint8_t[]>;

class TtlMemoryBuffer : public TtlBuffer {
 public:
  TtlMemoryBuffer();
  void SetPosition(int64_t pos) override;
  void SetSize(int64_t size) override;
  int64_t Read(void* dest, int64_t count) override;
  int64_t Write(const void* src, int64_t count) override;
  std::unique_ptr<TtlBuffer> CreateMirror() override;
  uint32_t ChunkSize() override;
  uint8_t* Buffer() override;
  void Commit(uint32_t size) override;
  bool IsChunked() const override { return true; }

  // Writes min(count, remaining) bytes from the current position into another buffer, advancing.
  void SaveToBuffer(TtlBuffer& target, int64_t count);
  size_t ChunkCount() const { return FBuffers.size(); }
  bool IsOwner() const { return FOwner; }

 private:
  struct MirrorTag {};
  TtlMemoryBuffer(MirrorTag, const TtlMemoryBuffer& owner);
  void DoAlloc();
  void Locate();

  // A mirror holds its own references to the owner's chunks, so that chunks it reads stay valid even
  // when the owner shrinks.
  std::vector<TtlChunk> FBuffers;
  bool FOwner = true;
  uint8_t* FBuffer = nullptr;
  uint32_t FChunkSize = 0;
};

class TtlFixedMemoryBuffer : public TtlBuffer {
 public:
  explicit TtlFixedMemoryBuffer(int64_t size);
  void SetPosition(int64_t pos) override;
  void SetSize(int64_t size) override;
  int64_t Read(void* dest, int64_t count) override;
  int64_t Write(const void* src, int64_t count) override;
  std::unique_ptr<TtlBuffer> CreateMirror() override;
  uint32_t ChunkSize() override;
  uint8_t* Buffer() override;
  uint8_t* Block() const { return FMemory.get(); }

 private:
  TtlFixedMemoryBuffer(std::shared_ptr<uint8_t[]> memory, int64_t size);
  std::shared_ptr<uint8_t[]> FMemory;
};

class TtlFileBuffer : public TtlBuffer {
 public:
  TtlFileBuffer(const std::wstring& fileName, TtlFileDisposition disposition, TtlFileAccess access);
  void SetPosition(int64_t pos) override;
  void SetSize(int64_t size) override;
  int64_t Read(void* dest, int64_t count) override;
  int64_t Write(const void* src, int64_t count) override;
  std::unique_ptr<TtlBuffer> CreateMirror() override;
  void Flush() override;
  bool IsFile() const override { return true; }

 private:
  std::unique_ptr<ItlFileHandle> FHandle;
  std::wstring FFileName;
};

}  // namespace ferry
