// The pipelines of a compute program on lavapipe: only what its dispatches take is built; the
// one its first dispatch takes is built ahead, from the moment a device is made when the last
// start recorded it, else from the program's creation (the recorded variant, or the guess:
// every promotable slot through one uniform buffer); on a device with shader objects, from the
// driver's binary the record keeps, or from the words when the driver refuses it; the records
// survive damage, a folder that cannot be written, GLINTWORK_SHADER_CACHE=0 and writers in two
// processes at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <d3d11.h>
#include <d3dx11.h>
#include <glintwork_hooks.h>

#include "vulkan/vk_first_dispatch.h"

namespace {

namespace fs = std::filesystem;

// t0, t1 and t3 can be read through uniform buffers; u0 is written.
const char* kReader = R"(
struct Record { int3 indices; float4 plane; };
StructuredBuffer<float3> points : register(t0);
StructuredBuffer<Record> records : register(t1);
StructuredBuffer<float> values : register(t3);
RWStructuredBuffer<float> results : register(u0);
[numthreads(1, 1, 1)]
void CS(uint3 id : SV_GroupID) {
    results[0] = points[2].y + records[3].plane.w + values[4];
}
)";

// Nothing to promote: its only buffer is written.
const char* kWriter = R"(
RWStructuredBuffer<float> results : register(u0);
[numthreads(1, 1, 1)]
void CS(uint3 id : SV_GroupID) { results[0] = 7.0; }
)";

ID3D10Blob* CompileKernel(const char* source, const fs::path& folder) {
    const fs::path file = folder / "kernel.hlsl";
    std::ofstream(file) << source;
    const std::string path = file.string();
    const std::wstring wide(path.begin(), path.end());
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = D3DX11CompileFromFileW(wide.c_str(), nullptr, nullptr, "CS", "cs_5_0", 0, 0,
                                              nullptr, &code, &errors, nullptr);
    EXPECT_TRUE(SUCCEEDED(hr)) << (errors ? static_cast<const char*>(errors->GetBufferPointer())
                                          : "");
    if (errors) errors->Release();
    return code;
}

class FirstDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = fs::temp_directory_path() /
                   ("first-dispatch-test-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
        cache_ = scratch_ / "cache";
        UseCache(cache_.string());
        reader_ = CompileKernel(kReader, scratch_);
        ASSERT_NE(reader_, nullptr);
        MakeDevice();
    }
    void TearDown() override {
        ReleaseDevice();
        if (reader_) reader_->Release();
        fs::remove_all(scratch_);
        unsetenv("GLINTWORK_SHADER_CACHE");
    }

    // A device as a new start makes it (it reads the records then), with the views.
    void MakeDevice() {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_TRUE(
            SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                        D3D11_SDK_VERSION, &device_, nullptr, &context_)));
        // Element i holds i in each buffer's read member; t3's buffers are float arrays.
        std::vector<float> points(3 * 16), records(7 * 16), values(64);
        for (int i = 0; i < 16; ++i) {
            points[size_t(3 * i + 1)] = float(i);
            records[size_t(7 * i + 6)] = 100.0f * float(i);
        }
        for (int i = 0; i < 64; ++i) values[size_t(i)] = 10000.0f * float(i);
        const UINT srv = D3D11_BIND_SHADER_RESOURCE;
        pointView_ = View(Buffer(12 * 16, srv, 12, points.data()), 0, 16);
        recordView_ = View(Buffer(28 * 16, srv, 28, records.data()), 0, 16);
        smallValues_ = View(Buffer(4 * 64, srv, 4, values.data()), 0, 64);
        // 560 KB: more uniform buffers than one view may take, so t3 stays a storage buffer.
        std::vector<float> many(140000);
        for (size_t i = 0; i < many.size(); ++i) many[i] = 12500.0f * float(i);
        largeValues_ = View(Buffer(4 * 140000, srv, 4, many.data()), 0, 140000);
        results_ = Buffer(16, D3D11_BIND_UNORDERED_ACCESS, 4, nullptr);
        D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
        uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        uavDesc.Buffer.NumElements = 4;
        ASSERT_TRUE(SUCCEEDED(device_->CreateUnorderedAccessView(results_, &uavDesc, &uav_)));
        owned_.push_back(uav_);
    }
    void ReleaseDevice() {
        for (IUnknown* p : owned_) p->Release();
        owned_.clear();
        if (context_) context_->Release();
        if (device_) device_->Release();
        context_ = nullptr;
        device_ = nullptr;
    }

    static void UseCache(const std::string& value) {
        setenv("GLINTWORK_SHADER_CACHE", value.c_str(), 1);
    }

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
        if (b) owned_.push_back(b);
        return b;
    }

    ID3D11ShaderResourceView* View(ID3D11Buffer* b, UINT first, UINT count) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
        desc.BufferEx.FirstElement = first;
        desc.BufferEx.NumElements = count;
        ID3D11ShaderResourceView* v = nullptr;
        EXPECT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(b, &desc, &v)))
            << first << " " << count;
        if (v) owned_.push_back(v);
        return v;
    }

    ID3D11ComputeShader* Shader(ID3D10Blob* code) {
        ID3D11ComputeShader* cs = nullptr;
        EXPECT_TRUE(SUCCEEDED(device_->CreateComputeShader(code->GetBufferPointer(),
                                                           code->GetBufferSize(), nullptr, &cs)));
        if (cs) owned_.push_back(cs);
        return cs;
    }

    // One dispatch of `cs` with the small or the large view at t3; results[0].
    float Run(ID3D11ComputeShader* cs, bool smallT3) {
        ID3D11ShaderResourceView* views[4] = {pointView_, recordView_, nullptr,
                                              smallT3 ? smallValues_ : largeValues_};
        context_->CSSetShader(cs, nullptr, 0);
        context_->CSSetShaderResources(0, 4, views);
        context_->CSSetUnorderedAccessViews(0, 1, &uav_, nullptr);
        context_->Dispatch(1, 1, 1);
        ID3D11Buffer* staging =
            Buffer(16, 0, 0, nullptr, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
        context_->CopyResource(staging, results_);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        float out = -1.0f;
        if (SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            std::memcpy(&out, mapped.pData, 4);
            context_->Unmap(staging, 0);
        }
        return out;
    }

    // The records of first dispatches in the cache folder, and the records of starts.
    std::vector<gw::vk::FirstDispatchRecord> Records() const {
        std::vector<gw::vk::FirstDispatchRecord> out;
        for (const fs::path& file : Files())
            if (file.filename().string().rfind("launch-", 0) != 0) {
                const auto r = gw::vk::RecallFirstDispatch(file.parent_path(), file.filename());
                EXPECT_TRUE(r.has_value()) << file;
                if (r) out.push_back(*r);
            }
        return out;
    }
    std::vector<fs::path> Files() const {
        std::vector<fs::path> out;
        const fs::path folder = cache_ / "first-dispatch";
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
        return out;
    }
    static gw::vk::UniformBlockCounts Blocks(std::initializer_list<uint32_t> first) {
        gw::vk::UniformBlockCounts b{};
        std::copy(first.begin(), first.end(), b.begin());
        return b;
    }

    struct Built {
        uint32_t all, ahead;
    };
    static Built BuiltOf(ID3D11ComputeShader* cs) {
        Built b{};
        b.all = gw::hooks::ComputePipelinesBuilt(cs, &b.ahead);
        return b;
    }

    // What the reader writes with the small and with the large view at t3.
    static constexpr float kSmall = 2.0f + 300.0f + 40000.0f;
    static constexpr float kLarge = 2.0f + 300.0f + 50000.0f;

    fs::path scratch_, cache_;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    ID3D10Blob* reader_ = nullptr;
    ID3D11ShaderResourceView *pointView_ = nullptr, *recordView_ = nullptr,
                             *smallValues_ = nullptr, *largeValues_ = nullptr;
    ID3D11Buffer* results_ = nullptr;
    ID3D11UnorderedAccessView* uav_ = nullptr;
    std::vector<IUnknown*> owned_;
};

