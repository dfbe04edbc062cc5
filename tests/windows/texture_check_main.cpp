// glintwork-texture-check: loads image files with the Windows build's
// D3DX11CreateShaderResourceViewFromFileA on the system's Direct3D 11 device, and prints one
// line per file: its name, the status, whether a view came back, and for a loaded file the
// texture's size, format and texels (RGBA bytes in hex, top row first), read back through a
// staging copy. Run under Wine by the Wine tests.
//   glintwork-texture-check FILE...
#include <windows.h>

#include <d3d11.h>
#include <d3dx11.h>

#include <cstdio>

namespace {

// The texels of a loaded texture, or nothing if they cannot be read back.
void PrintTexels(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    std::printf(" size=%ux%u format=%u texels=", desc.Width, desc.Height,
                static_cast<unsigned>(desc.Format));
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &staging))) return;
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        for (UINT y = 0; y < desc.Height; ++y) {
            const unsigned char* row = static_cast<const unsigned char*>(mapped.pData) +
                                       static_cast<size_t>(y) * mapped.RowPitch;
            for (UINT i = 0; i < desc.Width * 4; ++i) std::printf("%02x", row[i]);
        }
        context->Unmap(staging, 0);
    }
    staging->Release();
}

}  // namespace

int main(int argc, char** argv) {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                 D3D11_SDK_VERSION, &device, nullptr, &context))) {
        std::fprintf(stderr, "glintwork-texture-check: no Direct3D 11 device\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        // Set beforehand, so that a failure that leaves it alone shows.
        ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(&device);
        HRESULT reported = S_OK;
        const HRESULT hr = D3DX11CreateShaderResourceViewFromFileA(device, argv[i], nullptr,
                                                                   nullptr, &view, &reported);
        std::printf("%s status=0x%08lx reported=0x%08lx view=%s", argv[i],
                    static_cast<unsigned long>(hr), static_cast<unsigned long>(reported),
                    view == nullptr ? "null" : "set");
        if (SUCCEEDED(hr) && view != nullptr) {
            ID3D11Resource* resource = nullptr;
            view->GetResource(&resource);
            ID3D11Texture2D* texture = nullptr;
            if (SUCCEEDED(resource->QueryInterface(__uuidof(ID3D11Texture2D),
                                                   reinterpret_cast<void**>(&texture)))) {
                PrintTexels(device, context, texture);
                texture->Release();
            }
            resource->Release();
            view->Release();
        }
        std::printf("\n");
    }
    context->Release();
    device->Release();
    return 0;
}
