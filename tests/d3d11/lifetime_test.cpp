// Reference counts and lifetimes: Release returns the new count and frees at zero (run under
// AddressSanitizer, a premature free or a leak fails the test), views keep their resources,
// the context keeps what is bound, work in flight keeps what it uses, and the device lives
// until its last object is gone.
#include "d3d11_test_support.h"

#include <glintwork_hooks.h>

namespace gw::test {
namespace {

class LifetimeTest : public DeviceTest {};

// The public count of an object, seen through an AddRef/Release pair.
ULONG CountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST_F(LifetimeTest, QueryInterfaceAnswersTheInterfaceChain) {
    ComPtr<ID3D11Buffer> buffer = MakeStructured(4, 4);
    struct Case {
        const char* label;
        const IID& iid;
        bool supported;
    } cases[] = {
        {"IUnknown", IID_IUnknown, true},
        {"ID3D11DeviceChild", IID_ID3D11DeviceChild, true},
        {"ID3D11Resource", IID_ID3D11Resource, true},
        {"ID3D11Buffer", IID_ID3D11Buffer, true},
        {"ID3D11Texture2D", IID_ID3D11Texture2D, false},
        {"ID3D11Device", IID_ID3D11Device, false},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(0x1);
        HRESULT hr = buffer->QueryInterface(c.iid, &out);
        if (c.supported) {
            EXPECT_EQ(hr, S_OK) << c.label;
            EXPECT_EQ(out, static_cast<void*>(buffer.get())) << c.label;
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u) << c.label;
        } else {
            EXPECT_EQ(hr, E_NOINTERFACE) << c.label;
            EXPECT_EQ(out, nullptr) << c.label;
        }
    }
    void* out = nullptr;
    EXPECT_EQ(context->QueryInterface(IID_ID3D11DeviceContext, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(device->QueryInterface(IID_ID3D11Device, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
}

TEST_F(LifetimeTest, AViewKeepsItsBufferAlive) {
    const uint32_t words[4] = {5, 6, 7, 8};
    ID3D11Buffer* buffer = MakeStructured(4, 4, words).detach();
    ID3D11ShaderResourceView* view = MakeSrv(buffer, 0, 4).detach();
    EXPECT_EQ(CountOf(buffer), 2u);
    EXPECT_EQ(buffer->Release(), 1u);  // only the view's reference is left

    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    ASSERT_EQ(resource, static_cast<ID3D11Resource*>(buffer));
    ID3D11Buffer* again = static_cast<ID3D11Buffer*>(resource);
    EXPECT_EQ(ReadBackAs<uint32_t>(again), std::vector<uint32_t>(words, words + 4));
    EXPECT_EQ(again->Release(), 1u);
    EXPECT_EQ(view->Release(), 0u);  // frees the view, then the buffer
}

TEST_F(LifetimeTest, TheContextKeepsBoundObjectsAliveUntilUnbound) {
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer C : register(b0) { uint value; };
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS() { words[0] = value; }
)");
    ASSERT_TRUE(cs);
    ComPtr<ID3D11Buffer> out = MakeStructured(4, 1);
    ID3D11Buffer* constants = MakeDynamicConstants(16).detach();
    const uint32_t value[4] = {77, 0, 0, 0};
    WriteDynamic(constants, value, sizeof value);
    ID3D11UnorderedAccessView* view = MakeUav(out.get(), 0, 1).detach();
    ID3D11ComputeShader* shader = cs.detach();

    context->CSSetShader(shader, nullptr, 0);
    context->CSSetConstantBuffers(0, 1, &constants);
    context->CSSetUnorderedAccessViews(0, 1, &view, nullptr);
    EXPECT_EQ(constants->Release(), 1u);
    EXPECT_EQ(view->Release(), 1u);
    EXPECT_EQ(shader->Release(), 1u);
    // Everything the dispatch needs is now held by the context alone; releasing the last
    // references before the GPU has run must not pull anything from under it either.
    context->Dispatch(1, 1, 1);
    context->ClearState();
    EXPECT_EQ(ReadBackAs<uint32_t>(out.get()), std::vector<uint32_t>{77});
    EXPECT_EQ(CountOf(out.get()), 1u);  // the view that held it is gone
}

TEST_F(LifetimeTest, RebindingReleasesThePreviousObject) {
    ComPtr<ID3D11Buffer> a = MakeDynamicConstants(16);
    ComPtr<ID3D11Buffer> b = MakeDynamicConstants(16);
    ID3D11Buffer* first = a.get();
    context->CSSetConstantBuffers(3, 1, &first);
    EXPECT_EQ(CountOf(a.get()), 2u);
    ID3D11Buffer* second = b.get();
    context->CSSetConstantBuffers(3, 1, &second);
    EXPECT_EQ(CountOf(a.get()), 1u);
    EXPECT_EQ(CountOf(b.get()), 2u);
    ID3D11Buffer* none = nullptr;
    context->CSSetConstantBuffers(3, 1, &none);
    EXPECT_EQ(CountOf(b.get()), 1u);
}

TEST(DeviceLifetime, TheDeviceOutlivesItsLastObjectOnly) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                D3D11_SDK_VERSION, &device, nullptr, &context),
              S_OK);
    D3D11_BUFFER_DESC desc{
        64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    context->CSSetConstantBuffers(0, 1, &buffer);  // a binding must not keep the device alive

    // Objects do not show up in the device's public count.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(context->Release(), 0u);

    // The buffer still works and hands its device back, which can make more objects.
    ID3D11Device* again = nullptr;
    buffer->GetDevice(&again);
    ASSERT_NE(again, nullptr);
    ID3D11Buffer* other = nullptr;
    EXPECT_EQ(again->CreateBuffer(&desc, nullptr, &other), S_OK);
    EXPECT_EQ(again->Release(), 0u);
    EXPECT_EQ(other->Release(), 0u);
    EXPECT_EQ(buffer->Release(), 0u);  // the last object: the device goes with it
}

TEST_F(LifetimeTest, InjectedFailuresHitTheNamedCallsOnly) {
    ComPtr<ID3D11Buffer> a = MakeDynamicConstants(16);
    ComPtr<ID3D11Buffer> b = MakeDynamicConstants(16);
    hooks::InjectFailure("Map", a.get(), 2);
    hooks::InjectFailure("CreateBuffer");
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    context->Unmap(b.get(), 0);
    EXPECT_EQ(context->Map(a.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_FAIL);
    EXPECT_EQ(mapped.pData, nullptr);
    EXPECT_EQ(context->Map(a.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_FAIL);
    EXPECT_EQ(context->Map(a.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    context->Unmap(a.get(), 0);

    D3D11_BUFFER_DESC desc{
        16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* made = reinterpret_cast<ID3D11Buffer*>(0x1);
    EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &made), S_OK);
    made->Release();

    hooks::InjectFailure("CreateComputeShader", nullptr, 5);
    hooks::ClearInjectedFailures();
    EXPECT_TRUE(
        CompileKernel("RWStructuredBuffer<uint> w : register(u0);\n"
                      "[numthreads(1, 1, 1)] void CS() { w[0] = 1; }\n"));
}

}  // namespace
}  // namespace gw::test
