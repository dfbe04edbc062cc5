// Read-only structured buffers read through uniform buffers: which buffers the SPIR-V pass
// takes (kernels from the real HLSL compiler), that the rewritten module is valid with one
// block per buffer and with buffers split over several, how views are split, and on lavapipe
// that a kernel reads the same values, zeros past the view and element counts whether its
// views are read through one uniform buffer, several or a storage buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <d3d11.h>
#include <d3dx11.h>
#include <glintwork_hooks.h>
#include <spirv-tools/libspirv.hpp>

#include "shader/shader_blob.h"
#include "spirv/uniform_promotion.h"

namespace {

namespace fs = std::filesystem;

// Compiles `source` as a cs_5_0 kernel from a temporary file; the blob's reflection.
gw::shader::ShaderInfo Compile(const std::string& source, ID3D10Blob** codeOut = nullptr) {
    // The process id in the name keeps test processes that run side by side from overwriting each
    // other's source. Within one process the calls follow one another, and the file is removed
    // before the next one writes it.
    const fs::path file =
        fs::temp_directory_path() / ("promotion-" + std::to_string(getpid()) + ".hlsl");
    // The unnamed stream closes at the end of this statement, so the text has reached the file
    // before the compiler opens it.
    std::ofstream(file) << source;
    const std::string path = file.string();
    // Each byte becomes one wide character, which is correct as long as the temporary directory's
    // path is plain ASCII.
    const std::wstring wide(path.begin(), path.end());
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = D3DX11CompileFromFileW(wide.c_str(), nullptr, nullptr, "CS", "cs_5_0", 0, 0,
                                              nullptr, &code, &errors, nullptr);
    fs::remove(file);
    gw::shader::ShaderInfo info;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed compile the default info goes back, so callers test for empty SPIR-V or a
    // null blob before going on.
    EXPECT_TRUE(SUCCEEDED(hr)) << (errors ? static_cast<const char*>(errors->GetBufferPointer())
                                          : "");
    // The compiler may hand out messages for a kernel that compiled, so they are released whatever
    // the result was.
    if (errors) errors->Release();
    if (code) {
        EXPECT_TRUE(
            gw::shader::ParseShaderBlob(code->GetBufferPointer(), code->GetBufferSize(), &info));
        // With `codeOut` the reference passes to the caller, who has to release it. After a failed
        // compile `codeOut` is not written, so callers set it to null first.
        if (codeOut) {
            *codeOut = code;
        } else {
            code->Release();
        }
    }
    return info;
}

// Runs the SPIR-V validator and appends its complaints to `messages`, one per line, for the caller
// to print when the check fails.
bool Valid(const std::vector<uint32_t>& spirv, std::string* messages) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&,
                                 const char* text) { *messages += std::string(text) + "\n"; });
    spvtools::ValidatorOptions options;
    // The buffers under test have strides of 12, 28 and 4 bytes. The default rules for uniform
    // blocks want array strides in multiples of 16, so without scalar layout the validator would
    // refuse correctly rewritten modules.
    options.SetScalarBlockLayout(true);
    return tools.Validate(spirv.data(), spirv.size(), options);
}

// t0: float3 elements, t1: 28-byte records, t3: read but also its count; u0 written; t2 is a
// RW buffer's neighbour that is never read.
const char* kReader = R"(
struct Record { int3 indices; float4 plane; };
cbuffer Constants : register(b0) { int4 index; };
StructuredBuffer<float3> points : register(t0);
StructuredBuffer<Record> records : register(t1);
StructuredBuffer<float> values : register(t3);
RWStructuredBuffer<float> results : register(u0);
[numthreads(1, 1, 1)]
void CS(uint3 id : SV_GroupID) {
    uint count, stride;
    values.GetDimensions(count, stride);
    results[0] = points[index.x].y + records[index.y].plane.w + values[index.z];
    results[1] = (float)count;
}
)";

