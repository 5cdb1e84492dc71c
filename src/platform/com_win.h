#pragma once
// COM helpers for the Win32 sources of the platform layer only: an owner of one interface pointer, a
// BSTR argument, and HRESULT checks that raise the system's message.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "platform/os_error.h"

namespace ferry::platform {

// COM on the calling thread for the duration of one call, whatever apartment the thread already has.
class TComScope {
 public:
  TComScope() : FActive(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComScope() {
    if (FActive) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  bool FActive;
};

// Holds a COM interface pointer and releases it.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T** put() { return &p_; }
  void** put_void() { return reinterpret_cast<void**>(&p_); }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

inline void CheckHr(HRESULT hr) {
  if (FAILED(hr)) RaiseOsError(static_cast<uint32_t>(hr));
}

// A BSTR for one call's argument.
class Bstr {
 public:
  explicit Bstr(const std::wstring& s) : b_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }

 private:
  BSTR b_;
};

inline VARIANT StringVariant(const Bstr& b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = b.get();
  return v;
}

}  // namespace ferry::platform
