// Start-up on the real layer: the descriptions of what the device, display and kernel stages
// create (read back with GetDesc), the ray buffer's content, compile errors and warnings of
// the kernel, "tex failed", and the checked steps that end start-up with one line on stderr.
#include <gtest/gtest.h>

#include <glintwork_hooks.h>

#include <cstring>
#include <fstream>
#include <d3dx11.h>

#include "raytrace/primary_rays.h"
#include "tests/frame/staged_app.h"

namespace {

// Runs the start-up stages on the real Direct3D layer and checks what they leave behind: object
// descriptions, buffer contents, message boxes, stderr lines and result codes. Each test builds a
// StagedApp around a kernel source, opens a window, and then runs either the whole start-up or
// single stages by hand. The stages go in a fixed order: device and targets, display surface,
// kernel buffers. Failures are injected here by operation name and not by object, so the moment of
// arming decides which object is hit.
void ExpectBufferDesc(ID3D11Buffer* buffer, const D3D11_BUFFER_DESC& expected) {
    ASSERT_NE(buffer, nullptr);
    D3D11_BUFFER_DESC desc;
    // The 0xCD fill makes a field that GetDesc leaves unwritten fail the comparison; zeroed memory
    // would match the many expected zeros by accident.
    std::memset(&desc, 0xCD, sizeof(desc));
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, expected.ByteWidth);
    EXPECT_EQ(desc.Usage, expected.Usage);
    EXPECT_EQ(desc.BindFlags, expected.BindFlags);
    EXPECT_EQ(desc.CPUAccessFlags, expected.CPUAccessFlags);
    EXPECT_EQ(desc.MiscFlags, expected.MiscFlags);
    EXPECT_EQ(desc.StructureByteStride, expected.StructureByteStride);
}

