// Runs the ray kernel through the Direct3D stand-in: the same buffer kinds, views and slots as
// the program's frame (b0, t0, t1, t2, u0), then a staging copy mapped for reading.
#include "tests/render/gpu_kernel.h"

#include <cstring>

#include <d3dx11.h>

namespace gw::render {
namespace {

// Takes the pointer by reference and clears it, so a second call on the same variable does nothing
// and pointers that were never filled can be passed too.
template <typename T>
void SafeRelease(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// A structured buffer of `count` elements with a view for reading.
bool MakeStructured(ID3D11Device* device, const void* data, UINT stride, UINT count,
                    ID3D11Buffer** buffer, ID3D11ShaderResourceView** view) {
    // Sizes are in bytes here but in elements in the view below: 142 x 131 rays of 12 bytes make
    // 18602 elements and 223224 bytes.
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = stride * count;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = stride;
    D3D11_SUBRESOURCE_DATA init{};
    // The data is copied during CreateBuffer, so the caller's memory need not outlive this call.
    init.pSysMem = data;
    // If the view fails after this succeeds, *buffer stays set and the caller still has to release
    // it.
    if (FAILED(device->CreateBuffer(&desc, &init, buffer))) return false;
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    // A structured buffer's view has no format of its own; the element layout comes from the
    // buffer's stride.
    viewDesc.Format = DXGI_FORMAT_UNKNOWN;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    viewDesc.BufferEx.FirstElement = 0;
    viewDesc.BufferEx.NumElements = count;
    return SUCCEEDED(device->CreateShaderResourceView(*buffer, &viewDesc, view));
}

}  // namespace

GpuKernel::~GpuKernel() {
    SafeRelease(kernel_);
    SafeRelease(context_);
    SafeRelease(device_);
}

// Creates the device, compiles the kernel with `defines` and keeps the shader for Run. After a
// false return, whatever was already created stays in the members for the destructor to release.
bool GpuKernel::Init(const std::string& kernelPath, std::string* error,
                     const std::vector<std::pair<std::string, std::string>>& defines) {
    // The only level offered, so device creation fails rather than settle for a lower one that
    // could not run cs_5_0.
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                 D3D11_SDK_VERSION, &device_, nullptr, &context_))) {
        *error = "no device";
        return false;
    }
    const std::wstring widePath(kernelPath.begin(), kernelPath.end());
    std::vector<D3D10_SHADER_MACRO> macros;
    // The macros point into the strings of `defines`; binding by reference keeps those pointers
    // valid through the compile, where copies would die with each iteration.
    for (const auto& [name, value] : defines) macros.push_back({name.c_str(), value.c_str()});
    // The compiler reads the list up to this null pair.
    macros.push_back({nullptr, nullptr});
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT compiled =
        D3DX11CompileFromFileW(widePath.c_str(), macros.data(), nullptr, "CS", "cs_5_0", 0, 0,
                               nullptr, &code, &errors, nullptr);
    // A compile that succeeds can also bring warnings, so *error may hold text even when Init
    // returns true.
    if (errors != nullptr) {
        // The text is zero-terminated.
        *error = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (FAILED(compiled)) {
        SafeRelease(code);
        // Keeps the compiler's own text when there is any.
        if (error->empty()) *error = "compile failed";
        return false;
    }
    const HRESULT created = device_->CreateComputeShader(code->GetBufferPointer(),
                                                         code->GetBufferSize(), nullptr, &kernel_);
    code->Release();
    if (FAILED(created)) *error = "CreateComputeShader failed";
    return SUCCEEDED(created);
}

