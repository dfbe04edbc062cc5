// Buffers: which descriptions Direct3D rejects, what GetDesc returns, initial data, the map
// rules per usage, and that copies and updates take effect in the order they were issued.
#include "d3d11_test_support.h"

#include <numeric>

namespace gw::test {
namespace {

// Exercises buffer creation, mapping, copying and updating on the device and context that
// DeviceTest sets up for each test. Validity rules are tables of labelled rows run in a loop, with
// EXPECT rather than ASSERT so that one wrong row does not hide the rest. Contents are checked by
// filling a buffer with known values, issuing commands on the context and comparing a read-back
// with a CPU-side vector, which covers length as well as values.
struct DescCase {
    const char* label;
    D3D11_BUFFER_DESC desc;
    bool withData;
};

class BufferTest : public DeviceTest {};

TEST_F(BufferTest, InvalidDescriptionsFailAndCreateNothing) {
    const UINT srvUav = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    const UINT structured = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    // Each row breaks one rule and is otherwise valid, so a rejection can be put down to that
    // rule. For example, 100 bytes is 8 strides of 12 plus 4, and as a constant buffer it is 6
    // registers of 16 bytes plus 4.
    const DescCase cases[] = {
        {"zero width", {0, D3D11_USAGE_DEFAULT, srvUav, 0, structured, 4}, false},
        {"width not a multiple of the stride",
         {100, D3D11_USAGE_DEFAULT, srvUav, 0, structured, 12},
         false},
        {"structured without a stride", {96, D3D11_USAGE_DEFAULT, srvUav, 0, structured, 0}, false},
        {"default with CPU write",
         {64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
         false},
        {"dynamic with CPU read",
         {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
          D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, 0, 0},
         false},
        {"dynamic without CPU access",
         {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0},
         false},
        {"dynamic unordered access",
         {64, D3D11_USAGE_DYNAMIC, srvUav, D3D11_CPU_ACCESS_WRITE, structured, 4},
         false},
        {"staging with bind flags",
         {64, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_READ, 0, 0},
         false},
        {"staging without CPU access", {64, D3D11_USAGE_STAGING, 0, 0, 0, 0}, false},
        {"immutable without data",
         {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0},
         false},
        {"constant buffer not whole registers",
         {100, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
         false},
    };
    std::vector<uint8_t> bytes(256);
    for (const DescCase& c : cases) {
        D3D11_SUBRESOURCE_DATA data{bytes.data(), 0, 0};
        // A non-null marker that is never dereferenced: the null check below passes only if
        // CreateBuffer itself clears the pointer on failure.
        ID3D11Buffer* buffer = reinterpret_cast<ID3D11Buffer*>(0x1);
        EXPECT_EQ(device->CreateBuffer(&c.desc, c.withData ? &data : nullptr, &buffer),
                  E_INVALIDARG)
            << c.label;
        EXPECT_EQ(buffer, nullptr) << c.label;
    }
    // The program's own descriptions are fine, and a null out-pointer only checks.
    const D3D11_BUFFER_DESC rays{12 * 6, D3D11_USAGE_DEFAULT, srvUav, 0, structured, 12};
    const D3D11_BUFFER_DESC constants{
        416, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    // S_FALSE also passes SUCCEEDED, so the exact code is compared to tell a mere check from a
    // creation, which gives S_OK.
    EXPECT_EQ(device->CreateBuffer(&rays, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(device->CreateBuffer(&constants, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(device->CreateBuffer(nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(BufferTest, GetDescReturnsTheDescriptionAndInitialDataArrives) {
    // 60 floats from -7.5 to 51.5, all different and exactly representable, so exact comparison
    // works and a shifted element shows.
    std::vector<float> rays(3 * 20);
    std::iota(rays.begin(), rays.end(), -7.5f);
    ComPtr<ID3D11Buffer> buffer = MakeStructured(12, 20, rays.data());
    D3D11_BUFFER_DESC desc;
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 240u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS));
    EXPECT_EQ(desc.MiscFlags, UINT(D3D11_RESOURCE_MISC_BUFFER_STRUCTURED));
    EXPECT_EQ(desc.StructureByteStride, 12u);
    D3D11_RESOURCE_DIMENSION type;
    buffer->GetType(&type);
    EXPECT_EQ(type, D3D11_RESOURCE_DIMENSION_BUFFER);
    EXPECT_EQ(ReadBackAs<float>(buffer.get()), rays);

    // Without initial data a default buffer reads as zeros (an odd size too).
    ComPtr<ID3D11Buffer> blank = MakeBuffer(10, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER);
    // 10 is not a multiple of 4, and the comparison includes the size, so a length rounded up to
    // 12 would fail.
    EXPECT_EQ(ReadBack(blank.get()), std::vector<uint8_t>(10, 0));
}

TEST_F(BufferTest, MapRulesFollowTheUsage) {
    ComPtr<ID3D11Buffer> dynamic = MakeDynamicConstants(416);
    ComPtr<ID3D11Buffer> def = MakeStructured(4, 8);
    ComPtr<ID3D11Buffer> staging =
        MakeBuffer(32, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 4);
    struct MapCase {
        const char* label;
        ID3D11Buffer* buffer;
        D3D11_MAP type;
        HRESULT expected;
    } cases[] = {
        {"discard on dynamic", dynamic.get(), D3D11_MAP_WRITE_DISCARD, S_OK},
        {"read on dynamic", dynamic.get(), D3D11_MAP_READ, E_INVALIDARG},
        {"discard on default", def.get(), D3D11_MAP_WRITE_DISCARD, E_INVALIDARG},
        {"read on default", def.get(), D3D11_MAP_READ, E_INVALIDARG},
        {"read on staging", staging.get(), D3D11_MAP_READ, S_OK},
        {"write on read-only staging", staging.get(), D3D11_MAP_WRITE, E_INVALIDARG},
        {"discard on staging", staging.get(), D3D11_MAP_WRITE_DISCARD, E_INVALIDARG},
    };
    for (const MapCase& c : cases) {
        // Zeroed for each row, so a pointer from an earlier successful map cannot reach the null
        // check of a rejected one.
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(c.buffer, 0, c.type, 0, &mapped), c.expected) << c.label;
        if (c.expected == S_OK) {
            D3D11_BUFFER_DESC desc;
            c.buffer->GetDesc(&desc);
            EXPECT_NE(mapped.pData, nullptr) << c.label;
            EXPECT_EQ(mapped.RowPitch, desc.ByteWidth) << c.label;
            // Later rows and the check after the loop map the same buffers again, so a successful
            // map must be undone here.
            context->Unmap(c.buffer, 0);
        } else {
            EXPECT_EQ(mapped.pData, nullptr) << c.label;
        }
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A buffer has the single subresource 0. The same discard succeeds in the table with index 0,
    // so the index is what gets rejected.
    EXPECT_EQ(context->Map(dynamic.get(), 1, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
}

TEST_F(BufferTest, CopiesAndUpdatesTakeEffectInIssueOrder) {
    // a -> b, then a is overwritten, then b -> c: c must hold a's first contents.
    const uint32_t first[4] = {1, 2, 3, 4};
    const uint32_t second[4] = {9, 8, 7, 6};
    ComPtr<ID3D11Buffer> a = MakeStructured(4, 4, first);
    ComPtr<ID3D11Buffer> b = MakeStructured(4, 4);
    ComPtr<ID3D11Buffer> c = MakeStructured(4, 4);
    // Nothing is read back until all three commands are issued. If the update overtook the first
    // copy, c would end as 9, 8, 7, 6; if the second copy overtook the first, c would get b's
    // initial zeros.
    context->CopyResource(b.get(), a.get());
    context->UpdateSubresource(a.get(), 0, nullptr, second, 0, 0);
    context->CopyResource(c.get(), b.get());
    EXPECT_EQ(ReadBackAs<uint32_t>(c.get()), std::vector<uint32_t>(first, first + 4));
    EXPECT_EQ(ReadBackAs<uint32_t>(a.get()), std::vector<uint32_t>(second, second + 4));

    // A partial update touches only its box; a copy between different sizes does nothing.
    const uint32_t middle = 0xabcdef01;
    // For a buffer the box counts bytes along x with an exclusive right edge: 4 to 8 is the second
    // word alone. The other two axes must still span 0 to 1, or the box is empty.
    D3D11_BOX box{4, 0, 0, 8, 1, 1};
    context->UpdateSubresource(c.get(), 0, &box, &middle, 0, 0);
    EXPECT_EQ(ReadBackAs<uint32_t>(c.get()), (std::vector<uint32_t>{1, middle, 3, 4}));
    ComPtr<ID3D11Buffer> small = MakeStructured(4, 2);
    // 16 bytes into 8: a copy cut to fit would leave 9, 8 instead of the zeros small started with.
    context->CopyResource(small.get(), a.get());
    EXPECT_EQ(ReadBackAs<uint32_t>(small.get()), (std::vector<uint32_t>{0, 0}));
}

TEST_F(BufferTest, StagingReadbackRecyclesWithoutMixingUpFrames) {
    // The per-frame pattern: a fresh staging buffer per read-back, each seeing its own copy.
    ComPtr<ID3D11Buffer> source = MakeStructured(4, 1024);
    for (uint32_t frame = 0; frame < 6; ++frame) {
        // Every word carries the frame's value, from 0 to 5000 in steps of 1000, so a stale word
        // shows which frame it came from.
        std::vector<uint32_t> words(1024, frame * 1000);
        context->UpdateSubresource(source.get(), 0, nullptr, words.data(), 0, 0);
        EXPECT_EQ(ReadBackAs<uint32_t>(source.get()), words) << "frame " << frame;
    }
}

}  // namespace
}  // namespace gw::test
