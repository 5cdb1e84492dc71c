#pragma once
// Small owners for COM use inside the platform layer's Windows sources: interface pointers, BSTR
// arguments and the apartment of one call.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "platform/os_error.h"

namespace ferry::platform {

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

inline void CheckHr(HRESULT hr, const std::wstring& context = L"") {
  if (FAILED(hr)) RaiseOsError(static_cast<uint32_t>(hr), context);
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

// COM for the calling thread during one call. The thread may already be in an apartment of either kind;
// both serve, and only an apartment entered here is left here.
class ComScope {
 public:
  ComScope() : active_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (active_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool active_;
};

}  // namespace ferry::platform
