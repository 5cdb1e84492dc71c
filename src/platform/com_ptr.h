#pragma once
// Owns one reference to a COM interface and releases it. Plain C++: any type with Release() serves,
// so the header needs no system headers.
namespace ferry::platform {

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

}  // namespace ferry::platform
