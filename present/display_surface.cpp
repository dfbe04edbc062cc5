// The display texture that receives each frame's image, the full-screen quad that draws it
// over the 300 by 300 viewport, and the end of every frame: clear, draw, title, present.
#include <d3dx11.h>

#include "app/render_app.h"
#include "app/start_up_step.h"
#include "app/compile_error_box.h"
#include "present/frame_rate_title.h"
#include "present/quad_vertex.h"

namespace {

// Prepares the path from a CPU-written image to the screen: a dynamic texture of client size, and
// the sampler, vertex buffer, layout and shaders of the quad that shows it. CreateDisplaySurface
// makes these once, after the device exists and width and height are set. In a frame,
// ReadBackToDisplay fills the texture, then DrawDisplayAndPresent draws it and presents. The draw
// sets its own buffers, sampler and texture view but no shaders, so BindQuadShaders must have run
// before it.
constexpr const char* kQuadShaderFile = "SimpleTex.hlsl";
constexpr const wchar_t* kQuadShaderFileW = L"SimpleTex.hlsl";
// Debug information, no optimisation.
constexpr UINT kQuadCompileFlags = D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION;

constexpr const char* kStage = "display surface";

// Compiles one entry of SimpleTex.hlsl. On failure shows the compiler's text and returns
// null; warning text of a successful compile is dropped unread.
ID3D10Blob* CompileQuadShader(const char* entry, const char* profile) {
    return CompileShowingErrors(kQuadShaderFileW, kQuadShaderFile, entry, profile,
                                kQuadCompileFlags);
}

}  // namespace

HRESULT RenderApp::CreateDisplaySurface() {
    D3D11_TEXTURE2D_DESC textureDesc{};
    // A negative side would turn into a huge unsigned value here (-1 becomes 4294967295), but the
    // sign tests below stop before CreateTexture2D sees it.
    textureDesc.Width = static_cast<UINT>(width);
    textureDesc.Height = static_cast<UINT>(height);
    textureDesc.MipLevels = 1;
    textureDesc.ArraySize = 1;
    textureDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    textureDesc.SampleDesc.Count = 1;
    textureDesc.SampleDesc.Quality = 0;
    // ReadBackToDisplay maps this texture with WRITE_DISCARD, which requires dynamic usage and CPU
    // write access. Dynamic textures in turn allow only one mip level and one array slice.
    textureDesc.Usage = D3D11_USAGE_DYNAMIC;
    textureDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    textureDesc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    // A zero-sized client area ends here too: the texture cannot be made.
    if (width <= 0 || height <= 0 ||
        FAILED(device->CreateTexture2D(&textureDesc, nullptr, &displayTexture))) {
        MessageBoxA(nullptr, "tex failed", nullptr, MB_OK);
        ReleaseAll();
        return E_FAIL;
    }
    if (FAILED(device->CreateShaderResourceView(displayTexture, nullptr, &displayView))) {
        return StartUpStepFailed(kStage, "display texture view (CreateShaderResourceView)");
    }

    D3D11_SAMPLER_DESC samplerDesc{};
    // The texture has the client size but is drawn into 300 by 300 pixels, so it is usually
    // rescaled. An 800 pixel wide image is stepped through at about 2.67 texels per target pixel.
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    samplerDesc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    samplerDesc.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
    samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    samplerDesc.MipLODBias = 0.0f;
    samplerDesc.MaxAnisotropy = 0;
    samplerDesc.MinLOD = 0.0f;
    // Keeps sampling on level 0, the only level the texture has.
    samplerDesc.MaxLOD = 0.0f;
    if (FAILED(device->CreateSamplerState(&samplerDesc, &quadSampler))) {
        return StartUpStepFailed(kStage, "quad sampler (CreateSamplerState)");
    }

    D3D11_BUFFER_DESC quadDesc{};
    quadDesc.ByteWidth = sizeof(kQuadVertices);
    quadDesc.Usage = D3D11_USAGE_DEFAULT;
    quadDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA quadData{};
    quadData.pSysMem = kQuadVertices;
    if (FAILED(device->CreateBuffer(&quadDesc, &quadData, &quadVertexBuffer))) {
        return StartUpStepFailed(kStage, "quad vertex buffer (CreateBuffer)");
    }

    ID3D10Blob* vertexCode = CompileQuadShader("VS", "vs_5_0");
    if (vertexCode == nullptr) return E_FAIL;
    if (FAILED(device->CreateVertexShader(vertexCode->GetBufferPointer(),
                                          vertexCode->GetBufferSize(), nullptr,
                                          &quadVertexShader))) {
        vertexCode->Release();
        // The text says that creating the vertex shader failed.
        MessageBoxW(nullptr, L"バーテックスシェーダー作成失敗", nullptr, MB_OK);
        return E_FAIL;
    }
    // Must follow QuadVertex: three floats of position fill bytes 0 to 11, so the texture
    // coordinate starts at byte 12 and ends at 20, the stride used in the draw.
    const D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The layout is checked against the input signature in the compiled vertex shader, so the blob
    // must live until this call has returned.
    const HRESULT layoutResult = device->CreateInputLayout(
        layout, 2, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), &quadLayout);
    vertexCode->Release();
    if (FAILED(layoutResult))
        return StartUpStepFailed(kStage, "quad input layout (CreateInputLayout)");

    ID3D10Blob* pixelCode = CompileQuadShader("PS", "ps_5_0");
    if (pixelCode == nullptr) return E_FAIL;
    const HRESULT pixelResult = device->CreatePixelShader(
        pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr, &quadPixelShader);
    pixelCode->Release();
    if (FAILED(pixelResult)) {
        // The text says that creating the pixel shader failed.
        MessageBoxW(nullptr, L"ピクセルシェーダー作成失敗", nullptr, MB_OK);
        return E_FAIL;
    }
    return S_OK;
}

void RenderApp::BindQuadShaders() {
    context->VSSetShader(quadVertexShader, nullptr, 0);
    context->PSSetShader(quadPixelShader, nullptr, 0);
}

void RenderApp::DrawDisplayAndPresent() {
    // Opaque blue; the quad covers it completely.
    const FLOAT clearColour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    context->ClearRenderTargetView(renderTargetView, clearColour);
    // The depth must be reset each frame: under the default less-than test, a quad at the same
    // depth as the previous one would be rejected.
    context->ClearDepthStencilView(depthStencilView, D3D11_CLEAR_DEPTH, 1.0f, 0);

    const UINT stride = sizeof(QuadVertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &quadVertexBuffer, &stride, &offset);
    context->IASetInputLayout(quadLayout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->PSSetSamplers(0, 1, &quadSampler);
    context->PSSetShaderResources(0, 1, &displayView);
    // Four strip vertices give two triangles, corners 0, 1, 2 and 1, 2, 3, which share the
    // diagonal from top left to bottom right.
    context->Draw(4, 0);

    // Counts each call, including frames whose image upload was skipped and which show the
    // previous image again.
    UpdateFrameRateTitle(mainWindow);

    // No wait for the vertical blank; a failed present is ignored.
    swapChain->Present(0, 0);
}
