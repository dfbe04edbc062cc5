// Stages meet by semantic: a pixel shader's input is the vertex shader's output of the same
// semantic, wherever each compiler put it. One the vertex shader does not write, or writes as
// another type or with fewer components, leaves the draw undone with one line, where the
// driver would have linked it to whatever sat at its location. Outputs the pixel shader does
// not read are the vertex shader's own business: the draw is the same and nothing is said,
// with the validation layer on and a validation cache of the test's own (the layer checks
// again nothing it has checked once). A matrix is linked row by row.
#include "drawing_test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace gw::test {
namespace {

constexpr FLOAT kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// A triangle over the whole target, its colour in TEXCOORD2 after another output.
constexpr char kVertexShader[] = R"(
struct V { float4 position : SV_POSITION; float2 other : TEXCOORD0; float4 colour : TEXCOORD2; };
V VS(uint id : SV_VertexID) {
    V v;
    v.position = float4(id == 2 ? 3 : -1, id == 1 ? 3 : -1, 0.5, 1);  // clockwise
    v.other = 0;
    v.colour = float4(1, 0, 0, 1);
    return v;
}
)";

class StageLinking : public DrawingTest {
  protected:
    void SetUp() override {
        Remember("GLINTWORK_VALIDATION", &validation_);
        Remember("XDG_CACHE_HOME", &cacheHome_);
        cache_ = std::filesystem::temp_directory_path() /
                 ("glintwork-linking-cache-" + std::to_string(::getpid()));
        std::filesystem::create_directories(cache_);
        setenv("GLINTWORK_VALIDATION", "1", 1);
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        DrawingTest::SetUp();
    }
    void TearDown() override {
        DrawingTest::TearDown();
        Restore("GLINTWORK_VALIDATION", validation_);
        Restore("XDG_CACHE_HOME", cacheHome_);
        std::error_code ignored;
        std::filesystem::remove_all(cache_, ignored);
    }

    // Draws with the vertex shader above and `pixel`'s "PS": the centre texel and the lines
    // written.
    std::array<int, 4> DrawWith(const char* pixel, std::string* said) {
        ComPtr<ID3D10Blob> vsCode = CompileBlob(kVertexShader, "VS", "vs_5_0", "link_vs.hlsl");
        ComPtr<ID3D10Blob> psCode = CompileBlob(pixel, "PS", "ps_5_0", "link_ps.hlsl");
        ID3D11VertexShader* vs = nullptr;
        ID3D11PixelShader* ps = nullptr;
        EXPECT_EQ(device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(),
                                             nullptr, &vs),
                  S_OK);
        EXPECT_EQ(device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(),
                                            nullptr, &ps),
                  S_OK);
        BindTarget(8, 8);
        context->ClearRenderTargetView(targetView.get(), kBlack);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        testing::internal::CaptureStderr();
        context->Draw(3, 0);
        const Image image = Read(target.get());
        *said = testing::internal::GetCapturedStderr();
        vs->Release();
        ps->Release();
        return image.At(4, 4);
    }

  private:
    static void Remember(const char* name, std::optional<std::string>* value) {
        const char* now = std::getenv(name);
        *value = now ? std::optional<std::string>(now) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::filesystem::path cache_;
    std::optional<std::string> validation_, cacheHome_;
};

TEST_F(StageLinking, AnInputIsTheOutputOfItsSemanticOrTheDrawIsNotDone) {
    std::string said;
    EXPECT_EQ(DrawWith("float4 PS(float4 p : SV_POSITION, float4 c : TEXCOORD2) : SV_TARGET "
                       "{ return c; }",
                       &said),
              (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(said, "");
    struct Case {
        const char* what;
        const char* pixel;
        const char* input;
    };
    for (const Case& c : {
             Case{"not written", "float4 PS(float4 c : TEXCOORD1) : SV_TARGET { return c; }",
                  "TEXCOORD1"},
             Case{"another type", "float4 PS(uint4 c : TEXCOORD2) : SV_TARGET { return c; }",
                  "TEXCOORD2"},
             Case{"more components", "float4 PS(float4 c : TEXCOORD0) : SV_TARGET { return c; }",
                  "TEXCOORD0"},
         }) {
        EXPECT_EQ(DrawWith(c.pixel, &said), (std::array<int, 4>{0, 0, 0, 255})) << c.what;
        EXPECT_NE(said.find(std::string("the pixel shader reads ") + c.input +
                            ", which the vertex shader does not write as it is read"),
                  std::string::npos)
            << c.what << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
    }
}

TEST_F(StageLinking, OutputsThePixelShaderDoesNotReadDrawTheSameAndSayNothing) {
    struct Case {
        const char* what;
        const char* pixel;
        std::array<int, 4> centre;
    };
    for (const Case& c : {
             Case{"TEXCOORD0 unread",
                  "float4 PS(float4 c : TEXCOORD2) : SV_TARGET { return c; }",
                  {255, 0, 0, 255}},
             Case{"two components of four read",
                  "float4 PS(float2 c : TEXCOORD2) : SV_TARGET { return float4(c, 1, 1); }",
                  {255, 0, 255, 255}},
             Case{"only SV_POSITION links the stages",
                  "float4 PS(float4 p : SV_POSITION) : SV_TARGET "
                  "{ return float4(0, p.x > 4 && p.y > 4, 0, 1); }",
                  {0, 255, 0, 255}},
             Case{"nothing read",
                  "float4 PS() : SV_TARGET { return float4(0, 0, 1, 1); }",
                  {0, 0, 255, 255}},
         }) {
        std::string said;
        EXPECT_EQ(DrawWith(c.pixel, &said), c.centre) << c.what;
        EXPECT_EQ(said, "") << c.what;
    }
}

// A triangle over the whole target; every vertex carries the same three rows.
struct MatrixVertex {
    float position[3];
    float rows[3][2];
};
constexpr float kRows[3][2] = {
    {51 / 255.0f, 102 / 255.0f}, {153 / 255.0f, 204 / 255.0f}, {255 / 255.0f, 34 / 255.0f}};

constexpr char kMatrixVertexShader[] = R"(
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

// A matrix takes one location a row, its semantic's index counting on from the one written:
// an input layout feeds a float3x2 from three elements, the vertex shader hands it on after
// another output, and the pixel shader reads it, whole or in part, at locations of its own.
TEST_F(StageLinking, AMatrixGoesFromTheInputLayoutThroughBothStagesRowByRow) {
    ComPtr<ID3D10Blob> vsCode = CompileBlob(kMatrixVertexShader, "VS", "vs_5_0", "matrix_vs.hlsl");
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
             Case{"the first component of its last row",
                  "float4 PS(float x : TEXCOORD3) : SV_TARGET { return float4(0, x, 0, 1); }",
                  {0, byte(kRows[2][0]), 0, 255}},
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
        testing::internal::CaptureStderr();
        context->Draw(3, 0);
        const Image image = Read(target.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(image.At(4, 4), c.centre) << c.what;
    }
}

}  // namespace
}  // namespace gw::test
