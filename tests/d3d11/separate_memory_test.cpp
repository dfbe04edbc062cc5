// The same buffers with GPU-only memory kept away from the CPU, as on a GPU with its own
// memory: initial data and updates travel through upload copies, blank buffers are cleared
// on the GPU, and kernels and read-backs see the same bytes as on unified memory.
#include "d3d11_test_support.h"

#include <glintwork_hooks.h>

#include <cstdlib>
#include <numeric>

namespace gw::test {
namespace {

class SeparateMemoryTest : public DeviceTest {
  protected:
    void SetUp() override {
        setenv("GLINTWORK_SEPARATE_MEMORY", "1", 1);
        DeviceTest::SetUp();
        unsetenv("GLINTWORK_SEPARATE_MEMORY");
    }
};

TEST_F(SeparateMemoryTest, BuffersWithoutCpuAccessGoThroughCopies) {
    ASSERT_FALSE(hooks::CapabilitiesOf(device.get()).unifiedMemory);
    std::vector<uint32_t> words(300);
    std::iota(words.begin(), words.end(), 1u);
    ComPtr<ID3D11Buffer> source = MakeStructured(12, 100, words.data());
    ComPtr<ID3D11Buffer> blank = MakeStructured(12, 100);
    ComPtr<ID3D11Buffer> odd = MakeBuffer(10, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER);
    EXPECT_EQ(ReadBackAs<uint32_t>(source.get()), words);
    EXPECT_EQ(ReadBackAs<uint32_t>(blank.get()), std::vector<uint32_t>(300, 0));
    EXPECT_EQ(ReadBack(odd.get()), std::vector<uint8_t>(10, 0));

    // A kernel doubles every word of `source` into `blank`; then an update replaces a box.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
StructuredBuffer<uint3> source : register(t0);
RWStructuredBuffer<uint3> target : register(u0);
[numthreads(10, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) { target[id.x] = source[id.x] * 2; }
)");
    ASSERT_TRUE(cs);
    auto in = MakeSrv(source.get(), 0, 100);
    auto out = MakeUav(blank.get(), 0, 100);
    ID3D11ShaderResourceView* srv = in.get();
    ID3D11UnorderedAccessView* uav = out.get();
    context->CSSetShader(cs.get(), nullptr, 0);
    context->CSSetShaderResources(0, 1, &srv);
    context->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
    context->Dispatch(10, 1, 1);
    const uint32_t patch[2] = {0xdead, 0xbeef};
    D3D11_BOX box{8, 0, 0, 16, 1, 1};
    context->UpdateSubresource(blank.get(), 0, &box, patch, 0, 0);

    std::vector<uint32_t> expected(300);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = 2 * words[i];
    expected[2] = 0xdead;
    expected[3] = 0xbeef;
    EXPECT_EQ(ReadBackAs<uint32_t>(blank.get()), expected);
}

}  // namespace
}  // namespace gw::test
