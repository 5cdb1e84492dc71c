#pragma once
// Owners of operating-system handles, one per handle kind, each with the kind's own empty value.
// The handles are opaque pointers here so that callers need no system headers.
#include <cstdint>
#include <utility>

namespace ferry::platform {

namespace detail {
void CloseKernelHandle(void* handle);
void FreeModuleHandle(void* handle);
void DestroyIconHandle(void* handle);
void CloseFindHandle(void* handle);
}  // namespace detail

template <typename Traits>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(void* handle) : handle_(handle) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : handle_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::Empty(); }
  void* release() { return std::exchange(handle_, Traits::Empty()); }
  void reset(void* handle = Traits::Empty()) {
    void* old = std::exchange(handle_, handle);
    if (old != Traits::Empty()) Traits::Close(old);
  }

 private:
  void* handle_ = Traits::Empty();
};

// Kernel objects whose "none" is null: processes, threads, mutexes, events.
struct KernelHandleTraits {
  static void* Empty() { return nullptr; }
  static void Close(void* h) { detail::CloseKernelHandle(h); }
};
// Kernel objects whose "none" is INVALID_HANDLE_VALUE: files and tool-help snapshots.
struct FileHandleTraits {
  static void* Empty() { return reinterpret_cast<void*>(static_cast<intptr_t>(-1)); }
  static void Close(void* h) { detail::CloseKernelHandle(h); }
};
// Folder searches (FindFirstFile), closed with FindClose.
struct FindHandleTraits {
  static void* Empty() { return reinterpret_cast<void*>(static_cast<intptr_t>(-1)); }
  static void Close(void* h) { detail::CloseFindHandle(h); }
};
struct ModuleTraits {
  static void* Empty() { return nullptr; }
  static void Close(void* h) { detail::FreeModuleHandle(h); }
};
struct IconTraits {
  static void* Empty() { return nullptr; }
  static void Close(void* h) { detail::DestroyIconHandle(h); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;
using UniqueFileHandle = UniqueResource<FileHandleTraits>;
using UniqueFindHandle = UniqueResource<FindHandleTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueIcon = UniqueResource<IconTraits>;

}  // namespace ferry::platform
