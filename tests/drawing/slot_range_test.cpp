// One rule for every stage: a call that binds a range of slots running past the last slot is
// invalid and dropped, so what was bound stays bound, while the same object bound in range at
// the last slot takes effect. Each case binds A at the last slot, then binds B there either
// with a range one slot too long or with a range that fits, and looks at what the dispatch or
// draw read: A (1) or B (2).
#include "drawing_test_support.h"

#include <functional>

namespace gw::test {
namespace {

// Runs a table of bind calls on a live D3D11 context and reports which of two objects the GPU work
// used, as 1 for the first and 2 for the second. A table entry creates both objects, binds them in
// turn and then runs a dispatch or a small draw whose output reveals the one in effect. The
// compute entries read a buffer back, while the drawing entries read a texel of a render target.
// This enum picks the second bind: a range that overruns, where 1 is expected, or one that fits,
// where 2 is. Bindings live in the shared context, so the test clears it after each run. A last
// test covers draws without an input layout.
enum class Call { PastTheLastSlot, InRange };

class SlotRangeTest : public DrawingTest {
  protected:
    // The u0 result of one single-thread dispatch of `kernel`.
    uint32_t Dispatch(const char* kernel) {
        // This returns a value, so it checks with EXPECT: gtest's ASSERT macros only compile in
        // functions returning void. Only the shader and u0 are bound here, which leaves the slot
        // under test as the caller set it.
        ComPtr<ID3D11ComputeShader> cs = CompileKernel(kernel, "slots.hlsl");
        EXPECT_TRUE(cs);
        // A new one-element buffer for each call, so a result cannot carry over from an earlier
        // dispatch.
        ComPtr<ID3D11Buffer> result = MakeStructured(4, 1);
        ComPtr<ID3D11UnorderedAccessView> view = MakeUav(result.get(), 0, 1);
        ID3D11UnorderedAccessView* views[] = {view.get()};
        context->CSSetShader(cs.get(), nullptr, 0);
        context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
        context->Dispatch(1, 1, 1);
        return ReadBackAs<uint32_t>(result.get())[0];
    }

    // Binds a full-screen triangle drawn by `shaders` (the vertex shader reads SV_VertexID and
    // whatever `elements` give it) into a 4 x 4 target, which is returned.
    ComPtr<ID3D11Texture2D> BindTriangle(
        const char* shaders, const std::vector<D3D11_INPUT_ELEMENT_DESC>& elements = {}) {
        // The shaders, layout, rasterizer state and target view are kept in fixture members, so a
        // second call replaces what the first one held. Only the texture's ownership goes to the
        // caller.
        current = Compile(shaders, "slots.hlsl");
        EXPECT_TRUE(current.vs && current.ps);
        ID3D11InputLayout* layout = nullptr;
        // With no `elements` this asks for a layout of zero elements, which must succeed for a
        // vertex shader that reads only system values.
        EXPECT_EQ(device->CreateInputLayout(elements.data(), UINT(elements.size()),
                                            current.vsCode->GetBufferPointer(),
                                            current.vsCode->GetBufferSize(), &layout),
                  S_OK);
        currentLayout = ComPtr<ID3D11InputLayout>::Adopt(layout);
        context->IASetInputLayout(currentLayout.get());
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(current.vs.get(), nullptr, 0);
        context->PSSetShader(current.ps.get(), nullptr, 0);
        // Corner gives (-1,-1), (3,-1), (-1,3) for ids 0, 1, 2, which runs counter-clockwise on
        // screen. Direct3D's default state culls that as a back face, so without this state
        // nothing would be drawn.
        noCull = NoCullState();
        context->RSSetState(noCull.get());
        ComPtr<ID3D11Texture2D> texture =
            MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
        targetView = TargetOf(texture.get());
        ID3D11RenderTargetView* views[] = {targetView.get()};
        context->OMSetRenderTargets(1, views, nullptr);
        // ClearState removes the viewports, so each call has to set one again; it covers exactly
        // the 4 x 4 target.
        const D3D11_VIEWPORT viewport{0.0f, 0.0f, 4.0f, 4.0f, 0.0f, 1.0f};
        context->RSSetViewports(1, &viewport);
        return texture;
    }