TEST_F(FirstDispatch, AProgramBuildsAheadWhatItsFirstDispatchTookLastTime) {
    // No record: the guess (t0, t1, t3 through uniform buffers) is built ahead, but the first
    // dispatch cannot take it (t3's view is too large) and builds its own; the storage-buffer
    // pipeline is never built.
    ID3D11ComputeShader* first = Shader(reader_);
    EXPECT_FALSE(gw::hooks::ComputePipelineFromLastStart(first));
    EXPECT_EQ(Run(first, false), kLarge);
    EXPECT_EQ(gw::hooks::PromotedSlots(first), 0b0011u);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].blocks, Blocks({1, 1, 0, 0}));
    EXPECT_EQ(Records()[0].entryPoint, "CS");

    // The next program from the same code builds that one ahead, and it is all that is built.
    ID3D11ComputeShader* next = Shader(reader_);
    EXPECT_EQ(Run(next, false), kLarge);
    Built b = BuiltOf(next);
    EXPECT_EQ(b.all, 1u);
    EXPECT_EQ(b.ahead, 1u);
    // A later dispatch that can promote t3 too builds that variant then; the record stays
    // what the first dispatch took.
    EXPECT_EQ(Run(next, true), kSmall);
    EXPECT_EQ(gw::hooks::PromotedSlots(next), 0b1011u);
    b = BuiltOf(next);
    EXPECT_EQ(b.all, 2u);
    EXPECT_EQ(b.ahead, 1u);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].blocks, Blocks({1, 1, 0, 0}));
}

TEST_F(FirstDispatch, TheNextStartsDeviceBuildsItBeforeTheProgramExists) {
    EXPECT_EQ(Run(Shader(reader_), true), kSmall);
    // As a new start of this test: the device reads the records as it is made.
    ReleaseDevice();
    MakeDevice();
    ID3D11ComputeShader* again = Shader(reader_);
    EXPECT_TRUE(gw::hooks::ComputePipelineFromLastStart(again));
    EXPECT_EQ(Run(again, true), kSmall);
    EXPECT_EQ(gw::hooks::PromotedSlots(again), 0b1011u);
    const Built b = BuiltOf(again);
    EXPECT_EQ(b.all, 1u);
    EXPECT_EQ(b.ahead, 1u);
    // Only one program's: another program builds its own.
    ID3D10Blob* code = CompileKernel(kWriter, scratch_);
    ASSERT_NE(code, nullptr);
    ID3D11ComputeShader* other = Shader(code);
    code->Release();
    EXPECT_FALSE(gw::hooks::ComputePipelineFromLastStart(other));
    EXPECT_EQ(Run(other, true), 7.0f);
}

TEST_F(FirstDispatch, WithoutAnythingToPromoteTheOwnPipelineIsBuiltAhead) {
    ID3D10Blob* code = CompileKernel(kWriter, scratch_);
    ASSERT_NE(code, nullptr);
    ID3D11ComputeShader* cs = Shader(code);
    EXPECT_EQ(Run(cs, true), 7.0f);
    Built b = BuiltOf(cs);
    EXPECT_EQ(b.all, 1u);
    EXPECT_EQ(b.ahead, 1u);
    // And at the next start it is ready when the program comes.
    ReleaseDevice();
    MakeDevice();
    cs = Shader(code);
    code->Release();
    EXPECT_TRUE(gw::hooks::ComputePipelineFromLastStart(cs));
    EXPECT_EQ(Run(cs, true), 7.0f);
    b = BuiltOf(cs);
    EXPECT_EQ(b.all, 1u);
    EXPECT_EQ(b.ahead, 1u);
}

