// The stand-in's headers compile together, and the record sizes the program relies on hold.
#include <windows.h>
#include <mmsystem.h>
#include <d3d11.h>
#include <d3dx11.h>
#include <d3dx10math.h>
#include <gtest/gtest.h>

TEST(Headers, DescriptionSizesMatchThePlatform) {
    EXPECT_EQ(sizeof(D3D11_BUFFER_DESC), 24u);
    EXPECT_EQ(sizeof(D3D11_TEXTURE2D_DESC), 44u);
    EXPECT_EQ(sizeof(D3DXMATRIX), 64u);
    EXPECT_EQ(sizeof(D3DXPLANE), 16u);
    EXPECT_EQ(sizeof(D3D11_SAMPLER_DESC), 52u);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_OK));
}
