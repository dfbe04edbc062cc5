// Draw state on the real driver: indexed triangle lists with 16- and 32-bit indices, the
// default depth test (less, writes on) against a D32 depth buffer, vertex outputs reaching
// pixel inputs by semantic when the two stages declare them in different orders, a vertex
// constant buffer, and the rasterizer state deciding which windings are drawn.
#include "drawing_test_support.h"

namespace gw::test {
namespace {

constexpr FLOAT kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// The pixel stage declares COLOR before TEXCOORD, the vertex stage the other way round, so
// the two get different locations from the compiler; the output is only right when they are
// matched by semantic. The constant buffer moves every vertex down by one unit.
const char kColouredShaders[] = R"(
cbuffer Placement : register(b0) { float4 offset; };
struct VIn { float3 position : POSITION; float4 color : COLOR; };
struct VOut { float4 position : SV_POSITION; float2 weight : TEXCOORD0; float4 color : COLOR0; };
VOut VS(VIn v) {
    VOut o;
    o.position = float4(v.position + offset.xyz, 1.0);
    o.weight = float2(1.0, 0.5);
    o.color = v.color;
    return o;
}
struct PIn { float4 position : SV_POSITION; float4 color : COLOR0; float2 weight : TEXCOORD0; };
float4 PS(PIn p) : SV_TARGET { return float4(p.color.rgb * p.weight.x, p.weight.y); }
)";

struct ColouredVertex {
    float position[3];
    float color[4];
};

const D3D11_INPUT_ELEMENT_DESC kColouredLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT,
     D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// A rectangle from x0 to x1 over y in [0, 2] (the constant buffer moves it to [-1, 1]).
void AddRect(std::vector<ColouredVertex>& v, float x0, float x1, float z, float r, float g) {
    for (float y : {0.0f, 2.0f}) {
        for (float x : {x0, x1}) v.push_back({{x, y, z}, {r, g, 0.0f, 1.0f}});
    }
}

class PipelineState : public DrawingTest {
  protected:
    void SetUp() override {
        DrawingTest::SetUp();
        Prepare();
    }
    // From a cleared context: target, shaders, layout and constants bound, target black.
    void Prepare() {
        context->ClearState();
        shaders = Compile(kColouredShaders, "coloured.hlsl");
        ASSERT_TRUE(shaders.vs && shaders.ps);
        ID3D11InputLayout* l = nullptr;
        ASSERT_EQ(device->CreateInputLayout(kColouredLayout, 2, shaders.vsCode->GetBufferPointer(),
                                            shaders.vsCode->GetBufferSize(), &l),
                  S_OK);
        layout = ComPtr<ID3D11InputLayout>::Adopt(l);
        const float offset[4] = {0.0f, -1.0f, 0.0f, 0.0f};
        constants =
            MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0, offset);
        BindTarget();
        context->IASetInputLayout(layout.get());
        context->VSSetShader(shaders.vs.get(), nullptr, 0);
        context->PSSetShader(shaders.ps.get(), nullptr, 0);
        ID3D11Buffer* cbs[] = {constants.get()};
        context->VSSetConstantBuffers(0, 1, cbs);
        context->ClearRenderTargetView(targetView.get(), kBlack);
    }
    void BindVertices(const std::vector<ColouredVertex>& vertices) {
        vertexBuffer =
            MakeBuffer(UINT(vertices.size() * sizeof(ColouredVertex)), D3D11_USAGE_DEFAULT,
                       D3D11_BIND_VERTEX_BUFFER, 0, 0, 0, vertices.data());
        ID3D11Buffer* buffers[] = {vertexBuffer.get()};
        const UINT stride = sizeof(ColouredVertex), offset = 0;
        context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    }

    Shaders shaders;
    ComPtr<ID3D11InputLayout> layout;
    ComPtr<ID3D11Buffer> constants, vertexBuffer, indexBuffer;
};

