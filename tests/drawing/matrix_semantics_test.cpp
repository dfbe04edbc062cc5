// A matrix with a semantic takes one location a row, the semantic's index counting on from the
// one written: the input layout feeds a float3x2 from three elements, the vertex shader hands
// it on after another output, and the pixel shader reads it, whole or one row of it, at
// locations of its own. Each pixel is checked against the rows as the CPU has them.
#include "drawing_test_support.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace gw::test {
namespace {

constexpr FLOAT kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// A triangle over the whole target; every vertex carries the same three rows.
struct MatrixVertex {
    float position[3];
    float rows[3][2];
};
constexpr float kRows[3][2] = {
    {51 / 255.0f, 102 / 255.0f}, {153 / 255.0f, 204 / 255.0f}, {255 / 255.0f, 34 / 255.0f}};

constexpr char kVertexShader[] = R"(
struct VsIn { float3 position : POSITION; float3x2 n : BLENDWEIGHT1; };
struct VsOut { float4 position : SV_POSITION; float2 other : TEXCOORD0; float3x2 n : TEXCOORD1; };
VsOut VS(VsIn v) {
    VsOut o;
    o.position = float4(v.position, 1);
    o.other = 0;
    o.n = v.n;
    return o;
}
)";

class MatrixSemantics : public DrawingTest {};

TEST_F(MatrixSemantics, AMatrixGoesFromTheInputLayoutThroughBothStagesRowByRow) {
    ComPtr<ID3D10Blob> vsCode = CompileBlob(kVertexShader, "VS", "vs_5_0", "matrix_vs.hlsl");
    ASSERT_TRUE(vsCode);
    ID3D11VertexShader* vs = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(),
                                         nullptr, &vs),
              S_OK);
    const ComPtr<ID3D11VertexShader> vertexShader = ComPtr<ID3D11VertexShader>::Adopt(vs);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"BLENDWEIGHT", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"BLENDWEIGHT", 2, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"BLENDWEIGHT", 3, DXGI_FORMAT_R32G32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* l = nullptr;
    // Each row is an element of its own: the matrix's first alone does not feed the rest.
    EXPECT_EQ(device->CreateInputLayout(elements, 2, vsCode->GetBufferPointer(),
                                        vsCode->GetBufferSize(), &l),
              E_INVALIDARG);
    ASSERT_EQ(device->CreateInputLayout(elements, 4, vsCode->GetBufferPointer(),
                                        vsCode->GetBufferSize(), &l),
              S_OK);
    const ComPtr<ID3D11InputLayout> layout = ComPtr<ID3D11InputLayout>::Adopt(l);
    std::vector<MatrixVertex> vertices(3);
    const float corners[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};  // clockwise
    for (int i = 0; i < 3; ++i) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        vertices[i].position[2] = 0.5f;
        std::memcpy(vertices[i].rows, kRows, sizeof kRows);
    }
    const ComPtr<ID3D11Buffer> buffer =
        MakeBuffer(UINT(vertices.size() * sizeof(MatrixVertex)), D3D11_USAGE_DEFAULT,
                   D3D11_BIND_VERTEX_BUFFER, 0, 0, 0, vertices.data());

    auto byte = [](float v) { return int(std::lround(v * 255.0f)); };
    struct Case {
        const char* what;
        const char* pixel;
        std::array<int, 4> centre;
    };
    for (const Case& c : {
             Case{"the whole matrix, at the pixel shader's first location",
                  "float4 PS(float4 p : SV_POSITION, float3x2 n : TEXCOORD1) : SV_TARGET "
                  "{ return float4(n[0][1], n[1][0], n[2][1], n[2][0]); }",
                  {byte(kRows[0][1]), byte(kRows[1][0]), byte(kRows[2][1]), byte(kRows[2][0])}},
             Case{"its second row alone, the others unread",
                  "float4 PS(float2 r : TEXCOORD2) : SV_TARGET { return float4(r, 0, 1); }",
                  {byte(kRows[1][0]), byte(kRows[1][1]), 0, 255}},
             Case{"its rows as vectors, the last first",
                  "float4 PS(float2 c : TEXCOORD3, float2 a : TEXCOORD1) : SV_TARGET "
                  "{ return float4(a.y, c.x, c.y, 1); }",
                  {byte(kRows[0][1]), byte(kRows[2][0]), byte(kRows[2][1]), 255}},
         }) {
        ComPtr<ID3D10Blob> psCode = CompileBlob(c.pixel, "PS", "ps_5_0", "matrix_ps.hlsl");
        ASSERT_TRUE(psCode) << c.what;
        ID3D11PixelShader* ps = nullptr;
        ASSERT_EQ(device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(),
                                            nullptr, &ps),
                  S_OK)
            << c.what;
        const ComPtr<ID3D11PixelShader> pixelShader = ComPtr<ID3D11PixelShader>::Adopt(ps);
        BindTarget(8, 8);
        context->ClearRenderTargetView(targetView.get(), kBlack);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->IASetInputLayout(layout.get());
        ID3D11Buffer* buffers[] = {buffer.get()};
        const UINT stride = sizeof(MatrixVertex), offset = 0;
        context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        context->VSSetShader(vertexShader.get(), nullptr, 0);
        context->PSSetShader(pixelShader.get(), nullptr, 0);
        context->Draw(3, 0);
        EXPECT_EQ(Read(target.get()).At(4, 4), c.centre) << c.what;
    }
}

}  // namespace
}  // namespace gw::test