// Needs a successful Init. Creates all buffers afresh, so one kernel can serve models and image
// sizes in turn, and returns an empty vector if any step fails.
std::vector<uint32_t> GpuKernel::Run(const KernelInputs& in, int width, int height) {
    const UINT pixels = UINT(width) * UINT(height);
    std::vector<uint32_t> words;
    // All start null so that the releases at the end work wherever the chain of `ok` stops.
    ID3D11Buffer *rays = nullptr, *positions = nullptr, *faces = nullptr, *output = nullptr,
                 *constants = nullptr, *staging = nullptr;
    ID3D11ShaderResourceView *rayView = nullptr, *positionView = nullptr, *faceView = nullptr;
    ID3D11UnorderedAccessView* outputView = nullptr;

    // The strides are the sizes asserted for Vec3 (12) and GemFace (28); a change to either struct
    // must be carried over here.
    bool ok =
        MakeStructured(device_, in.rayDirections, 12, pixels, &rays, &rayView) &&
        MakeStructured(device_, in.positions, 12, in.positionCount, &positions, &positionView) &&
        MakeStructured(device_, in.faces, 28, in.faceCount, &faces, &faceView);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = 4 * pixels;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = 4;
    ok = ok && SUCCEEDED(device_->CreateBuffer(&desc, nullptr, &output));
    D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
    uavDesc.Format = DXGI_FORMAT_UNKNOWN;
    uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    uavDesc.Buffer.NumElements = pixels;
    ok = ok && SUCCEEDED(device_->CreateUnorderedAccessView(output, &uavDesc, &outputView));

    D3D11_BUFFER_DESC cbDesc{};
    // Direct3D wants constant buffer sizes in multiples of 16 bytes, so FrameConstants must keep
    // to that.
    cbDesc.ByteWidth = sizeof(FrameConstants);
    cbDesc.Usage = D3D11_USAGE_DYNAMIC;
    cbDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    cbDesc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ok = ok && SUCCEEDED(device_->CreateBuffer(&cbDesc, nullptr, &constants));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (ok && SUCCEEDED(context_->Map(constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
        std::memcpy(mapped.pData, in.constants, sizeof(FrameConstants));
        context_->Unmap(constants, 0);
    } else {
        // Reached when the map fails and also when an earlier step did.
        ok = false;
    }

    if (ok) {
        context_->CSSetShader(kernel_, nullptr, 0);
        context_->CSSetConstantBuffers(0, 1, &constants);
        context_->CSSetShaderResources(0, 1, &rayView);
        context_->CSSetUnorderedAccessViews(0, 1, &outputView, nullptr);
        context_->CSSetShaderResources(1, 1, &positionView);
        context_->CSSetShaderResources(2, 1, &faceView);
        // These count thread groups, not threads: one group for each pixel of the image.
        context_->Dispatch(UINT(width), UINT(height), 1);

        // The output buffer has default usage and cannot be mapped for reading. The copy keeps its
        // byte size, as CopyResource requires, and drops the bind flags, which staging buffers may
        // not have.
        D3D11_BUFFER_DESC stagingDesc = desc;
        stagingDesc.Usage = D3D11_USAGE_STAGING;
        stagingDesc.BindFlags = 0;
        stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        stagingDesc.MiscFlags = 0;
        if (SUCCEEDED(device_->CreateBuffer(&stagingDesc, nullptr, &staging))) {
            context_->CopyResource(staging, output);
            // Waits until the GPU has finished the dispatch and the copy.
            if (SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
                words.resize(pixels);
                std::memcpy(words.data(), mapped.pData, 4 * size_t(pixels));
                context_->Unmap(staging, 0);
            }
        }
        // Leave nothing of this run bound for the next one.
        ID3D11ShaderResourceView* noViews[3] = {};
        ID3D11UnorderedAccessView* noOutput = nullptr;
        ID3D11Buffer* noBuffer = nullptr;
        // Clears t0 to t2 in one call; while bound, the context would hold its own references past
        // the releases below.
        context_->CSSetShaderResources(0, 3, noViews);
        context_->CSSetUnorderedAccessViews(0, 1, &noOutput, nullptr);
        context_->CSSetConstantBuffers(0, 1, &noBuffer);
    }
    SafeRelease(staging);
    SafeRelease(outputView);
    SafeRelease(faceView);
    SafeRelease(positionView);
    SafeRelease(rayView);
    SafeRelease(constants);
    SafeRelease(output);
    SafeRelease(faces);
    SafeRelease(positions);
    SafeRelease(rays);
    return words;
}

}  // namespace gw::render
