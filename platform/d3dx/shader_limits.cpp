// The compile-time limits of the 4.x and 5.x profiles. Group-shared memory is counted the way
// the platform lays it out, four bytes a 32-bit scalar with no padding (a float3 takes 12), so
// that the same declarations are refused at the same size.
#include "d3dx/shader_limits.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace gw::d3dx {
namespace {

// Compares a compiled module with the limits of its profile and returns the refusals as text.
// CheckShaderLimits drives the work: LimitsOf turns the profile name into numbers,
// ThreadGroupError judges the group size from the shader info, and GroupSharedBytes walks the
// module and sizes variables through TypeBytes. Errors from separate checks are appended to one
// string, so a single call can report several. The sources serve only to place and spell a
// message, and nothing is kept between calls.
constexpr uint64_t kSizeCap = uint64_t{1} << 40;  // far past any limit; keeps sums finite

// Recurses through the SPIR-V type declarations, where operand 0 is the result id and the type's
// own parameters start at operand 1. A type with no size here, such as an image, counts 0, and so
// does nesting deeper than 32.
uint64_t TypeBytes(const spirv::Module& module, uint32_t type, int depth = 0) {
    const spirv::Instruction* def = module.Definition(type);
    if (!def || depth > 32) return 0;
    const std::vector<uint32_t>& o = def->operands;
    switch (def->op) {
        case spv::OpTypeBool:
            return 4;
        case spv::OpTypeInt:
        case spv::OpTypeFloat:
            // Operand 1 is the width in bits. A 16-bit scalar gives 2 and is raised to 4, while a
            // 64-bit one counts 8.
            return o.size() >= 2 ? std::max<uint64_t>(4, o[1] / 8) : 4;
        case spv::OpTypeVector:
        case spv::OpTypeMatrix:
            // Operand 1 is the component or column type and operand 2 the count: float3 is 3 * 4 =
            // 12, and a matrix of four float4 columns is 4 * 16 = 64.
            return o.size() >= 3 ? o[2] * TypeBytes(module, o[1], depth + 1) : 0;
        case spv::OpTypeArray: {
            if (o.size() < 3) return 0;
            // The length operand is the id of a constant, not the number itself. An array whose
            // length cannot be resolved counts as 0 bytes.
            const uint64_t length = module.ConstantValue(o[2]).value_or(0);
            return std::min(kSizeCap, length * TypeBytes(module, o[1], depth + 1));
        }
        case spv::OpTypeStruct: {
            uint64_t sum = 0;
            // Members start at operand 1, after the struct's own id. They are added without
            // alignment, so { float3; uint } is 12 + 4 = 16.
            for (size_t i = 1; i < o.size(); ++i)
                sum = std::min(kSizeCap, sum + TypeBytes(module, o[i], depth + 1));
            return sum;
        }
        default:
            return 0;
    }
}

std::string ThreadsText(const uint32_t size[3]) {
    return "numthreads(" + std::to_string(size[0]) + ", " + std::to_string(size[1]) + ", " +
           std::to_string(size[2]) + ")";
}

// The numthreads error for a group of this size, or "".
std::string ThreadGroupError(const uint32_t size[3], const ProfileLimits& limits,
                             const std::string& profile) {
    const char* axes[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        // X and Y share one limit and Z has its own. Under cs_4_0, numthreads(8, 8, 2) passes X
        // and Y and stops at Z, whose limit of 1 picks the shorter "must be 1" wording.
        const uint32_t most = i < 2 ? limits.maxThreadsXY : limits.maxThreadsZ;
        if (size[i] >= 1 && size[i] <= most) continue;
        if (most == 1) return ThreadsText(size) + ": " + axes[i] + " must be 1 in " + profile;
        return ThreadsText(size) + ": " + axes[i] + " must be between 1 and " +
               std::to_string(most) + " in " + profile;
    }
    // Each axis can be within its limit while the group is not: numthreads(64, 64, 1) passes the
    // axis checks of cs_5_0 but makes 4096 threads against 1024.
    const uint64_t threads = uint64_t{size[0]} * size[1] * size[2];
    if (threads > limits.maxThreads) {
        return ThreadsText(size) + ": " + std::to_string(threads) +
               " threads in a group, more than the " + std::to_string(limits.maxThreads) + " of " +
               profile;
    }
    return {};
}

// The spelling of a semantic in the source ("SV_Target0"), found by its upper-case name and
// index; the span is set where it was found.
std::string SemanticAsWritten(const MessageSources& sources, const shader::SignatureElement& e,
                              SourceSpan* at) {
    auto caseless = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) ==
                          std::toupper(static_cast<unsigned char>(y));
               });
    };
    // The spelling with the index is tried first, so that SV_Target1 is not reported at some other
    // target. The bare name comes second, because index 0 is usually left unwritten. If neither is
    // found, the stored name is returned.
    const std::string withIndex = e.semantic + std::to_string(e.semanticIndex);
    std::string written;
    if (sources.FindFirst([&](const std::string& w) { return caseless(w, withIndex); }, at,
                          &written) ||
        sources.FindFirst([&](const std::string& w) { return caseless(w, e.semantic); }, at,
                          &written))
        return written;
    return e.semantic;
}

}  // namespace