TEST_F(FirstDispatch, TheNextStartMakesItFromTheDriversBinaryOrElseFromTheWords) {
    const char* validation = std::getenv("GLINTWORK_VALIDATION");
    const char* objects = std::getenv("GLINTWORK_SHADER_OBJECTS");
    if ((validation && std::strcmp(validation, "1") == 0) ||
        (objects && std::strcmp(objects, "0") == 0))
        GTEST_SKIP() << "no shader objects under the validation layer or when turned off";
    if (gw::hooks::DescribeDevice(device_).driver.find("Mesa 22") != std::string::npos)
        GTEST_SKIP() << "no shader objects on this driver";
    EXPECT_EQ(Run(Shader(reader_), true), kSmall);
    ASSERT_EQ(Records().size(), 1u);
    gw::vk::FirstDispatchRecord record = Records()[0];
    ASSERT_GT(record.binary.size(), 16u);

    ReleaseDevice();
    MakeDevice();
    ID3D11ComputeShader* cs = Shader(reader_);
    EXPECT_EQ(Run(cs, true), kSmall);
    bool fromBinary = false;
    EXPECT_TRUE(gw::hooks::ComputePipelineFromLastStart(cs, &fromBinary));
    EXPECT_TRUE(fromBinary);

    // A binary the driver does not take, the record still whole (its version, at the start,
    // is not the driver's; a byte of its contents differs from what the driver made): made
    // from the record's words instead, and the same answer.
    fs::path file;
    for (const fs::path& f : Files())
        if (f.filename().string().rfind("launch-", 0) != 0) file = f;
    for (const size_t at : {size_t(0), record.binary.size() / 2}) {
        gw::vk::FirstDispatchRecord changed = record;
        changed.binary[at] ^= 0x01;
        ASSERT_TRUE(gw::vk::RememberFirstDispatch(file.parent_path(), file.filename(), changed));
        ReleaseDevice();
        MakeDevice();
        cs = Shader(reader_);
        EXPECT_EQ(Run(cs, true), kSmall) << "byte " << at;
        EXPECT_TRUE(gw::hooks::ComputePipelineFromLastStart(cs, &fromBinary)) << "byte " << at;
        EXPECT_FALSE(fromBinary) << "byte " << at;
        // That start wrote the binary again as the driver makes it: the next one takes it.
        ReleaseDevice();
        MakeDevice();
        cs = Shader(reader_);
        EXPECT_EQ(Run(cs, true), kSmall) << "byte " << at;
        EXPECT_TRUE(gw::hooks::ComputePipelineFromLastStart(cs, &fromBinary)) << "byte " << at;
        EXPECT_TRUE(fromBinary) << "byte " << at;
    }
}

