// Descriptions the drawing side refuses: input layouts that do not feed the vertex shader,
// textures of zero (or oversized) extent or with CPU access their usage does not allow, and
// sampler and rasterizer descriptions with unknown modes. Each fails with E_INVALIDARG and
// leaves the out-pointer null.
#include "drawing_test_support.h"

namespace gw::test {
namespace {

// Most tests here set the out-pointer to the fixture's own address before a call that must fail.
// That value is only a non-null marker and must never be used as an object: it lets the test tell
// a call that wrote null from one that left the pointer alone.
class CreationFailures : public DrawingTest {};

// Only the first layout is accepted. The others each depart from a complete, valid layout in one
// way, so that the refusal has one cause.
TEST_F(CreationFailures, InputLayoutMustProvideEveryShaderInput) {
    // The vertex shader reads a position, a second texture coordinate and a colour.
    const Shaders shaders = Compile(R"(
struct VIn { float3 p : POSITION; float2 t : TEXCOORD1; float4 c : COLOR; };
float4 VS(VIn v) : SV_POSITION { return float4(v.p + float3(v.t, 0) + v.c.xyz, 1); }
float4 PS(float4 p : SV_POSITION) : SV_TARGET { return p; }
)");
    // The compiled vertex shader carries its input signature, and CreateInputLayout checks the
    // elements against it.
    ASSERT_TRUE(shaders.vsCode);
    const auto F3 = DXGI_FORMAT_R32G32B32_FLOAT, F2 = DXGI_FORMAT_R32G32_FLOAT,
               F4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
    const auto V = D3D11_INPUT_PER_VERTEX_DATA;
    // Places an element right after the one before it in the same slot. In the first case the
    // position takes bytes 0 to 11, the texture coordinate starts at 12 and the colour at 20.
    const auto A = D3D11_APPEND_ALIGNED_ELEMENT;
    struct Case {
        const char* name;
        std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
        HRESULT expected;
    } cases[] = {
        {"all inputs, names in any case, one unused extra",
         {{"position", 0, F3, 0, 0, V, 0},
          {"TEXCOORD", 1, F2, 0, A, V, 0},
          {"Color", 0, F4, 0, A, V, 0},
          {"NORMAL", 0, F3, 1, 0, V, 0}},
         S_OK},
        {"colour missing",
         {{"POSITION", 0, F3, 0, 0, V, 0}, {"TEXCOORD", 1, F2, 0, A, V, 0}},
         E_INVALIDARG},
        {"texture coordinate with the wrong index",
         {{"POSITION", 0, F3, 0, 0, V, 0},
          {"TEXCOORD", 0, F2, 0, A, V, 0},
          {"COLOR", 0, F4, 0, A, V, 0}},
         E_INVALIDARG},
        {"a format vertices cannot have",
         {{"POSITION", 0, DXGI_FORMAT_D32_FLOAT, 0, 0, V, 0},
          {"TEXCOORD", 1, F2, 0, A, V, 0},
          {"COLOR", 0, F4, 0, A, V, 0}},
         E_INVALIDARG},
        {"the same semantic twice",
         {{"POSITION", 0, F3, 0, 0, V, 0},
          {"POSITION", 0, F3, 0, 12, V, 0},
          {"TEXCOORD", 1, F2, 0, A, V, 0},
          {"COLOR", 0, F4, 0, A, V, 0}},
         E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before every case, so a marker left by one call cannot be hidden by the result of
        // the last.
        ID3D11InputLayout* layout = reinterpret_cast<ID3D11InputLayout*>(this);  // not null
        const HRESULT hr = device->CreateInputLayout(c.elements.data(), UINT(c.elements.size()),
                                                     shaders.vsCode->GetBufferPointer(),
                                                     shaders.vsCode->GetBufferSize(), &layout);
        EXPECT_EQ(hr, c.expected);
        // On success the test owns the layout and has to release it. On failure there is nothing
        // to release, and the marker must have been replaced by null.
        if (SUCCEEDED(hr)) {
            ASSERT_NE(layout, nullptr);
            layout->Release();
        } else {
            EXPECT_EQ(layout, nullptr);
        }
    }
}

// The rows with a zero side pair their usage with bind and CPU flags that are allowed for it, and
// the rows about access use a valid 4 x 4 size. Each refusal can thus come only from what the row
// is named after.
TEST_F(CreationFailures, TexturesOfNoAreaOrImpossibleAccessAreRefused) {
    struct Case {
        const char* name;
        // A 2D texture may be at most 16384 texels on a side at feature level 11, so the row with
        // 16385 is one over the limit.
        UINT width, height;
        D3D11_USAGE usage;
        UINT bind, cpu;
    } cases[] = {
        {"zero width", 0, 300, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0},
        {"zero height, dynamic", 284, 0, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
         D3D11_CPU_ACCESS_WRITE},
        {"zero both, staging", 0, 0, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ},
        {"wider than the device allows", 16385, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
         0},
        {"dynamic without CPU write", 4, 4, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, 0},
        {"dynamic render target", 4, 4, D3D11_USAGE_DYNAMIC, D3D11_BIND_RENDER_TARGET,
         D3D11_CPU_ACCESS_WRITE},
        {"staging bound to a stage", 4, 4, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE,
         D3D11_CPU_ACCESS_READ},
        {"default with CPU read", 4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
         D3D11_CPU_ACCESS_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = c.width;
        desc.Height = c.height;
        // The fields from here to the sample count are valid and the same in every row.
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = c.usage;
        desc.BindFlags = c.bind;
        desc.CPUAccessFlags = c.cpu;
        ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(this);
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), E_INVALIDARG);
        EXPECT_EQ(texture, nullptr);
    }
    // A depth buffer cannot be read as a texture, and a view needs the matching bind flag.
    auto depth = MakeTexture(8, 8, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, nullptr,
                             DXGI_FORMAT_D32_FLOAT);
    // `depth` is bound as a depth stencil only. With a null description the view would take the
    // texture's own format, so no field of a view description can be the cause of the refusal.
    ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(this);
    EXPECT_EQ(device->CreateShaderResourceView(depth.get(), nullptr, &view), E_INVALIDARG);
    EXPECT_EQ(view, nullptr);
    // The same texture also lacks the render target flag, so this view is refused too.
    ID3D11RenderTargetView* rtv = reinterpret_cast<ID3D11RenderTargetView*>(this);
    EXPECT_EQ(device->CreateRenderTargetView(depth.get(), nullptr, &rtv), E_INVALIDARG);
    EXPECT_EQ(rtv, nullptr);
}

// Map must agree with both the usage and the CPU access flags. Discarding belongs to dynamic
// resources, a staging texture allows only the access it was created with, and a default texture
// made without CPU access cannot be mapped.
TEST_F(CreationFailures, MapsTheUsageDoesNotAllowFail) {
    auto dynamic =
        MakeTexture(4, 4, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
    auto staging = MakeTexture(4, 4, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    auto plain = MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    struct Case {
        const char* name;
        // Borrowed: the ComPtrs above keep the textures alive through the loop.
        ID3D11Texture2D* texture;
        D3D11_MAP type;
    } cases[] = {
        {"read a dynamic texture", dynamic.get(), D3D11_MAP_READ},
        {"discard a staging texture", staging.get(), D3D11_MAP_WRITE_DISCARD},
        {"write a read-only staging texture", staging.get(), D3D11_MAP_WRITE},
        {"map a default texture", plain.get(), D3D11_MAP_WRITE_DISCARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed for each case, so a pointer seen afterwards could only come from the call. A
        // refused Map leaves nothing mapped, so no Unmap follows.
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(c.texture, 0, c.type, 0, &mapped), E_INVALIDARG);
        EXPECT_EQ(mapped.pData, nullptr);
    }
}

// Direct3D numbers both address modes and cull modes from 1, so a field left at zero names no mode
// and is not taken as a default.
TEST_F(CreationFailures, UnknownSamplerAndRasterizerModesAreRefused) {
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    ID3D11SamplerState* state = nullptr;
    // Shows that the description is accepted as it stands, with the fields not set here at zero.
    // The refusal below can then be due only to the one field changed in between.
    ASSERT_EQ(device->CreateSamplerState(&sampler, &state), S_OK);  // the program's sampler
    state->Release();
    sampler.AddressV = D3D11_TEXTURE_ADDRESS_MODE(0);  // left zero by mistake
    // The first sampler was released above, so the variable can be reused for the marker without
    // leaking it.
    state = reinterpret_cast<ID3D11SamplerState*>(this);
    EXPECT_EQ(device->CreateSamplerState(&sampler, &state), E_INVALIDARG);
    EXPECT_EQ(state, nullptr);

    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // The fill mode is valid, which leaves the cull mode as the field that names no known mode.
    raster.CullMode = D3D11_CULL_MODE(0);
    ID3D11RasterizerState* rs = reinterpret_cast<ID3D11RasterizerState*>(this);
    EXPECT_EQ(device->CreateRasterizerState(&raster, &rs), E_INVALIDARG);
    EXPECT_EQ(rs, nullptr);
}

}  // namespace
}  // namespace gw::test
