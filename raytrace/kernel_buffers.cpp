// The kernel stage of start-up: the ray kernel from ComputeRay.hlsl, the primary-ray buffer
// with its view, the output buffer with its unordered-access view, and the 416-byte frame
// constant buffer. Everything keeps the start-up client size for the life of the process.
#include <memory>
#include <new>

#include <d3dx11.h>

#include "app/render_app.h"
#include "app/start_up_step.h"
#include "mesh/array_sizes.h"
#include "app/compile_error_box.h"
#include "raytrace/frame_constants.h"
#include "raytrace/primary_rays.h"
#include "raytrace/structured_buffer.h"

namespace {

// Makes what the ray kernel needs in every frame: the shader, one precomputed ray per pixel, one
// output word per pixel and the constant buffer. The rays are computed once on the CPU and
// uploaded; after that, UpdateFrameConstants rewrites only the constants, DispatchRayKernel binds
// the views, and ReadBackToDisplay copies the output back. Both arrays are sized from width and
// height, which must be set beforehand and must not change later, since the dispatch and the
// read-back use them again.
constexpr const char* kKernelFile = "ComputeRay.hlsl";
constexpr const wchar_t* kKernelFileW = L"ComputeRay.hlsl";

constexpr const char* kStage = "ray kernel buffers";

}  // namespace

HRESULT RenderApp::CreateRayKernelBuffers() {
    // Default optimisation, no debug information; warnings are dropped unread.
    ID3D10Blob* code = CompileShowingErrors(kKernelFileW, kKernelFile, "CS", "cs_5_0", 0);
    if (code == nullptr) return E_FAIL;
    const HRESULT kernelResult = device->CreateComputeShader(
        code->GetBufferPointer(), code->GetBufferSize(), nullptr, &rayKernel);
    code->Release();
    if (FAILED(kernelResult)) return StartUpStepFailed(kStage, "ray kernel (CreateComputeShader)");

    // Rays take 12 bytes a pixel and output words 4, so the rays reach the 32-bit limit first,
    // above 357,913,941 pixels. At 800 by 600 the sizes are 5,760,000 and 1,920,000 bytes.
    UINT rayBytes = 0;
    UINT outputBytes = 0;
    if (!gw::mesh::PixelArrayBytes(width, height, sizeof(D3DXVECTOR3), &rayBytes) ||
        !gw::mesh::PixelArrayBytes(width, height, sizeof(UINT), &outputBytes)) {
        return StartUpStepFailed(kStage, "primary-ray array (size does not fit in 32 bits)");
    }
    // Dividing the checked byte size gives the pixel count without a second multiplication that
    // could overflow.
    const UINT pixelCount = outputBytes / sizeof(UINT);
    {
        // This CPU array is freed at the end of the block; the kernel reads the rays through
        // rayView.
        std::unique_ptr<D3DXVECTOR3[]> rays(new (std::nothrow) D3DXVECTOR3[pixelCount]);
        if (!rays) return StartUpStepFailed(kStage, "primary-ray array (allocation)");
        FillPrimaryRays(rays.get(), width, height, rayOrigin);

        if (FAILED(CreateStructuredBuffer(device, rays.get(), pixelCount, sizeof(D3DXVECTOR3),
                                          &rayBuffer, &rayView))) {
            // A non-null rayBuffer means that the buffer was made and its view failed.
            return StartUpStepFailed(kStage, rayBuffer ? "ray view (CreateShaderResourceView)"
                                                       : "ray buffer (CreateBuffer)");
        }
    }

    D3D11_BUFFER_DESC outputDesc{};
    // ReadBackToDisplay copies this description for its staging buffer and reads the same number
    // of bytes, so the two sizes must stay equal.
    outputDesc.ByteWidth = outputBytes;
    outputDesc.Usage = D3D11_USAGE_DEFAULT;
    outputDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    outputDesc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    outputDesc.StructureByteStride = sizeof(UINT);
    if (FAILED(device->CreateBuffer(&outputDesc, nullptr, &outputBuffer))) {
        return StartUpStepFailed(kStage, "output buffer (CreateBuffer)");
    }

    D3D11_UNORDERED_ACCESS_VIEW_DESC outputViewDesc{};
    // Views of structured buffers must have an unknown format; the element size comes from the
    // buffer's stride.
    outputViewDesc.Format = DXGI_FORMAT_UNKNOWN;
    outputViewDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    outputViewDesc.Buffer.FirstElement = 0;
    outputViewDesc.Buffer.NumElements = pixelCount;
    outputViewDesc.Buffer.Flags = 0;
    if (FAILED(device->CreateUnorderedAccessView(outputBuffer, &outputViewDesc, &outputView))) {
        return StartUpStepFailed(kStage, "output view (CreateUnorderedAccessView)");
    }

    D3D11_BUFFER_DESC constantDesc{};
    // Constant buffer sizes must be multiples of 16 bytes; 416 is 26 times 16.
    constantDesc.ByteWidth = sizeof(FrameConstants);
    constantDesc.Usage = D3D11_USAGE_DYNAMIC;
    constantDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    constantDesc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateBuffer(&constantDesc, nullptr, &frameConstantBuffer))) {
        return StartUpStepFailed(kStage, "frame constant buffer (CreateBuffer)");
    }
    return S_OK;
}
