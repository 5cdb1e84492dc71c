/*
 * Lets COM components read and write a library stream through IStream. The adapter is reference
 * counted, starting at the one reference that CreateStreamAdapter hands to its caller, and deletes
 * itself on the last Release. Read, Write, Seek and SetSize map onto the stream's position and
 * size. CopyTo moves data to another IStream in bounded blocks. Each data method catches
 * exceptions and returns an HRESULT instead, because C++ exceptions must not cross a COM call.
 */
#include "platform/stream_adapter.h"

#include <windows.h>
#include <objidl.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "foundation/errors.h"

namespace ferry::platform {

namespace {

// 0x100000 bytes, or 1 MiB, is the largest buffer CopyTo allocates.
constexpr ULONG c_CopyToBlock = 0x100000;

class TtlStreamAdapter final : public IStream {
 public:
  // Without a stream, a new temporary TtlStream is created, so the adapter always has a stream.
  explicit TtlStreamAdapter(ItlStreamPtr stream)
      : FStream(stream ? std::move(stream) : TtlStream::Create(L"", ssTemporary, c_ToggleSize)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // The three interfaces are answered with the same pointer, and each answer adds a reference.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IStream)) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count is atomic, so references can be added and released from different threads.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --FRefs;
    // `this` is not touched after the delete: the local `left` is returned.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* dest, ULONG count, ULONG* read) override {
    try {
      FERRY_ASSERT(dest != nullptr);
      // Never reads more than remains. Asked for 100 bytes with 30 left, it reads 30 and returns
      // S_OK. At the end it reports 0 bytes with S_OK.
      ULONG n = static_cast<ULONG>(std::min<int64_t>(count, FStream->RemainSize()));
      if (n > 0 && !FStream->ReadBuf(dest, n)) return S_FALSE;
      if (read) *read = n;
      return S_OK;
    } catch (...) {
      if (read) *read = 0;
      return S_FALSE;
    }
  }

  HRESULT STDMETHODCALLTYPE Write(const void* src, ULONG count, ULONG* written) override {
    try {
      FERRY_ASSERT(src != nullptr);
      // All of `count` is either written or reported as a failure; a partial write is never
      // reported.
      if (!FStream->WriteBuf(src, count)) return STG_E_CANTSAVE;
      if (written) *written = count;
      return S_OK;
    } catch (...) {
      if (written) *written = 0;
      return STG_E_CANTSAVE;
    }
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    try {
      int64_t target;
      switch (origin) {
        case STREAM_SEEK_SET:
        case STREAM_SEEK_CUR:
          // SET and CUR past the end grow the stream first. At position 10, a move of 5 on a
          // 12-byte stream sets the size to 15 and then the position to 15. END never grows it.
          target = (origin == STREAM_SEEK_SET ? 0 : FStream->GetPos()) + move.QuadPart;
          if (target > FStream->Get_Size()) FStream->Set_Size(target);
          break;
        case STREAM_SEEK_END:
          target = FStream->Get_Size() + move.QuadPart;
          break;
        default:
          return STG_E_INVALIDFUNCTION;
      }
      FStream->SetPos(target);
      if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(FStream->GetPos());
      return S_OK;
    } catch (...) {
      // Any exception from the stream, including one from SetPos, ends up here.
      return STG_E_INVALIDPOINTER;
    }
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    try {
      FStream->Set_Size(static_cast<int64_t>(size.QuadPart));
      return S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* dest, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    uint64_t totalRead = 0, totalWritten = 0;
    HRESULT result = S_OK;
    try {
      if (!dest) return E_UNEXPECTED;
      // Never more than is left: a component asking for "everything" passes the largest count.
      uint64_t left = std::min<uint64_t>(count.QuadPart, static_cast<uint64_t>(FStream->RemainSize()));
      // The block is at least one byte and at most 1 MiB. With 3 MiB left, a 1 MiB block is filled
      // three times.
      std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(left, 1), c_CopyToBlock)));
      while (left > 0) {
        ULONG k = static_cast<ULONG>(std::min<uint64_t>(left, block.size()));
        if (!FStream->ReadBuf(block.data(), k)) {
          result = E_UNEXPECTED;
          break;
        }
        totalRead += k;
        ULONG put = 0;
        // `put` is added even when Write fails, so `written` reports what really reached `dest`.
        result = dest->Write(block.data(), k, &put);
        totalWritten += put;
        if (FAILED(result)) break;
        // A short write without an error still stops the copy, with E_FAIL.
        if (put < k) {
          result = E_FAIL;
          break;
        }
        left -= k;
      }
    } catch (...) {
      result = E_UNEXPECTED;
    }
    // The totals are reported whether or not the copy finished.
    if (read) read->QuadPart = totalRead;
    if (written) written->QuadPart = totalWritten;
    return result;
  }

  // Data goes straight to the stream, so there is nothing to commit.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return STG_E_REVERTED; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    // A null `stat` is accepted and answered with S_OK.
    if (!stat) return S_OK;
    ZeroMemory(stat, sizeof *stat);
    stat->type = STGTY_STREAM;
    try {
      // The structure was zeroed first, so a throwing stream reports size 0.
      stat->cbSize.QuadPart = static_cast<ULONGLONG>(FStream->Get_Size());
    } catch (...) {
    }
    stat->grfLocksSupported = LOCK_WRITE;
    return S_OK;
  }

  // Cloning is not offered; `out` is still set to null.
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // A private destructor means the adapter can be destroyed only through Release; deleting it from
  // outside, or a stack instance, does not compile.
  ~TtlStreamAdapter() = default;

  // Starts at 1 for the reference the creator holds.
  std::atomic<ULONG> FRefs{1};
  ItlStreamPtr FStream;
};

}  // namespace

IStream* CreateStreamAdapter(ItlStreamPtr stream) { return new TtlStreamAdapter(std::move(stream)); }

}  // namespace ferry::platform