// Runs the pass with one block per buffer under three slot masks and compares the slots taken,
// their bindings and strides, and the validity of the result.
TEST(UniformPromotion, TakesTheReadOnlyStructuredBuffersAndStaysValid) {
    const gw::shader::ShaderInfo info = Compile(kReader);
    ASSERT_FALSE(info.spirv.empty());
    // Bits 0, 1 and 3, that is 0b1011. t3 counts although the kernel also asks for its element
    // count, and bit 2 stays clear because the kernel declares nothing at t2.
    EXPECT_EQ(gw::spirv::PromotableSlots(info.spirv, 65536), (1u << 0) | (1u << 1) | (1u << 3));

    struct Case {
        uint32_t mask;
        std::vector<uint32_t> slots;
    };
    // All slots allowed, t1 alone, and none. With everything allowed the result must still be just
    // the three slots that the kernel reads.
    const Case cases[] = {{~0u, {0, 1, 3}}, {1u << 1, {1}}, {0, {}}};
    for (const Case& c : cases) {
        std::vector<uint32_t> spirv = info.spirv;
        // The pass rewrites the module in place, so each case starts from a fresh copy of the
        // compiler's output.
        const auto promoted = gw::spirv::PromoteReadOnlyStorageBuffers(&spirv, 65536, c.mask);
        std::vector<uint32_t> slots;
        for (const auto& p : promoted) {
            slots.push_back(p.slot);
            EXPECT_EQ(p.uniformBinding, gw::spirv::kPromotedUniformBindingBase + p.slot);
            EXPECT_EQ(p.storageBinding, gw::shader::kShaderResourceBindingBase + p.slot);
            // The strides are those of the HLSL types: an int3 and a float4 make 12 + 16 = 28
            // bytes, a float3 is 12 and a float 4.
            EXPECT_EQ(p.stride, p.slot == 1 ? 28u : (p.slot == 0 ? 12u : 4u));
        }
        // The order in which the pass lists the buffers is not part of what is tested.
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(slots, c.slots) << "mask " << c.mask;
        std::string messages;
        EXPECT_TRUE(Valid(spirv, &messages)) << messages;
        // When no slot is taken the module has to come back word for word, not merely valid.
        if (c.slots.empty()) {
            EXPECT_EQ(spirv, info.spirv);
        }
    }
}

TEST(UniformPromotion, SplitsLargeBuffersOverSeveralBlocksAndStaysValid) {
    const gw::shader::ShaderInfo info = Compile(kReader);
    ASSERT_FALSE(info.spirv.empty());
    std::vector<uint32_t> spirv = info.spirv;
    // Indexed by t slot: t0 is split over two blocks, t1 over three, and t3 stays in one. The zero
    // at t2 asks for nothing.
    const std::array<uint32_t, gw::spirv::kMaxPromotedSlots> blocks{2, 3, 0, 1};
    const auto promoted =
        gw::spirv::PromoteReadOnlyStorageBuffers(&spirv, gw::spirv::UniformBlockLimits{}, blocks);
    ASSERT_EQ(promoted.size(), 3u);
    for (const auto& p : promoted) {
        EXPECT_EQ(p.blocks, blocks[p.slot]) << "slot " << p.slot;
        // Split blocks hold whole elements and start on 16 bytes; one block holds all it can.
        const uint32_t expected[] = {5460, 2340, 0, 16384};
        // In 65536 bytes 5461 float3 elements would fit, but 5461 * 12 = 65532 is no multiple of
        // 16, so a split block stops at 5460 elements or 65520 bytes. For the records 2340 * 28 is
        // 65520 too. The single block of t3 takes all 65536 / 4 = 16384 floats. The entry for slot
        // 2 is never compared.
        EXPECT_EQ(p.elementsPerBlock, expected[p.slot]) << "slot " << p.slot;
    }
    std::string messages;
    EXPECT_TRUE(Valid(spirv, &messages)) << messages;
}

