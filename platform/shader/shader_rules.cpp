// The container's own rules: binding map, slots, kinds, locations and group sizes.
#include "shader/shader_rules.h"

namespace gw::shader {
namespace {

// Tests a shader container's numbers against fixed limits and the register-to-binding map.
// CheckShaderInfo takes the entry point, the bindings, the thread group and the two signatures in
// that order, stops at the first breach and leaves one line about it in *why. SlotsOf and
// BindingBaseOf supply the map's limits and bases, KindFits the descriptor kinds of a class. A
// register class outside the enum falls through the switches: SlotsOf gives it zero slots, so
// whatever its slot number, the binding is refused.
const char* ClassName(RegisterClass c) {
    switch (c) {
        case RegisterClass::ConstantBuffer:
            return "b";
        case RegisterClass::Sampler:
            return "s";
        case RegisterClass::ShaderResource:
            return "t";
        case RegisterClass::UnorderedAccess:
            return "u";
    }
    return "?";
}

// The kinds a register class holds.
bool KindFits(RegisterClass c, DescriptorKind kind) {
    // StorageBuffer is accepted under both t and u, so the kind alone does not say whether a
    // buffer is writable; CheckShaderInfo tests readOnly separately. A kind value outside the enum
    // matches no case and is refused.
    switch (c) {
        case RegisterClass::ConstantBuffer:
            return kind == DescriptorKind::UniformBuffer;
        case RegisterClass::Sampler:
            return kind == DescriptorKind::Sampler;
        case RegisterClass::ShaderResource:
            return kind == DescriptorKind::StorageBuffer || kind == DescriptorKind::SampledImage ||
                   kind == DescriptorKind::UniformTexelBuffer;
        case RegisterClass::UnorderedAccess:
            return kind == DescriptorKind::StorageBuffer ||
                   kind == DescriptorKind::StorageTexelBuffer ||
                   kind == DescriptorKind::StorageImage;
    }
    return false;
}

// Returns false so that a failed check can fill *why and leave in one statement. The string is
// written unconditionally, so `why` must not be null.
bool Refuse(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

bool CheckElements(const std::vector<SignatureElement>& elements, const char* what,
                   uint32_t locations, std::string* why) {
    // The count is tested first, which bounds the loop below to 64 elements.
    if (elements.size() > kMaxSignatureElements)
        return Refuse(why, std::string(what) + ": " + std::to_string(elements.size()) +
                               " elements, at most " + std::to_string(kMaxSignatureElements));
    for (const SignatureElement& e : elements) {
        const std::string name =
            std::string(what) + " " + e.semantic + std::to_string(e.semanticIndex);
        if (e.componentCount < 1 || e.componentCount > 4)
            return Refuse(
                why, name + " has " + std::to_string(e.componentCount) + " components, not 1 to 4");
        // System values pass through this test too; the default location of 0 satisfies it. With
        // 32 locations, 31 is the last one accepted.
        if (e.location >= locations)
            return Refuse(why, name + " is at location " + std::to_string(e.location) +
                                   ", past the last one (" + std::to_string(locations - 1) + ")");
    }
    return true;
}

}  // namespace

uint32_t SlotsOf(RegisterClass c) {
    switch (c) {
        case RegisterClass::ConstantBuffer:
            return kMaxConstantBufferSlots;
        case RegisterClass::Sampler:
            return kMaxSamplerSlots;
        case RegisterClass::ShaderResource:
            return kMaxShaderResourceSlots;
        case RegisterClass::UnorderedAccess:
            return kMaxUnorderedAccessSlots;
    }
    return 0;
}

// The ranges never meet: b takes 0 to 13, s 16 to 31, t 32 to 159 and u 160 to 167. A binding
// number therefore identifies one register, which the duplicate test in CheckShaderInfo relies on.
uint32_t BindingBaseOf(RegisterClass c) {
    switch (c) {
        case RegisterClass::ConstantBuffer:
            return kConstantBufferBindingBase;
        case RegisterClass::Sampler:
            return kSamplerBindingBase;
        case RegisterClass::ShaderResource:
            return kShaderResourceBindingBase;
        case RegisterClass::UnorderedAccess:
            return kUnorderedAccessBindingBase;
    }
    return 0;
}

bool CheckShaderInfo(const ShaderInfo& info, std::string* why) {
    // A std::string can carry a NUL in the middle, but read as a C string the name would end there
    // and mean another entry point.
    if (info.entryPoint.empty() || info.entryPoint.find('\0') != std::string::npos)
        return Refuse(why, "the entry point's name is empty or holds a NUL");

    for (size_t i = 0; i < info.bindings.size(); ++i) {
        const ResourceBinding& b = info.bindings[i];
        const std::string name = "resource '" + b.name + "' (" + ClassName(b.registerClass) +
                                 std::to_string(b.slot) + ")";
        // Comes before the binding test: once the slot is in range, base plus slot cannot wrap
        // around. For t the last slot accepted is 127.
        if (b.slot >= SlotsOf(b.registerClass))
            return Refuse(why, name + ": register slot past the last one (" +
                                   ClassName(b.registerClass) +
                                   std::to_string(SlotsOf(b.registerClass) - 1) + ")");
        // Example: t3 must carry binding 32 + 3 = 35.
        if (b.binding != BindingBaseOf(b.registerClass) + b.slot)
            return Refuse(why, name + " has binding number " + std::to_string(b.binding) +
                                   ", where its register is binding " +
                                   std::to_string(BindingBaseOf(b.registerClass) + b.slot));
        if (!KindFits(b.registerClass, b.kind))
            return Refuse(why, name + ": descriptor kind " +
                                   std::to_string(static_cast<uint32_t>(b.kind)) +
                                   " cannot be bound to that register class");
        if (!b.readOnly && b.registerClass != RegisterClass::UnorderedAccess)
            return Refuse(why, name + " is writable in a read-only register class");
        // Comparing every pair stays cheap, because the tests above leave only 14 + 16 + 128 + 8 =
        // 166 distinct bindings before one has to repeat.
        for (size_t j = 0; j < i; ++j) {
            if (info.bindings[j].binding == b.binding)
                return Refuse(why, name + " is listed twice");
        }
    }

    const uint32_t* size = info.threadGroupSize;
    if (info.stage == Stage::Compute) {
        // With all three sizes in range the product is at most 1024 * 1024 * 64, far below 64
        // bits. Larger sizes might wrap it, but they fail their own range test in the loop. 32 x
        // 32 x 1 gives 1024 and passes; 64 x 32 x 1 gives 2048 and is refused.
        const uint64_t threads = uint64_t(size[0]) * size[1] * size[2];
        for (int i = 0; i < 3; ++i) {
            if (size[i] < 1 || size[i] > kMaxThreadGroupSize[i] || threads > kMaxThreadGroupThreads)
                return Refuse(why, "thread group of " + std::to_string(size[0]) + " x " +
                                       std::to_string(size[1]) + " x " + std::to_string(size[2]) +
                                       ": each of X and Y must be 1 to 1024, Z 1 to 64, and "
                                       "the product at most 1024");
        }
        if (!info.outputs.empty()) return Refuse(why, "a compute shader with outputs");
        for (const SignatureElement& e : info.inputs)
            if (!e.systemValue) return Refuse(why, "a compute shader with a non-system input");
    } else if (size[0] != 1 || size[1] != 1 || size[2] != 1) {
        return Refuse(why, "a thread-group size in a vertex or pixel shader");
    }
    const bool pixel = info.stage == Stage::Pixel;
    // Inputs are tested first, so their message wins when both lists are bad. Pixel outputs are
    // render targets, hence 8 locations where the other interfaces have 32.
    return CheckElements(info.inputs, "input", kMaxInterfaceLocations, why) &&
           CheckElements(info.outputs, "output", pixel ? kMaxRenderTargets : kMaxInterfaceLocations,
                         why);
}

}  // namespace gw::shader