TEST_F(PipelineState, NearerTrianglesWinWhateverTheDrawOrderAndIndexWidth) {
    // Red spans the left two thirds at depth 0.25, green the right two thirds at depth 0.75.
    std::vector<ColouredVertex> vertices;
    AddRect(vertices, -1.0f, 1.0f / 3, 0.25f, 1.0f, 0.0f);
    AddRect(vertices, -1.0f / 3, 1.0f, 0.75f, 0.0f, 1.0f);
    const uint32_t red[] = {0, 1, 2, 2, 1, 3}, green[] = {4, 5, 6, 6, 5, 7};
    struct Case {
        bool greenFirst;
        DXGI_FORMAT indexFormat;
    } cases[] = {
        {false, DXGI_FORMAT_R32_UINT}, {true, DXGI_FORMAT_R32_UINT}, {true, DXGI_FORMAT_R16_UINT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.greenFirst ? "green first" : "red first") << ", "
                     << (c.indexFormat == DXGI_FORMAT_R16_UINT ? 16 : 32) << "-bit indices");
        Prepare();
        BindVertices(vertices);
        context->RSSetState(NoCullState().get());
        std::vector<uint8_t> indexBytes;
        for (const uint32_t* list : {c.greenFirst ? green : red, c.greenFirst ? red : green}) {
            for (int i = 0; i < 6; ++i) {
                if (c.indexFormat == DXGI_FORMAT_R16_UINT) {
                    const uint16_t v = uint16_t(list[i]);
                    indexBytes.insert(indexBytes.end(), {uint8_t(v), uint8_t(v >> 8)});
                } else {
                    const uint8_t* b = reinterpret_cast<const uint8_t*>(&list[i]);
                    indexBytes.insert(indexBytes.end(), b, b + 4);
                }
            }
        }
        indexBuffer = MakeBuffer(UINT(indexBytes.size()), D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_INDEX_BUFFER, 0, 0, 0, indexBytes.data());
        context->IASetIndexBuffer(indexBuffer.get(), c.indexFormat, 0);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

        auto depth = MakeTexture(300, 300, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0,
                                 nullptr, DXGI_FORMAT_D32_FLOAT);
        ID3D11DepthStencilView* dsv = nullptr;
        ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, &dsv), S_OK);
        auto depthView = ComPtr<ID3D11DepthStencilView>::Adopt(dsv);
        ID3D11RenderTargetView* rtvs[] = {targetView.get()};
        context->OMSetRenderTargets(1, rtvs, depthView.get());
        context->ClearDepthStencilView(depthView.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
        context->DrawIndexed(6, 0, 0);
        context->DrawIndexed(6, 6, 0);

        const Image image = Read(target.get());
        // Alpha 128 and full red/green show the stages met by semantic; the bottom rows being
        // drawn show the constant buffer moved the rectangles down.
        const std::array<int, 4> redPixel{255, 0, 0, 128}, greenPixel{0, 255, 0, 128};
        for (uint32_t y : {2u, 150u, 297u}) {
            EXPECT_EQ(image.At(20, y), redPixel) << "y " << y;
            EXPECT_EQ(image.At(150, y), redPixel) << "overlap, y " << y;
            EXPECT_EQ(image.At(280, y), greenPixel) << "y " << y;
        }
    }
}

TEST_F(PipelineState, RasterizerStateDecidesWhichWindingsAreDrawn) {
    // On screen, the first triangle runs clockwise (Direct3D's front face) and the second
    // counter-clockwise.
    std::vector<ColouredVertex> vertices = {
        {{-1.0f, 2.0f, 0.5f}, {1, 0, 0, 1}}, {{0.0f, 2.0f, 0.5f}, {1, 0, 0, 1}},
        {{-1.0f, 0.0f, 0.5f}, {1, 0, 0, 1}},  // left half, clockwise
        {{0.0f, 2.0f, 0.5f}, {0, 1, 0, 1}},  {{0.0f, 0.0f, 0.5f}, {0, 1, 0, 1}},
        {{1.0f, 2.0f, 0.5f}, {0, 1, 0, 1}},  // right half, counter-clockwise
    };
    struct Case {
        const char* name;
        D3D11_CULL_MODE cull;  // 0: no state set, Direct3D's default (cull back faces)
        bool clockwiseDrawn, counterClockwiseDrawn;
    } cases[] = {
        {"default state", D3D11_CULL_MODE(0), true, false},
        {"no culling", D3D11_CULL_NONE, true, true},
        {"front culled", D3D11_CULL_FRONT, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        BindVertices(vertices);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ComPtr<ID3D11RasterizerState> state;
        if (c.cull != 0) {
            D3D11_RASTERIZER_DESC desc{};
            desc.FillMode = D3D11_FILL_SOLID;
            desc.CullMode = c.cull;
            ID3D11RasterizerState* s = nullptr;
            ASSERT_EQ(device->CreateRasterizerState(&desc, &s), S_OK);
            state = ComPtr<ID3D11RasterizerState>::Adopt(s);
        }
        context->RSSetState(state.get());
        context->Draw(6, 0);
        const Image image = Read(target.get());
        // Inside each triangle, near its right-angle corner.
        EXPECT_EQ(image.At(20, 20)[0], c.clockwiseDrawn ? 255 : 0);
        EXPECT_EQ(image.At(160, 20)[1], c.counterClockwiseDrawn ? 255 : 0);
    }
}

}  // namespace
}  // namespace gw::test
