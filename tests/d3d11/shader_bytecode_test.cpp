// Compiled shaders handed to the device: a damaged blob, one whose fields no longer match its
// module, and one that asks more than the device has are each refused with E_INVALIDARG and
// one line that says why, even when the blob was signed again after the change. A module the
// compiler read back from its cache is not validated again, but one byte changed in it is.
#include "d3d11_test_support.h"

#include <d3dcompiler.h>

#include "d3dx/compile_cache.h"
#include "shader/shader_blob.h"
#include "spirv/module.h"
#include "spirv/validate.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

namespace gw::test {
namespace {

// The table tests below find parts of this kernel by value, so its shape matters. The sizes 37
// (group-shared) and 5 (per invocation) are looked up as constants, and the first match is edited,
// so neither should turn up earlier with another meaning. The additions supply the OpIAdd that the
// cache test turns into OpFAdd, and `id` supplies the built-in decoration one row rewrites.
constexpr char kKernel[] = R"(
cbuffer C : register(b1) { uint count; };
StructuredBuffer<uint> input : register(t2);
RWStructuredBuffer<uint> output : register(u0);
groupshared uint scratch[37];
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint own[5];
    own[(id.x + 1) % 5] = id.x;
    own[id.x % 5] = input[id.x];
    scratch[id.x % 37] = own[(id.x + 1) % 5];
    GroupMemoryBarrierWithGroupSync();
    if (id.x < count) output[id.x] = scratch[(id.x + 1) % 37];
}
)";

// One source gives both graphics stages. The vertex shader's two inputs supply the location
// decorations that the rows edit, and the sampler in the pixel shader is what the sampler row
// moves.
constexpr char kGraphics[] = R"(
struct V { float4 position : SV_POSITION; float2 uv : TEXCOORD1; };
Texture2D image : register(t0);
SamplerState linearSampler : register(s3);
V VS(float3 p : POSITION, float2 uv : TEXCOORD1) { V v; v.position = float4(p, 1); v.uv = uv; return v; }
float4 PS(V v) : SV_TARGET { return image.Sample(linearSampler, v.uv); }
)";

// Compiles and parses the blob back into its fields, so that a test can change one and serialize
// it again. Failures are reported with EXPECT, because gtest's ASSERT cannot be used in a function
// that returns a value; after a failed compile the caller therefore gets a default ShaderInfo.
shader::ShaderInfo CompileInfo(const char* source, const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(source, std::strlen(source), "bytecode.hlsl", nullptr, nullptr,
                                  entry, profile, 0, 0, &code, &errors);
    shader::ShaderInfo info;
    // The compiler's messages are streamed in, so a kernel that no longer compiles shows why.
    // `errors` may be null, hence the empty string.
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (code) {
        EXPECT_TRUE(
            shader::ParseShaderBlob(code->GetBufferPointer(), code->GetBufferSize(), &info));
        code->Release();
    }
    if (errors) errors->Release();
    return info;
}

// Rewrites the first operand word `index` of the first instruction that `match` picks.
void EditModule(shader::ShaderInfo* info,
                const std::function<bool(const spirv::Instruction&)>& match, size_t index,
                uint32_t value) {
    spirv::Module module;
    std::string error;
    // ASSERT leaves only this helper. The caller goes on with the module as it was, and the test
    // is already marked as failed.
    ASSERT_TRUE(spirv::Module::Parse(info->spirv, &module, &error)) << error;
    for (spirv::Instruction& inst : module.instructions) {
        // The bound is part of the search: an instruction that matches but has no operand `index`
        // is passed over, and the loop looks further.
        if (match(inst) && index < inst.operands.size()) {
            inst.operands[index] = value;
            // Only the module words in `info` are replaced. The container's own fields keep their
            // values, which is how a row makes the two disagree.
            info->spirv = module.Serialize();
            return;
        }
    }
    // Reached when nothing matched, for instance after a change to the kernel. It names the cause
    // here, where otherwise the row would just report an unexpected S_OK.
    FAIL() << "no instruction to edit";
}

// The operands of OpDecorate are the target id, the decoration and then its arguments. Asking for
// three means that decorations without an argument do not match, and that callers may read or
// replace operands[2] without a check of their own.
bool IsDecoration(const spirv::Instruction& inst, spv::Decoration decoration) {
    return inst.op == spv::OpDecorate && inst.operands.size() >= 3 &&
           inst.operands[1] == static_cast<uint32_t>(decoration);
}

