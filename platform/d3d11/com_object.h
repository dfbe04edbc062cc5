// COM plumbing for the Direct3D objects: reference counting, QueryInterface over an
// interface chain, and a small owning pointer.
//
// Counting: AddRef/Release work on the public count and Release returns the new count.
// Objects made by a device also hold a *private* reference on the device (not visible in
// the device's public count), so the device and its back end stay alive until the last
// object made from it is gone, without a reference cycle through the context.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <utility>

namespace gw::d3d11 {

// An owning interface pointer: Release on destruction, AddRef on copy.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Adopts an existing reference (no AddRef).
    static ComPtr Adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Hands the reference to the caller.
    T* detach() { return std::exchange(p_, nullptr); }
    T* get() const { return p_; }
    // A new reference for a caller's out-parameter; nothing when `out` is null.
    template <typename U>
    void CopyTo(U** out) const {
        if (!out) return;
        if (p_) p_->AddRef();
        *out = p_;
    }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const ComPtr& o) const { return p_ == o.p_; }

  private:
    T* p_ = nullptr;
};

// Base of every object: `Interface` is the most derived COM interface the object implements;
// `Iids` are the IIDs it answers in QueryInterface besides IUnknown (all on one inheritance
// chain, so every one of them is the same pointer).
template <typename Interface, const IID&... Iids>
class ComObject : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
            *ppvObject = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) LastPublicReferenceGone();
        return left;
    }

    ULONG PublicRefs() const { return refs_.load(); }

  protected:
    ComObject() = default;
    ~ComObject() override = default;
    // Called when the public count reaches zero. Default: delete.
    virtual void LastPublicReferenceGone() { delete this; }

  private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace gw::d3d11