    // 1 when the red of the target's first texel is A's (below one half), 2 when it is B's.
    int RedOf(ID3D11Texture2D* texture) { return Read(texture).At(0, 0)[0] < 128 ? 1 : 2; }

    // Sixteen bytes because a constant buffer's size must be a multiple of 16; the shader reads
    // only the first word. The argument's type picks the overload and must match the type in the
    // cbuffer: Constants(1.0f) read as a uint would give 1065353216, not 1.
    ComPtr<ID3D11Buffer> Constants(float value) {
        const float words[4] = {value, 0, 0, 0};
        return MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0, words);
    }
    ComPtr<ID3D11Buffer> Constants(uint32_t value) {
        const uint32_t words[4] = {value, 0, 0, 0};
        return MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0, words);
    }
    // A 1 x 1 texture with the given red. The temporary texture is released when the statement
    // ends; the view stays usable because a D3D11 view holds its own reference to its resource.
    ComPtr<ID3D11ShaderResourceView> Texel(uint8_t red) {
        const uint8_t rgba[4] = {red, 0, 0, 255};
        return ViewOf(
            MakeTexture(1, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, rgba).get());
    }
    // A sampler that returns `shade` for any coordinate outside the texture. Point filtering keeps
    // texel colours from mixing into the border colour, so the result depends on the sampler
    // alone.
    ComPtr<ID3D11SamplerState> Border(float shade) {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
        for (int i = 0; i < 3; ++i) desc.BorderColor[i] = shade;
        desc.BorderColor[3] = 1.0f;
        ID3D11SamplerState* state = nullptr;
        EXPECT_EQ(device->CreateSamplerState(&desc, &state), S_OK);
        return ComPtr<ID3D11SamplerState>::Adopt(state);
    }

    // Binds `a` at `last` with a call that fits, then `b` with `call`; returns what the
    // dispatch or draw `observe` saw.
    template <typename T, typename Bind>
    int BindThenObserve(Bind bind, UINT last, T* a, T* b, Call call,
                        const std::function<int()>& observe) {
        // `bind` takes the start slot, the count and the array, and hides the extra arguments some
        // calls have, such as strides or initial counts.
        T* first[] = {a};
        bind(last, 1, first);
        // Both entries are `b`, so the longer range has a valid pointer for each slot it names. A
        // driver that cut the range short instead of dropping the call would leave `b` at `last`,
        // and the observer would return 2 where 1 is expected.
        T* second[] = {b, b};
        if (call == Call::PastTheLastSlot)
            bind(last, 2, second);
        else
            bind(last, 1, second);
        // The observer runs before this returns, so the lambdas may capture the caller's locals by
        // reference and the objects bound are still alive.
        return observe();
    }

    // What the latest BindTriangle call bound, held here so that it outlives that call and is
    // there for the draw that follows.
    Shaders current;
    ComPtr<ID3D11InputLayout> currentLayout;
    ComPtr<ID3D11RasterizerState> noCull;
};

// Put in front of each drawing entry's HLSL. It makes one triangle from the vertex id alone, large
// enough to cover the whole target: its corners reach 3 in x and y where clip space ends at 1. No
// vertex buffer is needed for positions.
constexpr char kTriangleVS[] = R"(
float4 Corner(uint id) { return float4(float2((id << 1) & 2, id & 2) * 2.0 - 1.0, 0.0, 1.0); }
)";

