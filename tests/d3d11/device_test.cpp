// Device creation: feature levels, the device-and-context-only path, the one stderr line
// when Vulkan has no usable device, views that do not fit their buffer, and a run under the
// validation layer that must stay silent.
#include "d3d11_test_support.h"

#include <cstdlib>

namespace gw::test {
namespace {

// Checks device creation through the raw entry points, where return codes, nulled outputs and
// exact reference counts stay visible, then view creation and a small compute frame on the shared
// DeviceTest fixture. This helper serves the creation tests: it passes no swap chain description,
// so only the device, the context and the chosen level can come back. Several outputs start as the
// bogus pointer 0x1, so a failing call that leaves them untouched is told apart from one that
// nulls them. Two tests change process-wide environment variables and must put them back or clear
// them, since later tests in the same process would inherit them.
HRESULT CreateWithLevels(std::initializer_list<D3D_FEATURE_LEVEL> levels, ID3D11Device** device,
                         ID3D11DeviceContext** context, D3D_FEATURE_LEVEL* chosen) {
    std::vector<D3D_FEATURE_LEVEL> list(levels);
    // The level comes between device and context in this call, unlike in the helper's own
    // parameter order.
    return D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, list.data(),
                                         UINT(list.size()), D3D11_SDK_VERSION, nullptr, nullptr,
                                         device, chosen, context);
}

TEST(DeviceCreation, NoSwapChainDescriptionGivesDeviceAndContext) {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    D3D_FEATURE_LEVEL chosen{};
    ASSERT_EQ(CreateWithLevels({D3D_FEATURE_LEVEL_11_0}, &device, &context, &chosen), S_OK);
    EXPECT_EQ(chosen, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
    ID3D11DeviceContext* same = nullptr;
    device->GetImmediateContext(&same);
    EXPECT_EQ(same, context);
    ID3D11Device* owner = nullptr;
    context->GetDevice(&owner);
    EXPECT_EQ(owner, device);
    // Both getters added a reference, so each object stands at 2 here and these releases leave the
    // one from creation. The device drops to 1 while the context is still alive, so the context's
    // hold on it does not show in the public count.
    EXPECT_EQ(owner->Release(), 1u);
    EXPECT_EQ(same->Release(), 1u);
    EXPECT_EQ(context->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
}

TEST(DeviceCreation, NoDeviceAskedForGivesTheLevelAndSFalse) {
    D3D_FEATURE_LEVEL chosen{};
    // Levels are tried in the order given: 11_1 is passed over and 10_1 is taken.
    EXPECT_EQ(CreateWithLevels({D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_10_1}, nullptr, nullptr,
                               &chosen),
              S_FALSE);
    EXPECT_EQ(chosen, D3D_FEATURE_LEVEL_10_1);
}

TEST(DeviceCreation, LevelsAboveWhatWeProvideFail) {
    ID3D11Device* device = reinterpret_cast<ID3D11Device*>(0x1);
    ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(0x1);
    // 11_1 stands alone in the list, so there is no lower level to fall back to.
    EXPECT_TRUE(FAILED(CreateWithLevels({D3D_FEATURE_LEVEL_11_1}, &device, &context, nullptr)));
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(context, nullptr);
    // With a null level list the default levels apply, which leaves the wrong SDK version as the
    // reason to fail.
    EXPECT_TRUE(FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                         D3D11_SDK_VERSION + 1, &device, nullptr, &context)));
}

TEST(DeviceCreation, NoUsableVulkanDeviceFailsWithOneLine) {
    // The process keeps its Vulkan instance, and the loader reads its driver list when an
    // instance is made: run the creation in a fresh process that finds no driver.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // getenv returns null for an unset variable, which std::string cannot take, so unset is kept
    // as an empty string.
    const std::string saved[2] = {
        std::getenv("VK_DRIVER_FILES") ? std::getenv("VK_DRIVER_FILES") : "",
        std::getenv("VK_ICD_FILENAMES") ? std::getenv("VK_ICD_FILENAMES") : ""};
    // Loaders differ in which of the two names they read, so both are set. This must come before
    // EXPECT_EXIT, because the child process inherits the environment.
    setenv("VK_DRIVER_FILES", "/nonexistent/glintwork-no-driver.json", 1);
    setenv("VK_ICD_FILENAMES", "/nonexistent/glintwork-no-driver.json", 1);
    // Expectations failing in the child would not reach the parent, so the three checks are folded
    // into the exit code. The closing $ in the pattern lets nothing follow the line on stderr.
    EXPECT_EXIT(
        {
            ID3D11Device* device = reinterpret_cast<ID3D11Device*>(0x1);
            ID3D11DeviceContext* context = nullptr;
            HRESULT hr = CreateWithLevels({D3D_FEATURE_LEVEL_11_0}, &device, &context, nullptr);
            std::exit(hr == E_FAIL && device == nullptr && context == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "glintwork: cannot create the Direct3D 11 device: no Vulkan 1.2 driver is installed\n$");
    const char* names[2] = {"VK_DRIVER_FILES", "VK_ICD_FILENAMES"};
    for (int i = 0; i < 2; ++i) {
        if (saved[i].empty())
            unsetenv(names[i]);
        else
            setenv(names[i], saved[i].c_str(), 1);
    }
}

class ViewTest : public DeviceTest {};

TEST_F(ViewTest, ViewsThatDoNotFitTheirBufferFail) {
    // Ten elements of 12 bytes: first 5 with count 6 would end at element 11, and first 1 starts
    // at byte 12. Each case is tried as a shader resource view and as an unordered access view.
    ComPtr<ID3D11Buffer> buffer = MakeStructured(12, 10);
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(16);
    struct Case {
        const char* label;
        ID3D11Buffer* buffer;
        UINT first, count;
    } cases[] = {
        {"past the end", buffer.get(), 5, 6},
        {"empty", buffer.get(), 0, 0},
        {"offset off the storage alignment", buffer.get(), 1, 2},
        {"not a shader resource", constants.get(), 0, 1},
    };
    for (const Case& c : cases) {
        D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
        // BUFFEREX selects the BufferEx member of the union. Format stays zero,
        // DXGI_FORMAT_UNKNOWN, as a structured buffer's view requires.
        srv.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
        srv.BufferEx.FirstElement = c.first;
        srv.BufferEx.NumElements = c.count;
        ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(0x1);
        EXPECT_EQ(device->CreateShaderResourceView(c.buffer, &srv, &view), E_INVALIDARG) << c.label;
        EXPECT_EQ(view, nullptr) << c.label;
        D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
        uav.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        uav.Buffer.FirstElement = c.first;
        uav.Buffer.NumElements = c.count;
        ID3D11UnorderedAccessView* uview = reinterpret_cast<ID3D11UnorderedAccessView*>(0x1);
        EXPECT_EQ(device->CreateUnorderedAccessView(c.buffer, &uav, &uview), E_INVALIDARG)
            << c.label;
        EXPECT_EQ(uview, nullptr) << c.label;
    }
    // The whole buffer, and a view at an aligned element (4 x 12 bytes = 48), are fine; the
    // description comes back unchanged.
    ComPtr<ID3D11ShaderResourceView> whole = MakeSrv(buffer.get(), 0, 10);
    // Elements 4 to 9, ending exactly at the end of the buffer.
    ComPtr<ID3D11ShaderResourceView> tail = MakeSrv(buffer.get(), 4, 6);
    D3D11_SHADER_RESOURCE_VIEW_DESC back{};
    tail->GetDesc(&back);
    EXPECT_EQ(back.ViewDimension, D3D11_SRV_DIMENSION_BUFFEREX);
    EXPECT_EQ(back.BufferEx.FirstElement, 4u);
    EXPECT_EQ(back.BufferEx.NumElements, 6u);
}

TEST(Validation, AFrameRunsCleanUnderTheValidationLayer) {
    // The variable and the capture are in place before SetUp and last until the inner scope has
    // destroyed the fixture, so messages from setup and teardown are caught too.
    setenv("GLINTWORK_VALIDATION", "1", 1);
    testing::internal::CaptureStderr();
    {
        // A plain TEST has no fixture, so this one is made by hand. The empty TestBody is there
        // because the base leaves it pure virtual.
        struct Frame : DeviceTest {
            void TestBody() override {}
            void Run() {
                SetUp();
                ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer C : register(b0) { float3 unused; int width; };
StructuredBuffer<float3> rays : register(t0);
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS(uint3 g : SV_GroupID) { words[g.y * width + g.x] = asuint(rays[g.y * width + g.x].z); }
)");
                // 32 float3 rays, one for each of the 8 x 4 groups.
                std::vector<float> rays(3 * 8 * 4, 5.0f);
                ComPtr<ID3D11Buffer> rayBuffer = MakeStructured(12, 32, rays.data());
                ComPtr<ID3D11Buffer> out = MakeStructured(4, 32);
                ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(16);
                auto rayView = MakeSrv(rayBuffer.get(), 0, 32);
                auto outView = MakeUav(out.get(), 0, 32);
                for (int frame = 0; frame < 3; ++frame) {
                    // The float3 fills the first 12 bytes of the constant buffer, so width is the
                    // fourth integer.
                    const int32_t c[4] = {0, 0, 0, 8};
                    WriteDynamic(constants.get(), c, sizeof c);
                    ID3D11Buffer* cb = constants.get();
                    ID3D11ShaderResourceView* srv = rayView.get();
                    ID3D11UnorderedAccessView* uav = outView.get();
                    context->CSSetShader(cs.get(), nullptr, 0);
                    context->CSSetConstantBuffers(0, 1, &cb);
                    context->CSSetShaderResources(0, 1, &srv);
                    context->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
                    // One thread per group: group (7, 3) writes word 3 * 8 + 7 = 31, the last one.
                    context->Dispatch(8, 4, 1);
                    // asuint kept the bits of z, so the words read back as floats give 5.0 again.
                    std::vector<float> words = ReadBackAs<float>(out.get());
                    EXPECT_EQ(words, std::vector<float>(32, 5.0f));
                }
                // The local ComPtrs release their objects when Run returns, after TearDown but
                // still within the capture.
                TearDown();
            }
        } frame;
        frame.Run();
    }
    std::string text = testing::internal::GetCapturedStderr();
    unsetenv("GLINTWORK_VALIDATION");
    // Only text containing "validation" fails the test; other stderr output is accepted.
    EXPECT_EQ(text.find("validation"), std::string::npos) << text;
}

}  // namespace
}  // namespace gw::test