ProfileLimits LimitsOf(const std::string& profile) {
    // Any profile not named below keeps the defaults: compute limits of 0, which CheckShaderLimits
    // takes as "do not check", and typed views allowed.
    ProfileLimits limits;
    if (profile == "cs_5_0") {
        limits = {1024, 64, 1024, 32768, true};
    } else if (profile == "cs_4_0" || profile == "cs_4_1") {
        limits = {768, 1, 768, 16384, false};
    }
    return limits;
}

uint64_t GroupSharedBytes(const spirv::Module& module) {
    std::unordered_set<uint32_t> used;
    bool inFunction = false;
    for (const spirv::Instruction& inst : module.instructions) {
        // SPIR-V puts all global declarations before the first function, so the flag is never
        // reset: everything from there on belongs to a function.
        if (inst.op == spv::OpFunction) inFunction = true;
        if (inFunction) used.insert(inst.operands.begin(), inst.operands.end());
    }
    uint64_t bytes = 0;
    // This needs a second pass, because variables are declared ahead of the functions that use
    // them and the set is complete only after the first.
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op != spv::OpVariable || inst.operands.size() < 3 ||
            inst.operands[2] != spv::StorageClassWorkgroup || !used.count(inst.operands[1]))
            continue;
        // A variable's operand 0 is its pointer type, and the size wanted is that of the pointee,
        // operand 2. A float3 array of 64 adds 64 * 12 = 768 bytes.
        const spirv::Instruction* pointer = module.Definition(inst.operands[0]);
        if (!pointer || pointer->op != spv::OpTypePointer || pointer->operands.size() < 3) continue;
        bytes = std::min(kSizeCap, bytes + TypeBytes(module, pointer->operands[2]));
    }
    return bytes;
}

std::string CheckShaderLimits(const spirv::Module& module, const shader::ShaderInfo& info,
                              const std::string& profile, const std::string& entryPoint,
                              const std::string& fileName, const MessageSources& sources) {
    std::string errors;
    // The source is read for places only once there is something to refuse.
    auto entry = [&] {
        // The span starts with just the file name, so a message can still name the file when the
        // entry point is not located.
        SourceSpan at{fileName};
        sources.FindAnywhere(entryPoint, &at);
        return at;
    };
    const ProfileLimits limits = LimitsOf(profile);
    // The second condition skips the compute checks for a profile LimitsOf has no numbers for;
    // otherwise every group size would exceed 0.
    if (info.stage == shader::Stage::Compute && limits.maxThreads > 0) {
        const std::string threads = ThreadGroupError(info.threadGroupSize, limits, profile);
        if (!threads.empty()) {
            // The attribute nearest before the entry point is the one that sized it.
            const SourceSpan function = entry();
            SourceSpan attribute = function;
            if (!sources.FindBefore("numthreads", function, &attribute)) attribute = function;
            errors += PlatformMessage(attribute, false, "X3670", threads);
        }
        const uint64_t shared = GroupSharedBytes(module);
        // Reaching the limit exactly is allowed: 8192 floats are 32768 bytes and pass in cs_5_0,
        // one more float does not.
        if (shared > limits.maxGroupShared) {
            errors += PlatformMessage(entry(), false, "X4586",
                                      "The total amount of group shared memory (" +
                                          std::to_string(shared) + " bytes) exceeds the " +
                                          profile + " limit of " +
                                          std::to_string(limits.maxGroupShared) + " bytes");
        }
        for (const shader::ResourceBinding& b : info.bindings) {
            // Only texel buffers and storage images are typed views. Structured and byte-address
            // buffers have the StorageBuffer kind and pass under cs_4_x too.
            if (limits.typedUnorderedViews ||
                b.registerClass != shader::RegisterClass::UnorderedAccess ||
                (b.kind != shader::DescriptorKind::StorageTexelBuffer &&
                 b.kind != shader::DescriptorKind::StorageImage))
                continue;
            SourceSpan at{fileName};
            sources.FindAnywhere(b.name, &at);
            errors +=
                PlatformMessage(at, false, "X3671",
                                "'" + b.name + "': typed UAVs are not available in " + profile +
                                    ", which has only RWStructuredBuffer and RWByteAddressBuffer");
        }
    }
    if (info.stage == shader::Stage::Vertex) {
        for (const shader::SignatureElement& output : info.outputs) {
            // An exact comparison is enough because SplitSemantic stores names in upper case.
            // SemanticAsWritten then recovers the author's spelling for the message.
            if (output.semantic != "SV_TARGET") continue;
            SourceSpan at{fileName};
            const std::string written = SemanticAsWritten(sources, output, &at);
            errors += PlatformMessage(at, false, "X4502",
                                      "invalid " + profile + " output semantic '" + written + "'");
        }
    }
    return errors;
}

}  // namespace gw::d3dx