// Slots are written as numbers twice in an entry, in the shader's register and in the `last`
// argument, and the two have to agree: b13 goes with 13, t127 with 127.
TEST_F(SlotRangeTest, ARangePastTheLastSlotIsDroppedOnEveryStage) {
    struct Case {
        const char* name;
        // Returns 1 or 2 for the object that was used. Some entries can also return 0 for neither,
        // which matches no expectation and so fails in both modes.
        std::function<int(Call)> run;
    };
    const Case cases[] = {
        {"CSSetConstantBuffers",
         [&](Call call) {
             // Unsigned literals pick the uint overload, matching `uint value` in the kernel,
             // which copies it to u0 as the answer.
             auto a = Constants(1u), b = Constants(2u);
             return BindThenObserve<ID3D11Buffer>(
                 [&](UINT s, UINT n, ID3D11Buffer* const* v) {
                     context->CSSetConstantBuffers(s, n, v);
                 },
                 13, a.get(), b.get(), call,
                 [&] {
                     return int(Dispatch(R"(
cbuffer C : register(b13) { uint value; };
RWStructuredBuffer<uint> result : register(u0);
[numthreads(1, 1, 1)] void CS() { result[0] = value; }
)"));
                 });
         }},
        {"CSSetShaderResources",
         [&](Call call) {
             // The buffers' contents are the answers themselves: the kernel copies element 0 of
             // whichever view sits at t127.
             const uint32_t one = 1, two = 2;
             auto a = MakeStructured(4, 1, &one), b = MakeStructured(4, 1, &two);
             auto va = MakeSrv(a.get(), 0, 1), vb = MakeSrv(b.get(), 0, 1);
             return BindThenObserve<ID3D11ShaderResourceView>(
                 [&](UINT s, UINT n, ID3D11ShaderResourceView* const* v) {
                     context->CSSetShaderResources(s, n, v);
                 },
                 127, va.get(), vb.get(), call,
                 [&] {
                     return int(Dispatch(R"(
StructuredBuffer<uint> source : register(t127);
RWStructuredBuffer<uint> result : register(u0);
[numthreads(1, 1, 1)] void CS() { result[0] = source[0]; }
)"));
                 });
         }},
        {"CSSetUnorderedAccessViews",
         [&](Call call) {
             // Here the slot under test is an output, so the answer is which buffer was written
             // and not what was read. That is why this entry does not use Dispatch, which would
             // bind a result buffer of its own at u0.
             auto a = MakeStructured(4, 1), b = MakeStructured(4, 1);
             auto va = MakeUav(a.get(), 0, 1), vb = MakeUav(b.get(), 0, 1);
             ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
RWStructuredBuffer<uint> result : register(u7);
[numthreads(1, 1, 1)] void CS() { result[0] = 1; }
)",
                                                            "slots.hlsl");
             return BindThenObserve<ID3D11UnorderedAccessView>(
                 [&](UINT s, UINT n, ID3D11UnorderedAccessView* const* v) {
                     context->CSSetUnorderedAccessViews(s, n, v, nullptr);
                 },
                 7, va.get(), vb.get(), call,
                 [&] {
                     context->CSSetShader(cs.get(), nullptr, 0);
                     context->Dispatch(1, 1, 1);
                     // The kernel stores 1 through u7, so the buffer holding 1 is the one that was
                     // bound.
                     if (ReadBackAs<uint32_t>(a.get())[0] == 1) return 1;
                     return ReadBackAs<uint32_t>(b.get())[0] == 1 ? 2 : 0;
                 });
         }},
        {"VSSetConstantBuffers",
         [&](Call call) {
             // Only the vertex stage reads the cbuffer; it passes the level on to the pixel
             // shader, so the colour shows the vertex stage's binding. All three vertices carry
             // the same level, so interpolation leaves it unchanged. The string built here lasts
             // until the end of the statement, by which time BindTriangle has compiled it.
             auto target = BindTriangle((std::string(kTriangleVS) + R"(
cbuffer C : register(b13) { float level; };
struct V { float4 position : SV_POSITION; float level : LEVEL; };
V VS(uint id : SV_VertexID) { V v; v.position = Corner(id); v.level = level; return v; }
float4 PS(V v) : SV_TARGET { return float4(v.level, 0, 0, 1); }
)")
                                            .c_str());
             // 0.25 comes back as a red of about 64 and 0.75 as about 191, on either side of the
             // 128 that RedOf compares with.
             auto a = Constants(0.25f), b = Constants(0.75f);
             return BindThenObserve<ID3D11Buffer>(
                 [&](UINT s, UINT n, ID3D11Buffer* const* v) {
                     context->VSSetConstantBuffers(s, n, v);
                 },
                 13, a.get(), b.get(), call,
                 [&] {
                     context->Draw(3, 0);
                     return RedOf(target.get());
                 });
         }},
        {"PSSetConstantBuffers",
         [&](Call call) {
             // The same register and values as for the vertex stage, but here the pixel shader
             // reads the buffer itself. Constant buffer slots belong to one stage, so this needs
             // its own entry.
             auto target = BindTriangle((std::string(kTriangleVS) + R"(
cbuffer C : register(b13) { float level; };
float4 VS(uint id : SV_VertexID) : SV_POSITION { return Corner(id); }
float4 PS() : SV_TARGET { return float4(level, 0, 0, 1); }
)")
                                            .c_str());
             auto a = Constants(0.25f), b = Constants(0.75f);
             return BindThenObserve<ID3D11Buffer>(
                 [&](UINT s, UINT n, ID3D11Buffer* const* v) {
                     context->PSSetConstantBuffers(s, n, v);
                 },
                 13, a.get(), b.get(), call,
                 [&] {
                     context->Draw(3, 0);
                     return RedOf(target.get());
                 });
         }},
        {"PSSetShaderResources",
         [&](Call call) {
             auto target = BindTriangle((std::string(kTriangleVS) + R"(
Texture2D image : register(t127);
float4 VS(uint id : SV_VertexID) : SV_POSITION { return Corner(id); }
float4 PS() : SV_TARGET { return image.Load(int3(0, 0, 0)); }
)")
                                            .c_str());
             // Load returns the texel without a sampler, so reds of 64 and 192 reach the target
             // directly and fall on either side of RedOf's limit.
             auto a = Texel(64), b = Texel(192);
             return BindThenObserve<ID3D11ShaderResourceView>(
                 [&](UINT s, UINT n, ID3D11ShaderResourceView* const* v) {
                     context->PSSetShaderResources(s, n, v);
                 },
                 127, a.get(), b.get(), call,
                 [&] {
                     context->Draw(3, 0);
                     return RedOf(target.get());
                 });
         }},
        {"PSSetSamplers",
         [&](Call call) {
             // Sampling at (2, 2) lies outside the texture's 0 to 1 range, so the colour comes
             // from the border of the sampler at s15: black for A, white for B.
             auto target = BindTriangle((std::string(kTriangleVS) + R"(
Texture2D image : register(t0);
SamplerState outside : register(s15);
float4 VS(uint id : SV_VertexID) : SV_POSITION { return Corner(id); }
float4 PS() : SV_TARGET { return image.SampleLevel(outside, float2(2.0, 2.0), 0); }
)")
                                            .c_str());
             auto texel = Texel(128);
             ID3D11ShaderResourceView* views[] = {texel.get()};
             context->PSSetShaderResources(0, 1, views);
             auto a = Border(0.0f), b = Border(1.0f);
             return BindThenObserve<ID3D11SamplerState>(
                 [&](UINT s, UINT n, ID3D11SamplerState* const* v) {
                     context->PSSetSamplers(s, n, v);
                 },
                 15, a.get(), b.get(), call,
                 [&] {
                     context->Draw(3, 0);
                     return RedOf(target.get());
                 });
         }},
        {"IASetVertexBuffers",
         [&](Call call) {
             // Positions still come from the vertex id; only LEVEL is fetched, from input slot 15,
             // so the red depends on the vertex buffer bound there.
             auto target = BindTriangle(
                 (std::string(kTriangleVS) + R"(
struct V { float4 position : SV_POSITION; float level : LEVEL; };
V VS(uint id : SV_VertexID, float level : LEVEL) { V v; v.position = Corner(id); v.level = level; return v; }
float4 PS(V v) : SV_TARGET { return float4(v.level, 0, 0, 1); }
)")
                     .c_str(),
                 {{"LEVEL", 0, DXGI_FORMAT_R32_FLOAT, 15, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}});
             const float quarter[3] = {0.25f, 0.25f, 0.25f}, most[3] = {0.75f, 0.75f, 0.75f};
             auto a =
                 MakeBuffer(12, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0, quarter);
             auto b = MakeBuffer(12, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0, most);
             // IASetVertexBuffers reads one stride and one offset for each buffer, so the arrays
             // have two entries to cover the call with two buffers.
             const UINT strides[2] = {4, 4}, offsets[2] = {0, 0};
             return BindThenObserve<ID3D11Buffer>(
                 [&](UINT s, UINT n, ID3D11Buffer* const* v) {
                     context->IASetVertexBuffers(s, n, v, strides, offsets);
                 },
                 15, a.get(), b.get(), call,
                 [&] {
                     context->Draw(3, 0);
                     return RedOf(target.get());
                 });
         }},
        {"OMSetRenderTargets",
         [&](Call call) {
             // Called for its shaders, states and viewport; the target it returns is not kept,
             // since this entry binds its own two.
             BindTriangle((std::string(kTriangleVS) + R"(
float4 VS(uint id : SV_VertexID) : SV_POSITION { return Corner(id); }
float4 PS() : SV_TARGET { return float4(1, 1, 1, 1); }
)")
                              .c_str());
             auto a = MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
             auto b = MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
             auto va = TargetOf(a.get()), vb = TargetOf(b.get());
             // OMSetRenderTargets has no start slot, so BindThenObserve does not fit: the range
             // starts at 0 and only its length can overrun.
             ID3D11RenderTargetView* first[] = {va.get()};
             context->OMSetRenderTargets(1, first, nullptr);
             // Nine views: one past Direct3D's eight simultaneous targets.
             ID3D11RenderTargetView* second[9] = {vb.get()};
             context->OMSetRenderTargets(call == Call::PastTheLastSlot ? 9 : 1, second, nullptr);
             context->Draw(3, 0);
             if (Read(a.get()).At(0, 0)[0] == 255) return 1;
             return Read(b.get()).At(0, 0)[0] == 255 ? 2 : 0;
         }},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining entries run after one fails, and the name says which call it
        // was.
        EXPECT_EQ(c.run(Call::PastTheLastSlot), 1) << c.name << ": the call past the last slot";
        // A is still bound at the last slot after the first run; clearing makes the second run
        // start from empty slots, and stops one entry's bindings from reaching the next.
        context->ClearState();
        EXPECT_EQ(c.run(Call::InRange), 2) << c.name << ": the call that fits";
        context->ClearState();
    }
}

