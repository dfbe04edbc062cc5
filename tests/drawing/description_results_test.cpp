// Descriptions handed to the device's Create* calls and what each call answers, in one table.
// Every row is asked twice: with an out-pointer (S_OK and an object, or the refusal and a null
// out-pointer) and with a null one, which only checks: S_FALSE for a description that would
// be made, the same refusal for one that would not. Beside it, the two calls that take bad
// arguments without an answer (an empty update box, a copy between formats of different
// groups) and must then leave the destination as it was, while a copy within a group copies.
#include "drawing_test_support.h"

#include "shader/shader_blob.h"

#include <cfloat>
#include <functional>

namespace gw::test {
namespace {

// Small builders fill a description from the few fields that vary, and the first test wraps each
// one in a callable that takes only an out-pointer, so a single loop can run calls to different
// Create* methods. The callables borrow the shader blobs and resources made at the top of that
// test, which therefore have to outlive the table. The second test covers calls that return
// nothing, so it reads contents back after them. Its steps are ordered: each comparison relies on
// what the earlier updates and copies left in the same buffer or texture.
const char kKernel[] = R"(
RWStructuredBuffer<uint> output : register(u0);
[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { output[id.x] = id.x; }
)";

// Fields not named here stay zero, so there is no CPU access. `stride` matters to rows that also
// pass the structured flag: 64 bytes with a stride of 4 give 16 elements.
D3D11_BUFFER_DESC BufferDesc(UINT bytes, UINT bind, UINT misc = 0, UINT stride = 0) {
    D3D11_BUFFER_DESC d{};
    d.ByteWidth = bytes;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = bind;
    d.MiscFlags = misc;
    d.StructureByteStride = stride;
    return d;
}

// Makes a square texture. The sample count has to be set because the zeroed value, 0 samples, is
// not a valid description and would hide the reason a row is meant to test. `levels` defaults to
// 1, since 0 would ask Direct3D for the full mip chain.
D3D11_TEXTURE2D_DESC TextureDesc(UINT side, DXGI_FORMAT format, UINT bind, UINT misc = 0,
                                 UINT arraySize = 1, UINT levels = 1) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = d.Height = side;
    d.MipLevels = levels;
    d.ArraySize = arraySize;
    d.Format = format;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = bind;
    d.MiscFlags = misc;
    return d;
}

// `comparison` is a plain UINT so that rows can pass 0 and 9, just outside the enumeration's 1 to
// 8. The address modes are set because zero is not a valid mode, and a refusal must come from the
// filter, comparison or LOD range under test.
D3D11_SAMPLER_DESC SamplerDesc(D3D11_FILTER filter, UINT comparison, float minLod, float maxLod) {
    D3D11_SAMPLER_DESC d{};
    d.Filter = filter;
    d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    d.ComparisonFunc = D3D11_COMPARISON_FUNC(comparison);
    d.MinLOD = minLod;
    d.MaxLOD = maxLod;
    return d;
}

// DXGI_FORMAT_UNKNOWN makes the view take the texture's own format, which leaves the level range
// as the only thing a row varies. A `count` of UINT(-1) means every level from `first` to the
// last.
D3D11_SHADER_RESOURCE_VIEW_DESC TextureSrv(UINT first, UINT count) {
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    d.Texture2D.MostDetailedMip = first;
    d.Texture2D.MipLevels = count;
    return d;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class DescriptionResults : public DrawingTest {};

TEST_F(DescriptionResults, EachDescriptionGetsTheRuntimesAnswer) {
    const Shaders shaders = Compile(kQuadShaders);
    ASSERT_TRUE(shaders.vsCode);
    ComPtr<ID3D10Blob> cs = CompileBlob(kKernel, "CS", "cs_5_0", "kernel.hlsl");
    ASSERT_TRUE(cs);
    // The kernel's container with its one binding listed twice, once as another kind: it
    // parses, and the device cannot lay the bindings out.
    shader::ShaderInfo twoKinds;
    ASSERT_TRUE(shader::ParseShaderBlob(cs->GetBufferPointer(), cs->GetBufferSize(), &twoKinds));
    // The next lines index element 0 and then element 1, so exactly one binding has to be there
    // first.
    ASSERT_EQ(twoKinds.bindings.size(), 1u);
    // Passing push_back an element of the same vector is allowed, even when the vector has to
    // reallocate.
    twoKinds.bindings.push_back(twoKinds.bindings[0]);
    twoKinds.bindings[1].kind = shader::DescriptorKind::StorageImage;
    const std::vector<uint8_t> twoKindsBlob = shader::SerializeShaderBlob(twoKinds);
    // A bare pointer into the blob that `shaders` owns. The layout and shader rows use it, so
    // `shaders` must stay alive until the loop has ended.
    const void* vsCode = shaders.vsCode->GetBufferPointer();
    const SIZE_T vsSize = shaders.vsCode->GetBufferSize();

    // Three levels, so that views can name some of them.
    D3D11_TEXTURE2D_DESC mipped =
        TextureDesc(4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 0, 1, 3);
    // Created on the device directly because MakeTexture has no parameter for the level count. A
    // side of 4 gives levels of 4, 2 and 1 texels, so valid level indices are 0 to 2.
    ID3D11Texture2D* made = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&mipped, nullptr, &made), S_OK);
    ComPtr<ID3D11Texture2D> levels = ComPtr<ID3D11Texture2D>::Adopt(made);
    auto depth = MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, nullptr,
                             DXGI_FORMAT_D32_FLOAT);
    // Both bind flags, so that one texture serves the render target row and the unordered access
    // row.
    auto colour = MakeTexture(4, 4, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS);
    auto structured = MakeStructured(4, 16);

    // F2 takes 8 bytes and F3 takes 12. The layout rows' end offsets follow from that: 2040 + 8 =
    // 2048 just fits, 2044 + 8 = 2052 does not.
    const auto F2 = DXGI_FORMAT_R32G32_FLOAT, F3 = DXGI_FORMAT_R32G32B32_FLOAT;
    const auto V = D3D11_INPUT_PER_VERTEX_DATA;
    // Places an element right after the one before it. Following an F2 at 2040 it starts at 2048
    // and ends at 2056, past the limit although no offset in the row says so.
    const auto A = D3D11_APPEND_ALIGNED_ELEMENT;
    const UINT kStructured = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    // 2147483664 bytes, which still fits a UINT. The `u` matters: 2048 << 20 is 2^31, too large
    // for a signed int.
    const UINT kPastAnyDevice = (2048u << 20) + 16;  // no device allows more than 2048 MB

    // A row's call; `out` null asks for the check only.
    using Call = std::function<HRESULT(void** out)>;
    auto buffer = [&](D3D11_BUFFER_DESC d) -> Call {
        // The description is captured by value because the callable runs in the loop, long after
        // the parameter `d` is gone.
        return [this, d](void** out) {
            // A null `out` is still null after the cast, so the same callable serves both the
            // creating and the checking call.
            return device->CreateBuffer(&d, nullptr, reinterpret_cast<ID3D11Buffer**>(out));
        };
    };
    auto texture = [&](D3D11_TEXTURE2D_DESC d) -> Call {
        return [this, d](void** out) {
            return device->CreateTexture2D(&d, nullptr, reinterpret_cast<ID3D11Texture2D**>(out));
        };
    };
    auto srv = [&](D3D11_SHADER_RESOURCE_VIEW_DESC d) -> Call {
        // `levels` is captured by reference and the description by value: the texture belongs to
        // the test and outlives the table, the parameter does not.
        return [this, d, &levels](void** out) {
            return device->CreateShaderResourceView(
                levels.get(), &d, reinterpret_cast<ID3D11ShaderResourceView**>(out));
        };
    };
    auto sampler = [&](D3D11_SAMPLER_DESC d) -> Call {
        return [this, d](void** out) {
            return device->CreateSamplerState(&d, reinterpret_cast<ID3D11SamplerState**>(out));
        };
    };
    auto layout = [&](std::vector<D3D11_INPUT_ELEMENT_DESC> elements) -> Call {
        // Copies the whole vector, since the rows build theirs from temporary lists. The bytecode
        // is only pointed to.
        return [this, elements, vsCode, vsSize](void** out) {
            return device->CreateInputLayout(elements.data(), UINT(elements.size()), vsCode, vsSize,
                                             reinterpret_cast<ID3D11InputLayout**>(out));
        };
    };

    // `expected` is the answer with an out-pointer; the loop derives the answer for the null one
    // from it.
    struct Row {
        const char* name;
        HRESULT expected;
        Call call;
    };
    const Row rows[] = {
        // ---- Buffers ----
        {"structured buffer, as the kernel's", S_OK,
         buffer(BufferDesc(64, D3D11_BIND_UNORDERED_ACCESS, kStructured, 4))},
        {"128 MB, which every device allows", S_OK,
         buffer(BufferDesc(128u << 20, D3D11_BIND_SHADER_RESOURCE))},
        {"past the largest resource of any device", E_INVALIDARG,
         buffer(BufferDesc(kPastAnyDevice, D3D11_BIND_SHADER_RESOURCE))},
        {"unknown bind flag", E_INVALIDARG,
         buffer(BufferDesc(64, D3D11_BIND_SHADER_RESOURCE | 0x100))},
        {"unknown misc flag", E_INVALIDARG,
         buffer(BufferDesc(64, D3D11_BIND_SHADER_RESOURCE, 0x80000000u))},
        {"a texture's misc flag", E_INVALIDARG,
         buffer(BufferDesc(64, D3D11_BIND_SHADER_RESOURCE, D3D11_RESOURCE_MISC_TEXTURECUBE))},
        // ---- Textures ----
        {"RGBA8 texture with three levels", S_OK, texture(mipped)},
        {"cube of one layer", E_INVALIDARG,
         texture(TextureDesc(4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                             D3D11_RESOURCE_MISC_TEXTURECUBE))},
        {"unknown misc flag on a texture", E_INVALIDARG,
         texture(TextureDesc(4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                             0x80000000u))},
        {"unknown bind flag on a texture", E_INVALIDARG,
         texture(TextureDesc(4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | 0x100))},
        {"16384 x 16384 RGBA32F: 4 GB", E_INVALIDARG,
         texture(TextureDesc(16384, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE))},
        // ---- Views ----
        {"every level from 0 (MipLevels -1)", S_OK, srv(TextureSrv(0, UINT(-1)))},
        {"levels 1 and 2", S_OK, srv(TextureSrv(1, 2))},
        {"level 2 and 2^32 - 2 more: the sum wraps to 0", E_INVALIDARG,
         srv(TextureSrv(2, 0xFFFFFFFEu))},
        {"every level from 1 (MipLevels -1)", S_OK, srv(TextureSrv(1, UINT(-1)))},
        {"first level past the texture", E_INVALIDARG, srv(TextureSrv(3, 1))},
        {"render target", S_OK,
         [&](void** out) {
             // A null description asks for a view of the whole resource in its own format, so the
             // answer depends on the texture's bind flags and format alone.
             return device->CreateRenderTargetView(colour.get(), nullptr,
                                                   reinterpret_cast<ID3D11RenderTargetView**>(out));
         }},
        {"depth stencil", S_OK,
         [&](void** out) {
             return device->CreateDepthStencilView(depth.get(), nullptr,
                                                   reinterpret_cast<ID3D11DepthStencilView**>(out));
         }},
        {"texture unordered access", S_OK,
         [&](void** out) {
             return device->CreateUnorderedAccessView(
                 colour.get(), nullptr, reinterpret_cast<ID3D11UnorderedAccessView**>(out));
         }},
        {"structured buffer view", S_OK,
         [&](void** out) {
             // A null description works for this buffer because it is structured: the element size
             // comes from its stride. A plain buffer would need a format.
             return device->CreateShaderResourceView(
                 structured.get(), nullptr, reinterpret_cast<ID3D11ShaderResourceView**>(out));
         }},
        // ---- Samplers and rasterizer states ----
        {"linear, every level", S_OK,
         sampler(SamplerDesc(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 0, -FLT_MAX, FLT_MAX))},
        {"one level (MinLOD = MaxLOD)", S_OK,
         sampler(SamplerDesc(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 0, 2, 2))},
        {"MinLOD past MaxLOD", E_INVALIDARG,
         sampler(SamplerDesc(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 0, 2, 1))},
        {"comparison, LESS", S_OK,
         sampler(SamplerDesc(D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, D3D11_COMPARISON_LESS, 0,
                             FLT_MAX))},
        {"comparison with ComparisonFunc 0", E_INVALIDARG,
         sampler(SamplerDesc(D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT, 0, 0, FLT_MAX))},
        {"comparison with ComparisonFunc 9", E_INVALIDARG,
         sampler(SamplerDesc(D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT, 9, 0, FLT_MAX))},
        {"rasterizer state, solid without culling", S_OK,
         [&](void** out) {
             // Both modes have to be set, as zero is not a valid value for either enumeration.
             D3D11_RASTERIZER_DESC d{};
             d.FillMode = D3D11_FILL_SOLID;
             d.CullMode = D3D11_CULL_NONE;
             return device->CreateRasterizerState(&d,
                                                  reinterpret_cast<ID3D11RasterizerState**>(out));
         }},
        // ---- Input layouts: every element inside a vertex of at most 2048 bytes ----
        {"the quad's layout", S_OK, layout({kQuadLayout[0], kQuadLayout[1]})},
        {"texture coordinate ending at byte 2048", S_OK,
         layout({{"POSITION", 0, F3, 0, 0, V, 0}, {"TEXCOORD", 0, F2, 0, 2040, V, 0}})},
        {"texture coordinate ending at byte 2052", E_INVALIDARG,
         layout({{"POSITION", 0, F3, 0, 0, V, 0}, {"TEXCOORD", 0, F2, 0, 2044, V, 0}})},
        {"AlignedByteOffset 4096", E_INVALIDARG,
         layout({{"POSITION", 0, F3, 0, 0, V, 0}, {"TEXCOORD", 0, F2, 0, 4096, V, 0}})},
        {"appended after an element at 2040", E_INVALIDARG,
         layout({{"POSITION", 0, F2, 0, 2040, V, 0}, {"TEXCOORD", 0, F2, 0, A, V, 0}})},
        // ---- Shaders ----
        {"vertex shader", S_OK,
         [&](void** out) {
             return device->CreateVertexShader(vsCode, vsSize, nullptr,
                                               reinterpret_cast<ID3D11VertexShader**>(out));
         }},
        {"compute shader", S_OK,
         [&](void** out) {
             return device->CreateComputeShader(cs->GetBufferPointer(), cs->GetBufferSize(),
                                                nullptr,
                                                reinterpret_cast<ID3D11ComputeShader**>(out));
         }},
        {"compute shader with one binding as two kinds", E_INVALIDARG,
         [&](void** out) {
             return device->CreateComputeShader(twoKindsBlob.data(), twoKindsBlob.size(), nullptr,
                                                reinterpret_cast<ID3D11ComputeShader**>(out));
         }},
        {"compute shader from vertex bytecode", E_INVALIDARG,
         [&](void** out) {
             // The same bytes that the vertex shader row passes with success, so what is refused
             // here is the stage and not a damaged container.
             return device->CreateComputeShader(vsCode, vsSize, nullptr,
                                                reinterpret_cast<ID3D11ComputeShader**>(out));
         }},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message, as the checks below are the same lines for
        // every row.
        SCOPED_TRACE(row.name);
        void* object = this;  // not null: a refusal must clear it
        const HRESULT made = row.call(&object);
        EXPECT_EQ(made, row.expected);
        // Tests the actual result and not the expected one, so an object made against expectation
        // is still released. After a refusal `object` may still hold the test's own address, which
        // must not be released.
        if (made == S_OK) {
            // Stops the test, unlike the EXPECT checks around it, because the next line would call
            // through a null pointer.
            ASSERT_NE(object, nullptr);
            // Whatever interface the row created, its pointer can be used as an IUnknown, since
            // COM interfaces begin with that one's methods. This gives back the reference the
            // Create* call returned.
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
        // The null call comes second and creates nothing to release. An expected S_OK becomes
        // S_FALSE here, while E_INVALIDARG stays E_INVALIDARG.
        EXPECT_EQ(row.call(nullptr), row.expected == S_OK ? S_FALSE : row.expected);
    }
}