// Checks the arithmetic alone, without a module: how many elements a split block holds for a
// stride and alignment, and how many blocks a view of a given size then takes.
TEST(UniformPromotion, SplitBlocksHoldWholeElementsAndStartAligned) {
    struct Case {
        uint32_t stride, maxBytes, alignment, perBlock;
        uint64_t viewBytes;
        uint32_t blocks;
    };
    // The element count is rounded down until the block's size is a multiple of the alignment. For
    // stride 36 and alignment 64, 1820 records fit, but the count must be a multiple of 16, which
    // gives 1808 records or 65088 bytes. A view of three such blocks and one more record therefore
    // takes four.
    const Case cases[] = {
        {28, 65536, 16, 2340, 65536 / 28 * 28, 1},  // fits: one block
        {28, 65536, 16, 2340, 2784 * 28, 2},
        {28, 65536, 256, 2304, 2784 * 28, 2},  // 2340 records would put block 1 at 65520
        {12, 65536, 16, 5460, 65532 + 12, 2},
        {36, 65536, 64, 1808, 65088 * 3 + 36, 4},
        {4, 65536, 16, 16384, 65536 * 8, 8},
        {65540, 65536, 16, 0, 65540, 0},  // not one element fits
    };
    for (const Case& c : cases) {
        const gw::spirv::UniformBlockLimits limits{c.maxBytes, c.alignment};
        const uint32_t perBlock = gw::spirv::ElementsPerUniformBlock(c.stride, limits);
        EXPECT_EQ(perBlock, c.perBlock) << "stride " << c.stride << ", alignment " << c.alignment;
        // Block k starts at k * perBlock * stride, so if one block's size is a multiple of the
        // alignment, the start of each later block is too.
        EXPECT_EQ(uint64_t(perBlock) * c.stride % c.alignment, 0u) << "stride " << c.stride;
        // A count of zero says that the view cannot be read through uniform blocks, as with the
        // record that is larger than a block.
        EXPECT_EQ(gw::spirv::UniformBlocksFor(c.viewBytes, c.stride, limits), c.blocks)
            << "stride " << c.stride << ", view " << c.viewBytes;
    }
}

// The kernel reads `data` as well as writing it, and declares `unused` without reading it. Neither
// may be taken.
TEST(UniformPromotion, LeavesWrittenBuffersAndBuffersWithoutReadsAlone) {
    const gw::shader::ShaderInfo info = Compile(R"(
RWStructuredBuffer<float> data : register(u0);
StructuredBuffer<float> unused : register(t0);
[numthreads(1, 1, 1)]
void CS(uint3 id : SV_GroupID) { data[id.x] = data[id.x + 1] * 2; }
)");
    ASSERT_FALSE(info.spirv.empty());
    EXPECT_EQ(gw::spirv::PromotableSlots(info.spirv, 65536), 0u);
}

// Bytecode from an application reaches the pass unvalidated. Access chains into the buffers
// whose result type is no pointer type (found by the SPIR-V pass fuzzer) leave the module as
// it was, for one block and for several, instead of ending the program.
TEST(UniformPromotion, LeavesMalformedAccessChainsAlone) {
    std::vector<uint32_t> spirv = Compile(kReader).spirv;
    ASSERT_FALSE(spirv.empty());
    // A SPIR-V module starts with a header of five words. The first word of an instruction holds
    // its length in words in the upper half and the opcode in the lower half. A length of zero
    // would keep the walk on one spot for ever, so it ends the loop.
    for (size_t at = 5; at < spirv.size() && spirv[at] >> 16; at += spirv[at] >> 16) {
        // The word after the first is the result type and the next one the result id. Copying the
        // id over the type makes the access chain name itself as its type.
        if ((spirv[at] & 0xFFFF) == 65 /* OpAccessChain */) spirv[at + 1] = spirv[at + 2];
    }
    const std::vector<uint32_t> malformed = spirv;
    EXPECT_EQ(gw::spirv::PromotableSlots(spirv, 65536), 0u);
    EXPECT_TRUE(gw::spirv::PromoteReadOnlyStorageBuffers(&spirv, 65536).empty());
    std::array<uint32_t, gw::spirv::kMaxPromotedSlots> blocks;
    // Three blocks for each slot, with blocks of just 256 bytes, so that the second call asks for
    // a split of each buffer.
    blocks.fill(3);
    EXPECT_TRUE(gw::spirv::PromoteReadOnlyStorageBuffers(&spirv, {256, 16}, blocks).empty());
    // Holds after both calls, so neither may have left a half-finished rewrite behind.
    EXPECT_EQ(spirv, malformed);
}