class ShaderBytecodeTest : public DeviceTest {
  protected:
    // The create call of the blob's stage (and CreateInputLayout for a vertex shader, with the
    // layout its inputs need): its result and what it wrote to stderr.
    HRESULT Create(const std::vector<uint8_t>& blob, shader::Stage stage, std::string* said,
                   bool inputLayout = false) {
        // Capture has to be ended by GetCapturedStderr before it can start again, so there is no
        // early return between the two.
        testing::internal::CaptureStderr();
        HRESULT hr = E_FAIL;
        if (inputLayout) {
            // The layout mirrors the inputs of VS in kGraphics: a float3 at offset 0 takes 12
            // bytes, so the float2 of TEXCOORD1 starts at 12. Semantic names and indices must
            // follow the shader if its inputs change.
            const D3D11_INPUT_ELEMENT_DESC elements[] = {
                {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
            ID3D11InputLayout* layout = nullptr;
            hr = device->CreateInputLayout(elements, 2, blob.data(), blob.size(), &layout);
            if (layout) layout->Release();
        } else if (stage == shader::Stage::Compute) {
            // The object is only made to see whether the call takes the blob, so each branch
            // releases it at once. After a refusal the pointer is still null and there is nothing
            // to release.
            ID3D11ComputeShader* cs = nullptr;
            hr = device->CreateComputeShader(blob.data(), blob.size(), nullptr, &cs);
            if (cs) cs->Release();
        } else if (stage == shader::Stage::Vertex) {
            ID3D11VertexShader* vs = nullptr;
            hr = device->CreateVertexShader(blob.data(), blob.size(), nullptr, &vs);
            if (vs) vs->Release();
        } else {
            ID3D11PixelShader* ps = nullptr;
            hr = device->CreatePixelShader(blob.data(), blob.size(), nullptr, &ps);
            if (ps) ps->Release();
        }
        *said = testing::internal::GetCapturedStderr();
        return hr;
    }
};

TEST_F(ShaderBytecodeTest, CompiledShadersAreTakenAndSayNothing) {
    std::string said;
    const auto cs = CompileInfo(kKernel, "CS", "cs_5_0");
    EXPECT_EQ(Create(shader::SerializeShaderBlob(cs), shader::Stage::Compute, &said), S_OK);
    const auto vs = CompileInfo(kGraphics, "VS", "vs_5_0");
    EXPECT_EQ(Create(shader::SerializeShaderBlob(vs), shader::Stage::Vertex, &said), S_OK);
    // The same vertex blob goes through the input layout call too, which takes a blob of its own
    // and makes its own checks.
    EXPECT_EQ(Create(shader::SerializeShaderBlob(vs), shader::Stage::Vertex, &said, true), S_OK);
    const auto ps = CompileInfo(kGraphics, "PS", "ps_5_0");
    EXPECT_EQ(Create(shader::SerializeShaderBlob(ps), shader::Stage::Pixel, &said), S_OK);
    EXPECT_EQ(said, "");
}

TEST_F(ShaderBytecodeTest, DamagedBlobFailsItsChecksumInEveryCreateCall) {
    const auto vs = CompileInfo(kGraphics, "VS", "vs_5_0");
    std::vector<uint8_t> blob = shader::SerializeShaderBlob(vs);
    // XOR always changes the bit, whatever its value, so the stored checksum no longer fits the
    // contents.
    blob[blob.size() / 2] ^= 0x10;  // one bit, in the module
    std::string said;
    EXPECT_EQ(Create(blob, shader::Stage::Vertex, &said), E_INVALIDARG);
    EXPECT_NE(said.find("glintwork: CreateVertexShader: bytecode refused: the checksum"),
              std::string::npos)
        << said;
    // Both calls get the same damaged bytes, and each must put its own name in the message.
    EXPECT_EQ(Create(blob, shader::Stage::Vertex, &said, true), E_INVALIDARG);
    EXPECT_NE(said.find("CreateInputLayout: bytecode refused: the checksum"), std::string::npos)
        << said;
    // The same bytes signed again are a valid blob with another module word: the validator
    // or the checks may take or refuse it, but a wrong stage is refused either way.
    shader::SignShaderBlob(blob.data(), blob.size());
    EXPECT_EQ(Create(blob, shader::Stage::Pixel, &said), E_INVALIDARG);
    const auto cs = CompileInfo(kKernel, "CS", "cs_5_0");
    // An intact compute blob leaves the stage as the one thing wrong, so here the exact reason can
    // be checked. For the edited blob above only the result is.
    EXPECT_EQ(Create(shader::SerializeShaderBlob(cs), shader::Stage::Pixel, &said), E_INVALIDARG);
    EXPECT_NE(said.find("the blob is a compute shader, not a pixel shader"), std::string::npos)
        << said;
}

// Each row changes a compiled shader, signs it again and hands it to its create call.
struct Change {
    // Printed with each failed check, since all rows share one loop.
    const char* what;
    // Picks both the compiled shader the row starts from and the create call that receives it.
    shader::Stage stage;
    // May edit the container's fields, the module's words or both. Editing one side tests that the
    // two agree; editing both alike tests a limit.
    std::function<void(shader::ShaderInfo*)> apply;
    const char* said;  // part of the line the refusal writes
};

TEST_F(ShaderBytecodeTest, SignedBlobThatDisagreesWithItsModuleOrTheDeviceIsRefused) {
    using shader::Stage;
    // Looks a binding up by name when the row runs, not when the table is built, because every row
    // works on its own copy of the ShaderInfo. The reference points into that copy's vector and
    // lasts only until the list is resized.
    auto binding = [](const char* name) {
        return [name](shader::ShaderInfo* info) -> shader::ResourceBinding& {
            for (shader::ResourceBinding& b : info->bindings)
                if (b.name == name) return b;
            // A reference has to be returned, so the failure is recorded and the first binding
            // stands in for the missing one.
            ADD_FAILURE() << "no binding " << name;
            return info->bindings.front();
        };
    };
    auto output = binding("output");
    auto input = binding("input");
    // The first rows write straight into the five-word SPIR-V header: word 1 is the version, word
    // 3 the id bound and word 4 the reserved word. 0xFFFFFFF0 is the 4294967280 in the expected
    // text.
    const std::vector<Change> changes = {
        {"SPIR-V version word", Stage::Compute,
         [](shader::ShaderInfo* i) { i->spirv[1] = 0x00020000; }, "not valid SPIR-V"},
        // The driver crashed in pipeline creation on this one, which the validator passes.
        {"reserved header word", Stage::Compute, [](shader::ShaderInfo* i) { i->spirv[4] = 24; },
         "reserved word that is not 0"},
        {"id bound of 4 billion", Stage::Compute,
         [](shader::ShaderInfo* i) { i->spirv[3] = 0xFFFFFFF0; }, "id bound 4294967280"},
        {"descriptor set 45", Stage::Compute,
         [](shader::ShaderInfo* i) {
             // Operand 2 is the decoration's argument, here the set number. The container is left
             // alone.
             EditModule(
                 i, [](auto& inst) { return IsDecoration(inst, spv::DecorationDescriptorSet); }, 2,
                 45);
         },
         "descriptor set 45"},
        {"binding 0xFFFFFFFF", Stage::Compute,
         [=](shader::ShaderInfo* i) { output(i).binding = 0xFFFFFFFF; },
         "binding number 4294967295"},
        {"slot past the table", Stage::Compute,
         [=](shader::ShaderInfo* i) {
             // Slot and binding move together, so the binding still equals base plus slot and the
             // refusal is about the range of the slot: u0 to u7 exist.
             output(i).slot = 400000000;
             output(i).binding = shader::kUnorderedAccessBindingBase + 400000000;
         },
         "register slot past the last one (u7)"},
        {"binding dropped from the list", Stage::Compute,
         [](shader::ShaderInfo* i) { i->bindings.pop_back(); }, "not in the container's bindings"},
        {"module's binding moved", Stage::Compute,
         [](shader::ShaderInfo* i) {
             // The module now declares a variable at the binding of t9, while the container still
             // lists the old one.
             EditModule(
                 i, [](auto& inst) { return IsDecoration(inst, spv::DecorationBinding); }, 2,
                 shader::kShaderResourceBindingBase + 9);
         },
         "not in the container's bindings"},
        {"kind that does not match the module", Stage::Compute,
         [=](shader::ShaderInfo* i) { input(i).kind = shader::DescriptorKind::SampledImage; },
         "the container says a texture"},
        {"kind its class cannot hold", Stage::Compute,
         [=](shader::ShaderInfo* i) { input(i).kind = shader::DescriptorKind::StorageImage; },
         "cannot be bound to that register class"},
        {"group of zero threads", Stage::Compute,
         [](shader::ShaderInfo* i) {
             // The container gets the same zero as the module. If just one side changed, the
             // refusal would be about the mismatch, as in the next row, and not about the empty
             // group.
             i->threadGroupSize[0] = 0;
             EditModule(
                 i,
                 [](auto& inst) {
                     // LocalSize has five operands: entry point, mode, x, y and z. Index 2 is x,
                     // so y and z stay 1 and the message reads 0 x 1 x 1.
                     return inst.op == spv::OpExecutionMode && inst.operands.size() >= 5 &&
                            inst.operands[1] == spv::ExecutionModeLocalSize;
                 },
                 2, 0);
         },
         "thread group of 0 x 1 x 1"},
        {"group larger than the module's", Stage::Compute,
         [](shader::ShaderInfo* i) { i->threadGroupSize[0] = 16; },
         "group size is not the container's"},
        {"group-shared memory of 4 GB", Stage::Compute,
         [](shader::ShaderInfo* i) {
             EditModule(
                 i,
                 [](auto& inst) {
                     // An OpConstant of one word has three operands: type, result id and value.
                     // The length of `scratch` is found by its value, 37. With 0x40000000 elements
                     // of 4 bytes the array takes 4294967296 bytes, which is 0 in 32 bits, so the
                     // size has to be added up in 64.
                     return inst.op == spv::OpConstant && inst.operands.size() == 3 &&
                            inst.operands[2] == 37;
                 },
                 2, 0x40000000);
         },
         "group-shared memory is 4294967296 bytes"},
        {"an invocation's array of 4 GB", Stage::Compute,
         [](shader::ShaderInfo* i) {
             EditModule(
                 i,
                 [](auto& inst) {
                     // The same edit for `own`, found by its length 5. Its 4294967296 bytes are
                     // matched only up to 4294967, which leaves room for the other variables in
                     // the total.
                     return inst.op == spv::OpConstant && inst.operands.size() == 3 &&
                            inst.operands[2] == 5;
                 },
                 2, 0x40000000);
         },
         "variables take 4294967"},
        {"capability the device lacks", Stage::Compute,
         [](shader::ShaderInfo* i) {
             spirv::Module module;
             std::string error;
             ASSERT_TRUE(spirv::Module::Parse(i->spirv, &module, &error)) << error;
             // SPIR-V wants capabilities before all other instructions, so the new one goes to the
             // very front. Int64 is capability 11, the number in the expected text.
             module.instructions.insert(module.instructions.begin(),
                                        {spv::OpCapability, {spv::CapabilityInt64}});
             i->spirv = module.Serialize();
         },
         "capability 11"},
        // The validator passed this one too; the driver crashed compiling it.
        {"built-in of another type", Stage::Compute,
         [](shader::ShaderInfo* i) {
             // `id` is a uint3, but LocalInvocationIndex (29) is a single uint, so the decoration
             // no longer suits the variable's type.
             EditModule(
                 i, [](auto& inst) { return IsDecoration(inst, spv::DecorationBuiltIn); }, 2,
                 spv::BuiltInLocalInvocationIndex);
         },
         "built-in 29 ('id') is not one the inputs of this stage have"},
        {"input location 40194", Stage::Vertex,
         [](shader::ShaderInfo* i) { i->inputs.back().location = 40194; },
         "input TEXCOORD1 is at location 40194"},
        {"module input at a location the signature lacks", Stage::Vertex,
         [](shader::ShaderInfo* i) {
             // Location 31 is used by neither input of VS, so the container's signature has no
             // entry for it.
             EditModule(
                 i, [](auto& inst) { return IsDecoration(inst, spv::DecorationLocation); }, 2, 31);
         },
         "not in the container's signature"},
        {"vertex input said to be a system value", Stage::Vertex,
         [](shader::ShaderInfo* i) { i->inputs.back().systemValue = true; },
         "is not in the container's signature"},
        {"two inputs on one location", Stage::Vertex,
         [](shader::ShaderInfo* i) {
             EditModule(
                 i,
                 [](auto& inst) {
                     // IsDecoration has already made sure that operands[2] exists. The input at
                     // location 1 is moved to 0, where the other input sits.
                     return IsDecoration(inst, spv::DecorationLocation) && inst.operands[2] == 1;
                 },
                 2, 0);
         },
         "conflicting input location assignment at location 0"},
        {"entry point renamed", Stage::Pixel, [](shader::ShaderInfo* i) { i->entryPoint = "main"; },
         "entry point is 'PS', the container's 'main'"},
        {"sampler slot past the table", Stage::Pixel,
         [](shader::ShaderInfo* i) {
             // Slots s0 to s15 exist, so 16 is the first one past the table. The binding moves
             // along with the slot, as in the u row above.
             for (auto& b : i->bindings)
                 if (b.registerClass == shader::RegisterClass::Sampler) b.slot = 16, b.binding = 32;
         },
         "register slot past the last one (s15)"},
        // What an older compiler left in its modules: the semantics in decorations of an
        // extension the device does not enable.
        {"HLSL semantic decorations", Stage::Vertex,
         [](shader::ShaderInfo* i) {
             spirv::Module module;
             std::string error;
             ASSERT_TRUE(spirv::Module::Parse(i->spirv, &module, &error)) << error;
             // Packs text the way SPIR-V stores strings: four bytes to a word, lowest byte first,
             // ending in a zero byte. The `<=` gives a text whose length divides by four a last
             // word of zeros: "POSITION" has 8 bytes and takes three words, the first 0x49534F50.
             // `head` holds the operands that come before the string.
             auto words = [](std::vector<uint32_t> head, const std::string& text) {
                 for (size_t at = 0; at <= text.size(); at += 4) {
                     uint32_t word = 0;
                     // The cast through uint8_t keeps a byte above 127 from being sign-extended
                     // over the rest of the word.
                     for (size_t b = 0; b < 4 && at + b < text.size(); ++b)
                         word |= uint32_t(uint8_t(text[at + b])) << (8 * b);
                     head.push_back(word);
                 }
                 return head;
             };
             auto& all = module.instructions;
             const auto location = std::find_if(all.begin(), all.end(), [](auto& inst) {
                 return IsDecoration(inst, spv::DecorationLocation);
             });
             ASSERT_NE(location, all.end());
             // Copied out before the insert below, which may invalidate `location`.
             const uint32_t variable = location->operands[0];
             // Placed beside an existing decoration, the new one stays in the module's annotation
             // section.
             all.insert(location, {spv::OpDecorateString,
                                   words({variable, spv::DecorationUserSemantic}, "POSITION")});
             // Searched from the back to find the last capability; base() of that reverse iterator
             // is the position just after it, where extensions belong. The search must come after
             // the insert above, which would have invalidated its result.
             const auto capability = std::find_if(
                 all.rbegin(), all.rend(), [](auto& inst) { return inst.op == spv::OpCapability; });
             all.insert(capability.base(),
                        {spv::OpExtension, words({}, "SPV_GOOGLE_hlsl_functionality1")});
             i->spirv = module.Serialize();
         },
         "needs extension SPV_GOOGLE_hlsl_functionality1"},
        {"pixel output past the render targets", Stage::Pixel,
         [](shader::ShaderInfo* i) { i->outputs.back().location = 8; }, "at location 8"},
    };
    // Each shader is compiled once and serves as the unchanged start for its rows.
    const shader::ShaderInfo cs = CompileInfo(kKernel, "CS", "cs_5_0");
    const shader::ShaderInfo vs = CompileInfo(kGraphics, "VS", "vs_5_0");
    const shader::ShaderInfo ps = CompileInfo(kGraphics, "PS", "ps_5_0");
    for (const Change& c : changes) {
        // A fresh copy per row, so that changes do not add up.
        shader::ShaderInfo info = c.stage == Stage::Compute  ? cs
                                  : c.stage == Stage::Vertex ? vs
                                                             : ps;
        c.apply(&info);
        std::string said;
        // Serializing also writes a checksum that fits the changed contents; without that, every
        // row would stop at the checksum.
        EXPECT_EQ(Create(shader::SerializeShaderBlob(info), c.stage, &said), E_INVALIDARG)
            << c.what;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
        // One newline means one line of output: a refusal must not bring further messages with it.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
    }
}

// The compiler validated the module before it kept it in its cache; read back in a later
// process (here: with the memo and the validator's memory emptied), the same words are taken
// by the device without the validator, and its other checks still run. A blob whose module
// differs by one byte, signed again, is validated and refused.
TEST_F(ShaderBytecodeTest, ModuleFromTheCacheIsNotValidatedAgainButOneByteChangedIs) {
    // Copied into a string because setenv may invalidate what getenv returned. An empty optional
    // means the variable was not set, which is different from set but empty.
    std::optional<std::string> suiteCache;
    if (const char* named = std::getenv("GLINTWORK_SHADER_CACHE")) suiteCache = named;
    setenv("GLINTWORK_SHADER_CACHE", (std::filesystem::current_path() / "cache").c_str(), 1);
    // Returns the blob's bytes, or none if the compile failed. Source, name and flags are the same
    // in both calls, so the second can find what the first stored.
    auto compile = [] {
        ID3DBlob* code = nullptr;
        const HRESULT hr = D3DCompile(kKernel, std::strlen(kKernel), "cached.hlsl", nullptr,
                                      nullptr, "CS", "cs_5_0", 0, 0, &code, nullptr);
        EXPECT_EQ(hr, S_OK);
        std::vector<uint8_t> bytes;
        if (code) {
            const auto* at = static_cast<const uint8_t*>(code->GetBufferPointer());
            bytes.assign(at, at + code->GetBufferSize());
            code->Release();
        }
        return bytes;
    };
    d3dx::ForgetMemo();
    const std::vector<uint8_t> compiled = compile();
    // The first compile left its result in the memo and its module among those already passed.
    // With both emptied, only the cache on disk can answer the next compile.
    d3dx::ForgetMemo();
    spirv::ForgetPassedModules();
    const uint64_t readBefore = d3dx::CompileCountsNow().cache;
    const std::vector<uint8_t> cached = compile();
    // Shows that the second compile really was read from the cache; if it were not, the counts
    // below would prove nothing.
    ASSERT_EQ(d3dx::CompileCountsNow().cache, readBefore + 1);
    ASSERT_EQ(cached, compiled);

    std::string said;
    // Taken after both compiles, so that only runs caused by the create calls count.
    uint64_t runs = spirv::ValidatorRuns();
    EXPECT_EQ(Create(cached, shader::Stage::Compute, &said), S_OK) << said;
    EXPECT_EQ(spirv::ValidatorRuns(), runs);

    shader::ShaderInfo info;
    ASSERT_TRUE(shader::ParseShaderBlob(cached.data(), cached.size(), &info));
    // Reflection that disagrees with the module: refused by the device's checks, unvalidated.
    shader::ShaderInfo wider = info;
    // The kernel's group is 8 wide. Only the container says 16, so the module's words are still
    // the ones already passed.
    wider.threadGroupSize[0] = 16;
    EXPECT_EQ(Create(shader::SerializeShaderBlob(wider), shader::Stage::Compute, &said),
              E_INVALIDARG);
    EXPECT_NE(said.find("group size is not the container's"), std::string::npos) << said;
    EXPECT_EQ(spirv::ValidatorRuns(), runs);

    // One byte: the first OpIAdd's opcode becomes OpFAdd, of uint operands.
    size_t word = 5;
    // Walks the instructions from word 5, just past the header. The low 16 bits of an
    // instruction's first word are its opcode and the high 16 its length in words; max() keeps the
    // loop moving if a length is 0.
    while (word < info.spirv.size() && (info.spirv[word] & 0xFFFF) != spv::OpIAdd)
        word += std::max<uint32_t>(1, info.spirv[word] >> 16);
    ASSERT_LT(word, info.spirv.size());
    // Finds where the module starts in the blob by its five header words, 20 bytes, so the test
    // needs no knowledge of the container's layout.
    const auto moduleAt = std::search(
        cached.begin(), cached.end(), reinterpret_cast<const uint8_t*>(info.spirv.data()),
        reinterpret_cast<const uint8_t*>(info.spirv.data() + 5));
    ASSERT_NE(moduleAt, cached.end());
    std::vector<uint8_t> edited = cached;
    // SPIR-V words are little-endian here, so the opcode's low byte comes first, at `word * 4`.
    // OpIAdd is 128 and OpFAdd 129: both fit in that byte, and one byte changes the instruction.
    edited[size_t(moduleAt - cached.begin()) + word * 4] = spv::OpFAdd;
    // Signed again, or the checksum would refuse the blob before the validator saw it.
    shader::SignShaderBlob(edited.data(), edited.size());
    EXPECT_EQ(Create(edited, shader::Stage::Compute, &said), E_INVALIDARG);
    EXPECT_NE(said.find("not valid SPIR-V"), std::string::npos) << said;
    // Exactly one more run: the changed words do not count as the module that passed.
    EXPECT_EQ(spirv::ValidatorRuns(), runs + 1);

    // Later tests in this process must find the variable as it was, set or unset.
    if (suiteCache) setenv("GLINTWORK_SHADER_CACHE", suiteCache->c_str(), 1);
    else unsetenv("GLINTWORK_SHADER_CACHE");
}

}  // namespace
}  // namespace gw::test
