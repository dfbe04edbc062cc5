// Texture files: an image file in any format stb_image reads (PNG, JPEG, BMP, TGA and the
// others it knows) decoded into an RGBA8 texture of one level, handed back as a shader-resource
// view. Only the public device calls are used, so the texture is an ordinary one of the device.
#include <d3dx11.h>

#include <stb_image.h>

#include <cstdio>
#include <memory>

namespace {

// Direct3D 11's largest 2D texture.
constexpr int kMaxTextureSide = 16384;

struct StbiFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

bool FileExists(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

HRESULT Report(HRESULT hr, HRESULT* pHResult) {
    if (pHResult) *pHResult = hr;
    return hr;
}

}  // namespace

HRESULT WINAPI D3DX11CreateShaderResourceViewFromFileA(
    ID3D11Device* pDevice, LPCSTR pSrcFile, D3DX11_IMAGE_LOAD_INFO* /*pLoadInfo*/,
    ID3DX11ThreadPump* /*pPump*/, ID3D11ShaderResourceView** ppShaderResourceView,
    HRESULT* pHResult) {
    if (ppShaderResourceView) *ppShaderResourceView = nullptr;
    if (!pDevice || !pSrcFile || !ppShaderResourceView) return Report(E_INVALIDARG, pHResult);

    int width = 0, height = 0, channels = 0;
    // The header first: a side the device cannot hold fails before any pixel is decoded, so a
    // small broken file that claims a vast image costs nothing.
    if (stbi_info(pSrcFile, &width, &height, &channels) &&
        (width > kMaxTextureSide || height > kMaxTextureSide)) {
        return Report(D3DX11_ERR_INVALID_DATA, pHResult);
    }
    std::unique_ptr<stbi_uc, StbiFree> pixels(stbi_load(pSrcFile, &width, &height, &channels, 4));
    if (!pixels) {
        return Report(FileExists(pSrcFile) ? D3DX11_ERR_INVALID_DATA : D3D11_ERROR_FILE_NOT_FOUND,
                      pHResult);
    }
    if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide) {
        return Report(D3DX11_ERR_INVALID_DATA, pHResult);
    }

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA initial{};
    initial.pSysMem = pixels.get();
    initial.SysMemPitch = desc.Width * 4;
    initial.SysMemSlicePitch = initial.SysMemPitch * desc.Height;

    ID3D11Texture2D* texture = nullptr;
    HRESULT hr = pDevice->CreateTexture2D(&desc, &initial, &texture);
    if (FAILED(hr)) return Report(hr, pHResult);
    // The view holds its own reference to the texture.
    hr = pDevice->CreateShaderResourceView(texture, nullptr, ppShaderResourceView);
    texture->Release();
    if (FAILED(hr)) {
        *ppShaderResourceView = nullptr;
        return Report(hr, pHResult);
    }
    return Report(S_OK, pHResult);
}