TEST_F(FirstDispatch, ADamagedRecordIsIgnoredAndRewritten) {
    EXPECT_EQ(Run(Shader(reader_), true), kSmall);
    ASSERT_EQ(Records().size(), 1u);
    fs::path record;
    for (const fs::path& file : Files())
        if (file.filename().string().rfind("launch-", 0) != 0) record = file;
    std::string whole;
    {
        std::ifstream in(record, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        whole = bytes.str();
    }
    std::string flipped = whole;
    flipped[flipped.size() / 2] ^= 0x10;
    for (const std::string& damaged :
         {std::string(), whole.substr(0, whole.size() / 2), flipped, whole + "x",
          std::string("glintwork first dispatch 3\n") + std::string(200, '\xff')}) {
        std::ofstream(record, std::ios::binary | std::ios::trunc) << damaged;
        // A new start: the device's build from the record is not made, nor the program's.
        ReleaseDevice();
        MakeDevice();
        ID3D11ComputeShader* cs = Shader(reader_);
        EXPECT_FALSE(gw::hooks::ComputePipelineFromLastStart(cs));
        EXPECT_EQ(Run(cs, true), kSmall);
        // The guess is what this dispatch takes: one pipeline, built ahead.
        const Built b = BuiltOf(cs);
        EXPECT_EQ(b.all, 1u);
        EXPECT_EQ(b.ahead, 1u);
        std::ifstream in(record, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str(), whole) << "rewritten after damage of " << damaged.size() << " bytes";
    }
}

TEST_F(FirstDispatch, TheGuessLeavesBuffersReadPerInvocationAsStorageBuffers) {
    // t3 is read at the dispatch thread's id, so the guess takes it to be too large for a
    // uniform buffer; with the large view bound it is, and the guess is what the dispatch takes.
    ID3D10Blob* code = CompileKernel(R"(
struct Record { int3 indices; float4 plane; };
StructuredBuffer<float3> points : register(t0);
StructuredBuffer<Record> records : register(t1);
StructuredBuffer<float> values : register(t3);
RWStructuredBuffer<float> results : register(u0);
[numthreads(1, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    results[0] = points[2].y + records[3].plane.w + values[id.x + 4];
}
)", scratch_);
    ASSERT_NE(code, nullptr);
    ID3D11ComputeShader* cs = Shader(code);
    code->Release();
    EXPECT_EQ(Run(cs, false), kLarge);
    EXPECT_EQ(gw::hooks::PromotedSlots(cs), 0b0011u);
    const Built b = BuiltOf(cs);
    EXPECT_EQ(b.all, 1u);
    EXPECT_EQ(b.ahead, 1u);
}

TEST_F(FirstDispatch, NoRecordWhenTurnedOffOrTheFolderCannotBeMade) {
    const fs::path blocker = scratch_ / "a-file";
    std::ofstream(blocker) << "not a folder";
    for (const std::string& setting : {std::string("0"), (blocker / "cache").string()}) {
        UseCache(setting);
        ReleaseDevice();
        MakeDevice();
        ID3D11ComputeShader* cs = Shader(reader_);
        EXPECT_EQ(Run(cs, false), kLarge) << setting;
        EXPECT_EQ(Run(cs, true), kSmall) << setting;
    }
    EXPECT_TRUE(Files().empty());
    for (const auto& entry : fs::recursive_directory_iterator(scratch_))
        EXPECT_NE(entry.path().filename(), "first-dispatch") << entry.path();
}

TEST(FirstDispatchRecord, WritersInTwoProcessesLeaveAWholeRecord) {
    const fs::path folder =
        fs::temp_directory_path() / ("first-dispatch-writers-" + std::to_string(getpid()));
    fs::remove_all(folder);
    gw::vk::FirstDispatchRecord a, b;
    a.blocks[0] = 1;
    a.entryPoint = "CS";
    a.bindings = {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT}};
    a.words.assign(20000, 0x07230203u);
    b.blocks[1] = 2;
    b.blocks[5] = 8;
    b.requiredSubgroupSize = 8;
    b.entryPoint = "main";
    b.words.assign(3, 1u);
    const std::string key = gw::vk::FirstDispatchKey({1, 2, 3}, "CS", "device");
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            for (int i = 0; i < 300; ++i)
                if (!gw::vk::RememberFirstDispatch(folder, key, c == 0 ? a : b)) _exit(1);
            _exit(0);
        }
    }
    int torn = 0, read = 0;
    for (int i = 0; i < 300; ++i) {
        const auto got = gw::vk::RecallFirstDispatch(folder, key);
        if (!got) continue;  // not written yet
        ++read;
        if (*got != a && *got != b) ++torn;
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(torn, 0) << "of " << read << " reads";
    const auto last = gw::vk::RecallFirstDispatch(folder, key);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(*last == a || *last == b);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

TEST(FirstDispatchRecord, TheFolderKeepsTheRecordsWrittenLast) {
    const fs::path folder =
        fs::temp_directory_path() / ("first-dispatch-bound-" + std::to_string(getpid()));
    fs::remove_all(folder);
    gw::vk::FirstDispatchRecord record;
    record.entryPoint = "CS";
    record.words = {0x07230203u, 1, 2, 3, 4};
    const size_t written = gw::vk::kMaxFirstDispatchFiles + 40;
    std::vector<std::string> keys;
    for (size_t i = 0; i < written; ++i) {
        keys.push_back(gw::vk::FirstDispatchKey({uint32_t(i)}, "CS", "device"));
        ASSERT_TRUE(gw::vk::RememberFirstDispatch(folder, keys.back(), record));
    }
    // Writing one again adds nothing.
    ASSERT_TRUE(gw::vk::RememberFirstDispatch(folder, keys.back(), record));
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
              gw::vk::kMaxFirstDispatchFiles);
    EXPECT_TRUE(gw::vk::RecallFirstDispatch(folder, keys.back()).has_value());
    EXPECT_FALSE(gw::vk::RecallFirstDispatch(folder, keys.front()).has_value());
    fs::remove_all(folder);
}

}  // namespace
