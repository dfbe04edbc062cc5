// The blob object: a vector of bytes and an atomic reference count; freed by the last Release.
#include "d3dx/blob.h"

#include <atomic>
#include <new>
#include <vector>

namespace gw {
namespace {

// Hands byte blocks out as COM objects: CreateBlob copies the caller's bytes into a Blob that
// starts with one reference, and the caller gives it up through Release. Nothing resizes the
// vector after construction, so the buffer pointer holds until the last reference goes.
class Blob final : public ID3D10Blob {
  public:
    explicit Blob(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10Blob)) {
            AddRef();
            *object = static_cast<ID3D10Blob*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Uses the decrement's own result: a second read of count_ could see another thread's
        // change or touch a deleted object.
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override {
        return bytes_.empty() ? nullptr : bytes_.data();
    }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

  private:
    std::vector<unsigned char> bytes_;
    std::atomic<ULONG> count_{1};
};

}  // namespace

HRESULT CreateBlob(const void* data, size_t size, ID3D10Blob** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!data && size != 0) return E_INVALIDARG;
    // Either allocation, the byte copy or the object, may throw; the caller gets an HRESULT and a
    // null *out instead.
    try {
        const auto* bytes = static_cast<const unsigned char*>(data);
        *out = new Blob(std::vector<unsigned char>(bytes, bytes + size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace gw