TEST_F(DescriptionResults, DroppedCallsLeaveTheDestinationAsItWas) {
    // UpdateSubresource with a box empty along one axis writes nothing, in a buffer as in a
    // texture; a box that is not empty writes (so the test can see a write).
    const std::vector<uint32_t> zeros(4, 0), words = {1, 2, 3, 4};
    // Four words. No initial data is passed, so the comparison with `zeros` below relies on the
    // buffer starting out zeroed.
    auto buffer = MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    // The fields run left, top, front, right, bottom, back, and left and right are byte offsets in
    // a buffer. `flat` has front = back = 0, `noRows` has top = bottom = 0, and `none` has left =
    // right = 4.
    const D3D11_BOX flat{0, 0, 0, 16, 1, 0}, noRows{0, 0, 0, 16, 0, 1}, none{4, 0, 0, 4, 1, 1};
    for (const D3D11_BOX& box : {flat, noRows, none})
        context->UpdateSubresource(buffer.get(), 0, &box, words.data(), 0, 0);
    EXPECT_EQ(ReadBackAs<uint32_t>(buffer.get()), zeros);
    const D3D11_BOX some{4, 0, 0, 8, 1, 1};
    // The source pointer stands for the box's first byte, not the buffer's. Bytes 4 to 8 are the
    // second word, so words[1], the value 2, lands there and its neighbours stay 0.
    context->UpdateSubresource(buffer.get(), 0, &some, &words[1], 0, 0);
    EXPECT_EQ(ReadBackAs<uint32_t>(buffer.get()), (std::vector<uint32_t>{0, 2, 0, 0}));

    // 64 bytes each, the size of a 4 x 4 RGBA8 image. The two differ in every byte, so even a
    // partial write would show in a comparison.
    const std::vector<uint8_t> grey(4 * 4 * 4, 0x80), white(4 * 4 * 4, 0xFF);
    auto texture =
        MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, grey.data());
    const D3D11_BOX noDepth{0, 0, 0, 4, 4, 0};
    // The box covers the full 4 x 4 area and is empty only in depth. The row pitch of 16 is 4
    // texels of 4 bytes, so the source is well formed.
    context->UpdateSubresource(texture.get(), 0, &noDepth, white.data(), 16, 0);
    EXPECT_EQ(Read(texture.get()).rgba, grey);

    // CopyResource needs formats of one group: R8G8B8A8_UINT goes into R8G8B8A8_UNORM,
    // R32_FLOAT (texels of the same size) does not.
    auto floats = MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                              white.data(), DXGI_FORMAT_R32_FLOAT);
    context->CopyResource(texture.get(), floats.get());
    EXPECT_EQ(Read(texture.get()).rgba, grey);
    auto uints = MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, white.data(),
                             DXGI_FORMAT_R8G8B8A8_UINT);
    // A copy within a group moves bits without converting them: the integer 255 arrives as byte
    // 0xFF, which is what `white` holds.
    context->CopyResource(texture.get(), uints.get());
    EXPECT_EQ(Read(texture.get()).rgba, white);
    // CopySubresourceRegion takes the same groups.
    context->CopySubresourceRegion(texture.get(), 0, 0, 0, 0, floats.get(), 0, nullptr);
    EXPECT_EQ(Read(texture.get()).rgba, white);
    // Grey this time, because the texture is white by now and a copy of white texels would change
    // nothing.
    auto greyUints = MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                                 grey.data(), DXGI_FORMAT_R8G8B8A8_UINT);
    // A null source box takes the whole subresource, placed at the destination's origin.
    context->CopySubresourceRegion(texture.get(), 0, 0, 0, 0, greyUints.get(), 0, nullptr);
    EXPECT_EQ(Read(texture.get()).rgba, grey);
}

}  // namespace
}  // namespace gw::test
