// Texture files: PNG, JPEG, BMP and TGA files written to disk load into RGBA8 textures with
// the file's texels (alpha 255 where the file has none); a missing file, garbage bytes, an
// empty file, a truncated PNG and a header claiming more than the device's largest texture all
// fail and hand back no view.
#include "drawing_test_support.h"

#include <d3dx11.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace gw::test {
namespace {

// 16 x 8 texels: a red and a blue block of 8 x 8 (whole blocks, so that JPEG keeps them),
// the blue one half transparent where the format has alpha.
constexpr int kW = 16, kH = 8;
std::vector<uint8_t> Blocks(int channels) {
    std::vector<uint8_t> out;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool left = x < 8;
            out.insert(out.end(), {uint8_t(left ? 230 : 20), uint8_t(left ? 40 : 60),
                                   uint8_t(left ? 10 : 240)});
            if (channels == 4) out.push_back(left ? 255 : 128);
        }
    }
    return out;
}

class TextureFile : public DrawingTest {
  protected:
    ComPtr<ID3D11ShaderResourceView> Load(const char* name, HRESULT* result) {
        ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(this);
        HRESULT reported = S_OK;
        *result = D3DX11CreateShaderResourceViewFromFileA(device.get(), name, nullptr, nullptr,
                                                          &view, &reported);
        EXPECT_EQ(reported, *result);
        return ComPtr<ID3D11ShaderResourceView>::Adopt(view);
    }
};

TEST_F(TextureFile, EachFormatLoadsItsTexelsIntoAnRgba8Texture) {
    struct Case {
        const char* name;
        int channels;
        int tolerance;  // JPEG is lossy
    } cases[] = {
        {"blocks.png", 4, 0}, {"blocks.tga", 4, 0}, {"blocks.bmp", 3, 0}, {"blocks.jpg", 3, 6}};
    ASSERT_TRUE(stbi_write_png("blocks.png", kW, kH, 4, Blocks(4).data(), kW * 4));
    ASSERT_TRUE(stbi_write_tga("blocks.tga", kW, kH, 4, Blocks(4).data()));
    ASSERT_TRUE(stbi_write_bmp("blocks.bmp", kW, kH, 3, Blocks(3).data()));
    ASSERT_TRUE(stbi_write_jpg("blocks.jpg", kW, kH, 3, Blocks(3).data(), 100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = E_FAIL;
        auto view = Load(c.name, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(view);
        ID3D11Resource* resource = nullptr;
        view->GetResource(&resource);
        ComPtr<ID3D11Resource> held = ComPtr<ID3D11Resource>::Adopt(resource);
        ID3D11Texture2D* texture = nullptr;
        ASSERT_EQ(resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture)),
                  S_OK);
        ComPtr<ID3D11Texture2D> tex = ComPtr<ID3D11Texture2D>::Adopt(texture);
        D3D11_TEXTURE2D_DESC desc{};
        tex->GetDesc(&desc);
        EXPECT_EQ(desc.Width, UINT(kW));
        EXPECT_EQ(desc.Height, UINT(kH));
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_TRUE(desc.BindFlags & D3D11_BIND_SHADER_RESOURCE);

        const Image image = Read(tex.get());
        const std::vector<uint8_t> expected = Blocks(4);
        int wrong = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            const int want = (i % 4 == 3 && c.channels == 3) ? 255 : expected[i];
            if (std::abs(image.rgba[i] - want) > c.tolerance) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TextureFile, UnreadableFilesFailAndGiveNoView) {
    ASSERT_TRUE(stbi_write_png("whole.png", kW, kH, 4, Blocks(4).data(), kW * 4));
    std::ifstream whole("whole.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(whole)),
                          std::istreambuf_iterator<char>());
    std::ofstream("truncated.png", std::ios::binary) << png.substr(0, 60);
    std::ofstream("garbage.png", std::ios::binary) << std::string(500, '\x5a');
    std::ofstream("empty.bmp", std::ios::binary);
    // A 54-byte BMP header that claims 20000 x 8 texels and carries none of them.
    ASSERT_TRUE(stbi_write_bmp("vast.bmp", kW, kH, 3, Blocks(3).data()));
    {
        std::fstream vast("vast.bmp", std::ios::binary | std::ios::in | std::ios::out);
        const int32_t claimedWidth = 20000;
        vast.seekp(18);
        vast.write(reinterpret_cast<const char*>(&claimedWidth), sizeof claimedWidth);
    }
    std::filesystem::resize_file("vast.bmp", 54);
    for (const char* name :
         {"missing.png", "truncated.png", "garbage.png", "empty.bmp", "vast.bmp"}) {
        SCOPED_TRACE(name);
        HRESULT hr = S_OK;
        auto view = Load(name, &hr);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_FALSE(view);
    }
}

}  // namespace
}  // namespace gw::test