TEST(KernelBuffers, DescriptionsOfEveryStartUpObject) {
    StagedApp staged(ReadKernelFixture("ray_colour.hlsl"));
    staged.OpenStandardWindow();
    ASSERT_EQ(staged.StartUp(), S_OK);
    RenderApp& app = *staged.app;
    ASSERT_EQ(app.width, 284);  // the standard window's client area
    ASSERT_EQ(app.height, 261);
    // 284 * 261 = 74124, the number of rays and of output words, because the kernel handles one
    // element per client-area pixel.
    const UINT pixels = 284u * 261u;
    EXPECT_TRUE(staged.messages.empty());
    EXPECT_NE(app.rayKernel, nullptr);

    // The values follow the member order of D3D11_BUFFER_DESC. 0x88 joins the shader-resource
    // (0x8) and unordered-access (0x80) bind flags, and 0x40 marks a structured buffer, which is
    // why a stride is given: 12 bytes for a three-float direction, so 74124 * 12 = 889488 bytes in
    // all.
    ExpectBufferDesc(app.rayBuffer, {12 * pixels, D3D11_USAGE_DEFAULT, 0x88, 0, 0x40, 12});
    ExpectBufferDesc(app.outputBuffer, {4 * pixels, D3D11_USAGE_DEFAULT, 0x88, 0, 0x40, 4});
    // A dynamic buffer needs CPU write access (0x10000) to be mapped each frame, and Direct3D
    // wants constant buffer sizes in multiples of 16: 416 = 26 * 16.
    ExpectBufferDesc(app.frameConstantBuffer, {416, D3D11_USAGE_DYNAMIC, 0x4, 0x10000, 0, 0});
    ExpectBufferDesc(app.quadVertexBuffer, {80, D3D11_USAGE_DEFAULT, 0x1, 0, 0, 0});

    D3D11_SHADER_RESOURCE_VIEW_DESC rayView{};
    app.rayView->GetDesc(&rayView);
    // Views of structured buffers must have an unknown format, since the element layout comes from
    // the buffer's stride. NumElements therefore counts whole rays, not bytes or floats.
    EXPECT_EQ(rayView.Format, DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(rayView.ViewDimension, D3D11_SRV_DIMENSION_BUFFEREX);
    EXPECT_EQ(rayView.BufferEx.FirstElement, 0u);
    EXPECT_EQ(rayView.BufferEx.NumElements, pixels);
    EXPECT_EQ(rayView.BufferEx.Flags, 0u);

    D3D11_UNORDERED_ACCESS_VIEW_DESC outputView{};
    app.outputView->GetDesc(&outputView);
    EXPECT_EQ(outputView.Format, DXGI_FORMAT_UNKNOWN);
    // The dimension tells which union member of the description is valid: Buffer here, BufferEx
    // for the ray view above.
    EXPECT_EQ(outputView.ViewDimension, D3D11_UAV_DIMENSION_BUFFER);
    EXPECT_EQ(outputView.Buffer.FirstElement, 0u);
    EXPECT_EQ(outputView.Buffer.NumElements, pixels);
    EXPECT_EQ(outputView.Buffer.Flags, 0u);

    // The display texture has the client area's size, one texel per kernel word, and is dynamic so
    // that the CPU can write it. The depth texture has the back buffer's size instead, because a
    // depth view and a render target bound together must match.
    struct TextureCase {
        const char* name;
        ID3D11Texture2D* texture;
        UINT width, height;
        DXGI_FORMAT format;
        D3D11_USAGE usage;
        UINT bind, cpu;
    } textures[] = {
        {"display", app.displayTexture, 284, 261, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC,
         D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE},
        {"depth", app.depthTexture, 300, 300, DXGI_FORMAT_D32_FLOAT, D3D11_USAGE_DEFAULT,
         D3D11_BIND_DEPTH_STENCIL, 0},
    };
    for (const auto& t : textures) {
        SCOPED_TRACE(t.name);
        ASSERT_NE(t.texture, nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        t.texture->GetDesc(&desc);
        EXPECT_EQ(desc.Width, t.width);
        EXPECT_EQ(desc.Height, t.height);
        EXPECT_EQ(desc.MipLevels, 1u);
        EXPECT_EQ(desc.ArraySize, 1u);
        EXPECT_EQ(desc.Format, t.format);
        EXPECT_EQ(desc.SampleDesc.Count, 1u);
        EXPECT_EQ(desc.SampleDesc.Quality, 0u);
        EXPECT_EQ(desc.Usage, t.usage);
        EXPECT_EQ(desc.BindFlags, t.bind);
        EXPECT_EQ(desc.CPUAccessFlags, t.cpu);
        EXPECT_EQ(desc.MiscFlags, 0u);
    }

    DXGI_SWAP_CHAIN_DESC swap{};
    ASSERT_EQ(app.swapChain->GetDesc(&swap), S_OK);
    // The back buffer stays 300 by 300 although this window's client area is 284 by 261; the two
    // sizes are independent.
    EXPECT_EQ(swap.BufferDesc.Width, 300u);
    EXPECT_EQ(swap.BufferDesc.Height, 300u);
    EXPECT_EQ(swap.BufferDesc.RefreshRate.Numerator, 60u);
    EXPECT_EQ(swap.BufferDesc.RefreshRate.Denominator, 1u);
    EXPECT_EQ(swap.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(swap.SampleDesc.Count, 1u);
    EXPECT_EQ(swap.BufferUsage, DXGI_USAGE_RENDER_TARGET_OUTPUT);
    EXPECT_EQ(swap.BufferCount, 1u);
    EXPECT_EQ(swap.OutputWindow, app.mainWindow);
    EXPECT_EQ(swap.Windowed, TRUE);
    EXPECT_EQ(swap.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
    EXPECT_EQ(swap.Flags, 0u);

    D3D11_SAMPLER_DESC sampler;
    // Filled with 0xCD for the same reason as in ExpectBufferDesc: the zeros expected for
    // MaxAnisotropy and both LOD limits must really come from GetDesc.
    std::memset(&sampler, 0xCD, sizeof(sampler));
    app.quadSampler->GetDesc(&sampler);
    EXPECT_EQ(sampler.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(sampler.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(sampler.AddressV, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(sampler.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(sampler.MaxAnisotropy, 0u);
    EXPECT_EQ(sampler.MinLOD, 0.0f);
    EXPECT_EQ(sampler.MaxLOD, 0.0f);
}

TEST(KernelBuffers, RayBufferHoldsOneDirectionPerPixelTopRowFirst) {
    StagedApp staged(ReadKernelFixture("ray_colour.hlsl"));
    // Two different odd sides, so that swapped width and height or a size fixed to the standard
    // window would show.
    staged.OpenWindow(37, 23);
    ASSERT_EQ(staged.StartUp(), S_OK);
    std::vector<D3DXVECTOR3> expected(37 * 23);
    // The comparison holds only while the kernel stage fills its buffer from this same origin.
    FillPrimaryRays(expected.data(), 37, 23, D3DXVECTOR3(0.0f, 0.0f, -5.0f));
    const auto bytes = staged.ReadBuffer(staged.app->rayBuffer);
    // 37 * 23 * 12 = 10212 bytes. A wrong size has to stop the test here, because the memcmp below
    // reads that many bytes from both arrays.
    ASSERT_EQ(bytes.size(), expected.size() * 12);
    // Tightly packed, 12 bytes per element, exactly the CPU values.
    EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
}

// What the compiler itself says about the file in the current folder.
std::string CompilerText(const char* entry, const char* profile, UINT flags) {
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    // The path is relative, so this works only while a StagedApp is alive and its folder is the
    // current one. The result code is not looked at; callers judge by the text alone.
    D3DX11CompileFromFileW(L"ComputeRay.hlsl", nullptr, nullptr, entry, profile, flags, 0, nullptr,
                           &code, &errors, nullptr);
    std::string text;
    if (errors != nullptr) {
        // The text belongs to the blob, so it is copied into the string before the blob is
        // released.
        text = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    // Code and messages are independent: a kernel that compiles with a warning yields both blobs,
    // so each is released on its own.
    if (code != nullptr) code->Release();
    return text;
}

TEST(KernelBuffers, CompileErrorShowsTheCompilersTextAndEndsStartUp) {
    StagedApp staged(ReadKernelFixture("broken.hlsl"));
    staged.OpenStandardWindow();
    EXPECT_EQ(InitDevice(), E_FAIL);
    // Entry point, profile and flags must equal those the program compiles with, or the two texts
    // could differ.
    const std::string compilerText = CompilerText("CS", "cs_5_0", 0);
    ASSERT_FALSE(compilerText.empty());
    EXPECT_NE(compilerText.find("ComputeRay.hlsl"), std::string::npos) << compilerText;
    ASSERT_EQ(staged.messages.size(), 1u);
    EXPECT_EQ(staged.messages[0], compilerText);
    EXPECT_EQ(staged.app->rayKernel, nullptr);
    // The constant buffer is made after the kernel, so a null pointer shows that start-up stopped
    // at the compile step.
    EXPECT_EQ(staged.app->frameConstantBuffer, nullptr);
}

TEST(KernelBuffers, MissingKernelFileIsNamedInTheMessage) {
    // An empty source makes the StagedApp constructor write no ComputeRay.hlsl at all.
    StagedApp staged("");
    staged.OpenStandardWindow();
    EXPECT_EQ(InitDevice(), E_FAIL);
    ASSERT_EQ(staged.messages.size(), 1u);
    EXPECT_NE(staged.messages[0].find("ComputeRay.hlsl"), std::string::npos) << staged.messages[0];
}

TEST(KernelBuffers, WarningShowsNothingAndStartUpGoesOn) {
    StagedApp staged(ReadKernelFixture("warning.hlsl"));
    staged.OpenStandardWindow();
    // The fixture really does warn, and still compiles.
    ASSERT_FALSE(CompilerText("CS", "cs_5_0", 0).empty());
    // A non-empty message blob alone must not count as failure; only the compile result may end
    // start-up.
    EXPECT_EQ(staged.StartUp(), S_OK);
    EXPECT_TRUE(staged.messages.empty());
    EXPECT_NE(staged.app->rayKernel, nullptr);
    EXPECT_NE(staged.app->frameConstantBuffer, nullptr);
}

TEST(DisplaySurface, ZeroSizedClientAreaShowsTexFailedAndReleasesEverything) {
    // Each side is zero on its own as well as together, so a check of only one side would not
    // pass.
    const std::pair<int, int> sizes[] = {{0, 0}, {0, 40}, {40, 0}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        StagedApp staged(ReadKernelFixture("ray_colour.hlsl"));
        staged.OpenWindow(width, height);
        // This stage succeeds even without a client area, since the back buffer and depth texture
        // have a fixed size. The zero first matters for the display texture.
        ASSERT_EQ(staged.app->CreateDeviceAndTargets(), S_OK);
        EXPECT_EQ(staged.app->CreateDisplaySurface(), E_FAIL);
        EXPECT_EQ(staged.messages, std::vector<std::string>{"tex failed"});
        // ReleaseAll has given back the device stage's objects.
        EXPECT_EQ(staged.app->device, nullptr);
        EXPECT_EQ(staged.app->context, nullptr);
        EXPECT_EQ(staged.app->swapChain, nullptr);
        EXPECT_EQ(staged.app->renderTargetView, nullptr);
        EXPECT_EQ(staged.app->depthTexture, nullptr);
        EXPECT_EQ(staged.app->depthStencilView, nullptr);
    }
}

TEST(DisplaySurface, QuadShaderFileProblemsShowTheCompilersTextAndEndStartUp) {
    // The two replacement sources each lack one entry point, so the vertex and the pixel shader
    // compile fail separately.
    struct Case {
        const char* what;
        const char* replacement;  // new SimpleTex.hlsl, or null to remove it
    } cases[] = {
        {"missing file", nullptr},
        {"no VS entry", "float4 PS() : SV_TARGET { return float4(1, 0, 0, 1); }\n"},
        {"no PS entry",
         "float4 VS(float3 p : POSITION, float2 t : TEXCOORD0) : SV_POSITION "
         "{ return float4(p, 1); }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StagedApp staged(ReadKernelFixture("ray_colour.hlsl"));
        if (c.replacement == nullptr) {
            // The constructor has put a good copy into the temporary folder and made that folder
            // current, so only the copy is removed.
            std::filesystem::remove("SimpleTex.hlsl");
        } else {
            // The temporary stream replaces the old content and closes at the end of this
            // statement, so the file is complete before the program compiles it.
            std::ofstream("SimpleTex.hlsl") << c.replacement;
        }
        staged.OpenWindow(32, 16);
        ASSERT_EQ(staged.app->CreateDeviceAndTargets(), S_OK);
        EXPECT_EQ(staged.app->CreateDisplaySurface(), E_FAIL);
        ASSERT_EQ(staged.messages.size(), 1u);
        EXPECT_NE(staged.messages[0].find("SimpleTex.hlsl"), std::string::npos)
            << staged.messages[0];
        EXPECT_EQ(staged.app->quadPixelShader, nullptr);
    }
}

TEST(DisplaySurface, CreationFailuresShowTheirMessagesAndEndStartUp) {
    // releasedAll tells whether the stage itself gives everything back. Only the texture failure
    // does; after the others the device stays until the StagedApp destructor calls ReleaseAll.
    struct Case {
        const char* operation;
        std::vector<std::string> messages;
        bool releasedAll;
    } cases[] = {
        {"CreateTexture2D", {"tex failed"}, true},
        {"CreateBuffer", {}, false},  // the quad's vertex buffer
        {"CreateVertexShader", {"バーテックスシェーダー作成失敗"}, false},
        {"CreatePixelShader", {"ピクセルシェーダー作成失敗"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        StagedApp staged(ReadKernelFixture("ray_colour.hlsl"));
        staged.OpenWindow(32, 16);
        ASSERT_EQ(staged.app->CreateDeviceAndTargets(), S_OK);
        // Armed after the device stage, so that CreateTexture2D fails for the display texture and
        // not for the depth texture made earlier.
        gw::hooks::InjectFailure(c.operation);
        EXPECT_EQ(staged.app->CreateDisplaySurface(), E_FAIL);
        EXPECT_EQ(staged.messages, c.messages);
        // Compares two truth values, so the device must be gone when releasedAll is set and must
        // still exist when it is not.
        EXPECT_EQ(staged.app->device == nullptr, c.releasedAll);
    }
}

// Steps whose failure the program checks although nothing is shown for them: start-up ends
// with E_FAIL, no message box, and one line on stderr naming the step.
TEST(StartUp, UncheckedCreationsNowEndStartUpWithALineOnStderr) {
    struct Case {
        const char* operation;
        const char* named;  // part of the stderr line
    } cases[] = {
        {"GetBuffer", "back buffer"},
        {"CreateRenderTargetView", "render target view"},
        {"CreateTexture2D", "depth texture"},  // the first texture made is the depth buffer
        {"CreateDepthStencilView", "depth stencil view"},
        {"CreateRasterizerState", "rasterizer state"},
        {"CreateSamplerState", "quad sampler"},
        {"CreateInputLayout", "quad input layout"},
        {"CreateComputeShader", "ray kernel"},
        {"CreateUnorderedAccessView", "output view"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        StagedApp staged(ReadKernelFixture("ray_colour.hlsl"));
        staged.OpenWindow(32, 16);
        // Armed before any stage runs, so the first call of the operation in the whole start-up
        // fails. Later objects made by the same operation need the stage-by-stage test below.
        gw::hooks::InjectFailure(c.operation);
        testing::internal::CaptureStderr();
        const HRESULT result = staged.StartUp();
        // This also ends the capture, so it comes before the checks and their output reaches the
        // real stderr again.
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, E_FAIL);
        EXPECT_TRUE(staged.messages.empty());
        EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
    }
}

// The display view and the ray view are the first shader-resource views of their stages;
// a buffer failure in the kernel stage hits the ray buffer first.
TEST(StartUp, ViewAndBufferFailuresOfLaterStagesEndStartUp) {
    // runUpTo brings the app to the state the tested stage needs, and stage is the member function
    // then called with the failure armed. The lambdas capture nothing, which lets them convert to
    // plain function pointers.
    struct Case {
        const char* operation;
        HRESULT (*runUpTo)(StagedApp&);  // runs the stages before the one under test
        HRESULT (RenderApp::*stage)();
        const char* named;
    } cases[] = {
        {"CreateShaderResourceView", [](StagedApp& s) { return s.app->CreateDeviceAndTargets(); },
         &RenderApp::CreateDisplaySurface, "display texture view"},
        {"CreateShaderResourceView",
         [](StagedApp& s) {
             // The display stage has to finish first: it creates a shader-resource view and a
             // buffer of its own, which would otherwise take the injected failure.
             return SUCCEEDED(s.app->CreateDeviceAndTargets()) ? s.app->CreateDisplaySurface()
                                                               : E_FAIL;
         },
         &RenderApp::CreateRayKernelBuffers, "ray view"},
        {"CreateBuffer",
         [](StagedApp& s) {
             return SUCCEEDED(s.app->CreateDeviceAndTargets()) ? s.app->CreateDisplaySurface()
                                                               : E_FAIL;
         },
         &RenderApp::CreateRayKernelBuffers, "ray buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        StagedApp staged(ReadKernelFixture("ray_colour.hlsl"));
        staged.OpenWindow(32, 16);
        ASSERT_EQ(c.runUpTo(staged), S_OK);
        gw::hooks::InjectFailure(c.operation);
        testing::internal::CaptureStderr();
        // The parentheses are needed because a call binds tighter than the ->* operator.
        const HRESULT result = (staged.app->*c.stage)();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, E_FAIL);
        EXPECT_TRUE(staged.messages.empty());
        EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
    }
}

}  // namespace