// A buffer whose array does not start its block is left alone: the validator does not look
// into the element type of such a block, so an element with overlapping members passed it,
// and the promoted module (whose blocks start at 0) did not (found by the SPIR-V pass fuzzer).
TEST(UniformPromotion, LeavesBuffersWhoseArrayDoesNotStartTheBlockAlone) {
    std::vector<uint32_t> spirv = Compile(kReader).spirv;
    ASSERT_FALSE(spirv.empty());
    const uint32_t before = gw::spirv::PromotableSlots(spirv, 65536);
    ASSERT_NE(before & (1u << 1), 0u);  // records, at t1
    // Every block member at offset 0 is moved to -4; only the buffers' blocks have one member.
    for (size_t at = 5; at < spirv.size() && spirv[at] >> 16; at += spirv[at] >> 16) {
        if ((spirv[at] & 0xFFFF) == 72 /* OpMemberDecorate */ && (spirv[at] >> 16) == 5 &&
            spirv[at + 2] == 0 && spirv[at + 3] == 35 /* Offset */ && spirv[at + 4] == 0)
            spirv[at + 4] = 0xFFFFFFFCu;
    }
    EXPECT_EQ(gw::spirv::PromotableSlots(spirv, 65536), 0u);
    const std::vector<uint32_t> moved = spirv;
    EXPECT_TRUE(gw::spirv::PromoteReadOnlyStorageBuffers(&spirv, 65536).empty());
    EXPECT_EQ(spirv, moved);
}

// ---- On the device -----------------------------------------------------------------------

