// The kernel's bindings and dispatch, one thread group per pixel, and the way its output
// reaches the screen: output buffer -> per-frame staging buffer -> pixelWords -> the dynamic
// display texture, row by row.
#include <cstring>
#include <memory>
#include <new>

#include "app/render_app.h"
#include "mesh/array_sizes.h"
#include "raytrace/pixel_rows.h"

void CopyPixelRows(const UINT* words, int width, int height, void* destination, UINT rowPitch) {
    UINT* row = static_cast<UINT*>(destination);
    const UINT pitchInWords = rowPitch / sizeof(UINT);
    size_t source = 0;
    for (int y = 0; y < height; ++y) {
        std::memcpy(row, words + source, static_cast<size_t>(width) * sizeof(UINT));
        source += static_cast<size_t>(width);
        row += pitchInWords;
    }
}

void RenderApp::SelectRayKernel() { context->CSSetShader(rayKernel, nullptr, 0); }

void RenderApp::DispatchRayKernel() {
    context->CSSetConstantBuffers(0, 1, &frameConstantBuffer);
    context->CSSetShaderResources(0, 1, &rayView);
    context->CSSetUnorderedAccessViews(0, 1, &outputView, nullptr);
    context->CSSetShaderResources(1, 1, &triangleVertexView);
    context->CSSetShaderResources(2, 1, &faceView);
    // Bindings stay in place afterwards; the next frame makes them anew.
    context->Dispatch(static_cast<UINT>(width), static_cast<UINT>(height), 1);
}

void RenderApp::ReadBackToDisplay() {
    // Any failure before the texture map skips this frame's upload: the texture keeps the
    // last image and the frame still draws and presents.
    UINT imageBytes = 0;
    if (!gw::mesh::PixelArrayBytes(width, height, sizeof(UINT), &imageBytes)) return;
    std::unique_ptr<UINT[]> pixelWords(new (std::nothrow) UINT[imageBytes / sizeof(UINT)]);
    if (!pixelWords) return;

    D3D11_BUFFER_DESC stagingDesc{};
    outputBuffer->GetDesc(&stagingDesc);
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    stagingDesc.MiscFlags = 0;
    ID3D11Buffer* stagingBuffer = nullptr;
    if (FAILED(device->CreateBuffer(&stagingDesc, nullptr, &stagingBuffer))) return;

    context->CopyResource(stagingBuffer, outputBuffer);
    D3D11_MAPPED_SUBRESOURCE staged{};
    // Waits for the copy, and with it the dispatch: the frame's only wait on the GPU.
    if (FAILED(context->Map(stagingBuffer, 0, D3D11_MAP_READ, 0, &staged))) {
        stagingBuffer->Release();
        return;
    }
    std::memcpy(pixelWords.get(), staged.pData, imageBytes);
    context->Unmap(stagingBuffer, 0);
    stagingBuffer->Release();

    D3D11_MAPPED_SUBRESOURCE texture{};
    if (FAILED(context->Map(displayTexture, 0, D3D11_MAP_WRITE_DISCARD, 0, &texture))) {
        MessageBoxA(nullptr, "failed map", nullptr, MB_OK);
        return;
    }
    // The words go in unchanged: red in the lowest byte, as the texture's R8G8B8A8 texels.
    CopyPixelRows(pixelWords.get(), width, height, texture.pData, texture.RowPitch);
    context->Unmap(displayTexture, 0);
}