// A vertex shader that reads only system values needs no input layout, bound or not; one
// that reads an attribute draws nothing without one.
TEST_F(SlotRangeTest, SystemValuesAloneNeedNoInputLayout) {
    auto target = BindTriangle((std::string(kTriangleVS) + R"(
float4 VS(uint id : SV_VertexID, uint instance : SV_InstanceID) : SV_POSITION { return Corner(id + instance * 0); }
float4 PS() : SV_TARGET { return float4(1, 0, 0, 1); }
)")
                                   .c_str());
    // BindTriangle has just bound an input layout, so it has to be taken off again before the
    // draw.
    context->IASetInputLayout(nullptr);
    context->Draw(3, 0);
    // The shader writes a red of 1, so 2 means that the triangle was drawn.
    EXPECT_EQ(RedOf(target.get()), 2);

    // This binds a new target as well, so the red left by the first draw cannot be mistaken for
    // the result of the second.
    target = BindTriangle((std::string(kTriangleVS) + R"(
float4 VS(uint id : SV_VertexID, float level : LEVEL) : SV_POSITION { return Corner(id) * level; }
float4 PS() : SV_TARGET { return float4(1, 0, 0, 1); }
)")
                              .c_str(),
                          {{"LEVEL", 0, DXGI_FORMAT_R32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}});
    // The layout for LEVEL was created successfully and then unbound, so the draw lacks only the
    // binding, not a matching layout.
    context->IASetInputLayout(nullptr);
    context->Draw(3, 0);
    EXPECT_EQ(RedOf(target.get()), 1);  // nothing drawn: the target keeps its zeros
}

}  // namespace
}  // namespace gw::test