class PromotedDispatch : public ::testing::Test {
  protected:
    // Creates the device and the reader kernel that the tests share. If an ASSERT fails here the
    // test body is skipped but TearDown still runs, which is why TearDown checks these pointers
    // for null.
    void SetUp() override {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_TRUE(
            SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                        D3D11_SDK_VERSION, &device_, nullptr, &context_)));
        ID3D10Blob* code = nullptr;
        Compile(kReader, &code);
        ASSERT_NE(code, nullptr);
        ASSERT_TRUE(SUCCEEDED(device_->CreateComputeShader(code->GetBufferPointer(),
                                                           code->GetBufferSize(), nullptr, &cs_)));
        // Direct3D keeps what it needs of the bytecode, so the blob can go as soon as the shader
        // exists.
        code->Release();
    }
    void TearDown() override {
        // Buffers, views and extra shaders go first, then the shader, the context and finally the
        // device that made them.
        for (IUnknown* p : owned_) p->Release();
        if (cs_) cs_->Release();
        if (context_) context_->Release();
        if (device_) device_->Release();
    }

    template <typename T>
    T* Own(T* p) {
        // The list takes over the reference that the creating call returned. Tests must not
        // release such an object themselves, or TearDown would release it a second time.
        owned_.push_back(p);
        return p;
    }

    // A stride other than zero makes a structured buffer, and zero a plain one as for constants
    // and staging. Without `data` the contents start undefined.
    ID3D11Buffer* Buffer(UINT bytes, UINT bind, UINT stride, const void* data,
                         D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0) {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = bytes;
        desc.Usage = usage;
        desc.BindFlags = bind;
        desc.CPUAccessFlags = cpu;
        desc.MiscFlags = stride ? D3D11_RESOURCE_MISC_BUFFER_STRUCTURED : 0;
        desc.StructureByteStride = stride;
        D3D11_SUBRESOURCE_DATA init{data, 0, 0};
        ID3D11Buffer* b = nullptr;
        EXPECT_TRUE(SUCCEEDED(device_->CreateBuffer(&desc, data ? &init : nullptr, &b)));
        return Own(b);
    }

    // `first` and `count` are in elements, not bytes. The format stays zero, which is the unknown
    // format that views of structured buffers require.
    ID3D11ShaderResourceView* View(ID3D11Buffer* b, UINT first, UINT count) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
        desc.BufferEx.FirstElement = first;
        desc.BufferEx.NumElements = count;
        ID3D11ShaderResourceView* v = nullptr;
        EXPECT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(b, &desc, &v)));
        return Own(v);
    }

    // Runs the reader once; results[0] and results[1].
    std::vector<float> Run(ID3D11ShaderResourceView* const views[4], const int index[4]) {
        // Sixteen bytes are the int4 of the kernel's constant buffer, so `index` must have four
        // values though the kernel uses three.
        ID3D11Buffer* constants = Buffer(16, D3D11_BIND_CONSTANT_BUFFER, 0, index);
        // A new buffer for each run, so that the values of an earlier run cannot pass for this
        // one's.
        ID3D11Buffer* results = Buffer(8, D3D11_BIND_UNORDERED_ACCESS, 4, nullptr);
        D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
        uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        uavDesc.Buffer.NumElements = 2;
        ID3D11UnorderedAccessView* uav = nullptr;
        EXPECT_TRUE(SUCCEEDED(device_->CreateUnorderedAccessView(results, &uavDesc, &uav)));
        Own(uav);
        context_->CSSetShader(cs_, nullptr, 0);
        context_->CSSetConstantBuffers(0, 1, &constants);
        context_->CSSetShaderResources(0, 4, views);
        context_->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
        context_->Dispatch(1, 1, 1);
        // The CPU cannot map the results buffer itself. CopyResource needs both buffers to be the
        // same size, here two floats.
        ID3D11Buffer* staging =
            Buffer(8, 0, 0, nullptr, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
        context_->CopyResource(staging, results);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // The results expected of this kernel are zero or more, so -1 left by a failed Map shows
        // up as a mismatch.
        std::vector<float> out(2, -1.0f);
        if (SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            std::memcpy(out.data(), mapped.pData, 8);
            context_->Unmap(staging, 0);
        }
        return out;
    }

    // Asked after a dispatch, because the choice between uniform and storage buffers can depend on
    // the views that were bound.
    uint32_t PromotedSlots() {
        return gw::hooks::PromotedSlots(cs_);
    }

    ID3D11ComputeShader* Shader(const char* source) {
        ID3D10Blob* code = nullptr;
        Compile(source, &code);
        if (!code) return nullptr;
        ID3D11ComputeShader* cs = nullptr;
        EXPECT_TRUE(SUCCEEDED(device_->CreateComputeShader(code->GetBufferPointer(),
                                                           code->GetBufferSize(), nullptr, &cs)));
        code->Release();
        return cs ? Own(cs) : nullptr;
    }

    // `bytes` has to be the full size of `source`, since CopyResource copies whole resources of
    // equal size. Map waits until the GPU has finished the dispatch that wrote them.
    std::vector<float> ReadFloats(ID3D11Buffer* source, UINT bytes) {
        ID3D11Buffer* staging =
            Buffer(bytes, 0, 0, nullptr, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
        context_->CopyResource(staging, source);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<float> out(bytes / 4, -1.0f);
        if (SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            std::memcpy(out.data(), mapped.pData, bytes);
            context_->Unmap(staging, 0);
        }
        return out;
    }

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    ID3D11ComputeShader* cs_ = nullptr;
    // References from Own, released by TearDown.
    std::vector<IUnknown*> owned_;
};

TEST_F(PromotedDispatch, ReadsAreDirect3DsWithAndWithoutUniformBuffers) {
    // Element i of every buffer holds recognisable values: points[i].y = i, records[i].plane.w
    // = 1000 i, values[i] = 0.5 i.
    const int big = 70000;  // 280 KB of floats: too big for a uniform buffer
    std::vector<float> points(3 * 64), records(7 * 64), values(big);
    for (int i = 0; i < 64; ++i) {
        points[size_t(3 * i + 1)] = float(i);
        // A record is seven floats wide: three for the indices and four for the plane, whose w is
        // the last, at offset 6. The other fields stay zero, so a read of the wrong field shows.
        records[size_t(7 * i + 6)] = 1000.0f * float(i);
    }
    for (int i = 0; i < big; ++i) values[size_t(i)] = 0.5f * float(i);
    const UINT srv = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Buffer* pointBuffer = Buffer(12 * 64, srv, 12, points.data());
    ID3D11Buffer* recordBuffer = Buffer(28 * 64, srv, 28, records.data());
    ID3D11Buffer* valueBuffer = Buffer(4 * big, srv, 4, values.data());

    struct Case {
        const char* name;
        UINT pointFirst, recordFirst, valueFirst, valueCount;
        uint32_t promoted;  // t slots expected to be read through uniform buffers
    };
    // All must read the same, through one uniform buffer per view or, for the value view
    // over 64 KB, two.
    const Case cases[] = {
        {"views from element 0", 0, 0, 0, 40, 0b1011},
        {"views further in", 4, 4, 12, 52, 0b1011},
        {"value view over 64 KB, in two uniform buffers", 0, 0, 4, 20000, 0b1011},
    };
    // Indices: inside the view, one past its end, far past it (beyond what a uniform array
    // holds), and negative.
    const int indices[][3] = {{5, 7, 9}, {60, 61, 40}, {0, 70, 30000}, {-1, 1, -3}};
    for (const Case& c : cases) {
        // The point and record views run to the end of their buffers, while the value view ends
        // well before its buffer does.
        const UINT pointCount = 64 - c.pointFirst, recordCount = 64 - c.recordFirst;
        ID3D11ShaderResourceView* views[4] = {View(pointBuffer, c.pointFirst, pointCount),
                                              View(recordBuffer, c.recordFirst, recordCount),
                                              nullptr,
                                              View(valueBuffer, c.valueFirst, c.valueCount)};
        for (const auto& ix : indices) {
            const int index[4] = {ix[0], ix[1], ix[2], 0};
            // For the first case and indices 60, 61 and 40 the sum is 60 + 61000 + 0. Value 40
            // exists in the buffer and is 20, but the view ends at 40 elements, so it has to read
            // as zero. The sums are exact in single precision, which allows the comparison for
            // equality.
            auto inView = [](int i, UINT count) { return i >= 0 && UINT(i) < count; };
            const float expected =
                (inView(ix[0], pointCount) ? float(int(c.pointFirst) + ix[0]) : 0.0f) +
                (inView(ix[1], recordCount) ? 1000.0f * float(int(c.recordFirst) + ix[1]) : 0.0f) +
                (inView(ix[2], c.valueCount) ? 0.5f * float(int(c.valueFirst) + ix[2]) : 0.0f);
            const std::vector<float> got = Run(views, index);
            EXPECT_EQ(got[0], expected)
                << c.name << ", indices " << ix[0] << " " << ix[1] << " " << ix[2];
            // The count is that of the view, such as 40, and not the 70000 elements of the buffer.
            EXPECT_EQ(got[1], float(c.valueCount)) << c.name;
            EXPECT_EQ(PromotedSlots(), c.promoted) << c.name;
        }
    }
}

// Each thread reads one record and one point component at the indices of its probe; the eight
// threads of a group read from different blocks. The component index is not a constant.
const char* kSplitReader = R"(
struct Record { int3 indices; float4 plane; };
StructuredBuffer<int4> probes : register(t0);  // record index, point index, component
StructuredBuffer<Record> records : register(t1);
StructuredBuffer<float3> points : register(t2);
RWStructuredBuffer<float4> results : register(u0);
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    int4 probe = probes[id.x];
    Record r = records[probe.x];
    uint count, stride;
    records.GetDimensions(count, stride);
    results[id.x] = float4(r.plane.w, float(r.indices.y), points[probe.y][probe.z], float(count));
}
)";

// Compares 64 probes with values computed on the CPU for three pairs of views. The same kernel
// sees a different number of blocks from case to case, so the choice has to follow the bound
// views.
TEST_F(PromotedDispatch, ViewsOver64KBReadAsDirect3DThroughSeveralUniformBuffers) {
    ID3D11ComputeShader* cs = Shader(kSplitReader);
    ASSERT_NE(cs, nullptr);
    // Record i: indices.y = 3i + 1, plane.w = i + 0.5 (28 bytes). Point i: (i, i + 0.25, -i)
    // (12 bytes). 2340 records or 5460 points make one split block.
    const int recordTotal = 21064, pointTotal = 6000;
    std::vector<float> records(size_t(7 * recordTotal)), points(size_t(3 * pointTotal));
    for (int i = 0; i < recordTotal; ++i) {
        const int32_t y = 3 * i + 1;
        // The field is an int in the kernel, so its bits are copied into the float array without
        // conversion.
        std::memcpy(&records[size_t(7 * i + 1)], &y, 4);
        records[size_t(7 * i + 6)] = float(i) + 0.5f;
    }
    for (int i = 0; i < pointTotal; ++i) {
        points[size_t(3 * i)] = float(i);
        points[size_t(3 * i + 1)] = float(i) + 0.25f;
        points[size_t(3 * i + 2)] = -float(i);
    }
    const UINT srv = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Buffer* recordBuffer = Buffer(28 * recordTotal, srv, 28, records.data());
    ID3D11Buffer* pointBuffer = Buffer(12 * pointTotal, srv, 12, points.data());

    // Indices in the first block, on both sides of each block boundary, at the view's end,
    // past it in the last block, past every block, and negative.
    const int recordIndices[] = {0,    1,    2339, 2340,  2341, 4679,  4680,  7019,  7020,  4699,
                                 4700, 6999, 7000, 18725, -1,   -2340, 21063, 21064, 100000};
    // With 6000 points, 5459 and 5460 lie on either side of the block boundary and 5999 is the
    // last point. 6000 and 10919 are past the view but would still fall in the second block, and
    // 10920 is past both.
    const int pointIndices[] = {0, 5459, 5460, 5461, 5999, 6000, 10919, 10920, -1, 70000, 4};
    const int probeCount = 8 * 8;
    std::vector<int32_t> probes(size_t(4 * probeCount));
    // The lists have 19 and 11 entries, so their pairing shifts from one pass to the next. Each
    // point index also meets all three components, since 11 is no multiple of 3.
    for (int i = 0; i < probeCount; ++i) {
        probes[size_t(4 * i)] = recordIndices[size_t(i) % std::size(recordIndices)];
        probes[size_t(4 * i + 1)] = pointIndices[size_t(i) % std::size(pointIndices)];
        probes[size_t(4 * i + 2)] = i % 3;
    }
    ID3D11Buffer* probeBuffer = Buffer(16 * probeCount, srv, 16, probes.data());
    // Shared by the cases, as each dispatch overwrites all 64 rows.
    ID3D11Buffer* results = Buffer(16 * probeCount, D3D11_BIND_UNORDERED_ACCESS, 16, nullptr);
    D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
    uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    uavDesc.Buffer.NumElements = probeCount;
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_TRUE(SUCCEEDED(device_->CreateUnorderedAccessView(results, &uavDesc, &uav)));
    Own(uav);

    struct Case {
        const char* name;
        UINT recordFirst, recordCount, pointFirst, pointCount;
        uint32_t recordBlocks, pointBlocks;  // uniform buffers expected; 0: a storage buffer
    };
    // 7000 records need three blocks of 2340. 4700 records fill two with 4680 and leave 20 for a
    // third. 5461 points are 65532 bytes and fit one block, because the rounding to 5460 matters
    // just for split blocks. 21064 records would take ten blocks, so a storage buffer is expected.
    const Case cases[] = {
        {"196 KB of records, 72 KB of points", 0, 7000, 0, 6000, 3, 2},
        {"views further in; 20 records in the last block; points filling one", 4, 4700, 4, 5461, 3,
         1},
        {"590 KB of records: past eight uniform buffers", 0, recordTotal, 0, 6000, 0, 2},
    };
    for (const Case& c : cases) {
        ID3D11ShaderResourceView* views[3] = {View(probeBuffer, 0, probeCount),
                                              View(recordBuffer, c.recordFirst, c.recordCount),
                                              View(pointBuffer, c.pointFirst, c.pointCount)};
        context_->CSSetShader(cs, nullptr, 0);
        context_->CSSetShaderResources(0, 3, views);
        context_->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
        // Eight groups of eight threads, one thread per probe.
        context_->Dispatch(probeCount / 8, 1, 1);
        EXPECT_EQ(gw::hooks::UniformBlocks(cs, 1), c.recordBlocks) << c.name;
        EXPECT_EQ(gw::hooks::UniformBlocks(cs, 2), c.pointBlocks) << c.name;
        const std::vector<float> got = ReadFloats(results, 16 * probeCount);
        for (int i = 0; i < probeCount; ++i) {
            const int r = probes[size_t(4 * i)], p = probes[size_t(4 * i + 1)];
            const int component = probes[size_t(4 * i + 2)];
            // In the second case record index 4699 is the view's last and reads record 4703 of the
            // buffer, giving 4703.5 and 14110. Index 4700 must give zeros although the buffer goes
            // on.
            const bool recordIn = r >= 0 && UINT(r) < c.recordCount;
            const bool pointIn = p >= 0 && UINT(p) < c.pointCount;
            // Numbers within the whole buffer. They can lie outside it, so `points` is read below
            // only where `pointIn` holds.
            const int record = int(c.recordFirst) + r, point = int(c.pointFirst) + p;
            const float expected[4] = {
                recordIn ? float(record) + 0.5f : 0.0f, recordIn ? float(3 * record + 1) : 0.0f,
                pointIn ? points[size_t(3 * point + component)] : 0.0f, float(c.recordCount)};
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(got[size_t(4 * i + k)], expected[k])
                    << c.name << ": record " << r << ", point " << p << "[" << component
                    << "], value " << k;
        }
    }
}

}  // namespace
