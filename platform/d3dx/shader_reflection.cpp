// Reflection over SPIR-V produced from HLSL: bindings are decoded back into register class and
// slot with the fixed binding map of shader_blob.h; interface variables keep their HLSL
// semantic in UserSemantic decorations until the compiler strips them (spirv/hlsl_decorations.h).
#include "d3dx/shader_reflection.h"

#include "d3dx/byte_address_buffers.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace gw::d3dx {
namespace {

using shader::ComponentType;
using shader::DescriptorKind;
using shader::RegisterClass;
using shader::ResourceBinding;
using shader::SignatureElement;

// Turns a SPIR-V module into the ShaderInfo that describes its stage, entry point, resource
// bindings and signatures. ReflectShader takes the first entry point, then passes each resource
// variable that function code uses to ReflectResource, which decodes the register and works out
// the descriptor kind. Typed loads are checked next, and after that the entry point's interface
// variables become signature elements, one for each location. The first problem ends the run with
// false and a reason, leaving the ShaderInfo partly filled, so its contents count only after true.
void DecodeBinding(uint32_t binding, ResourceBinding* out) {
    // The bases are tested from the highest range down, so each test needs only a lower bound;
    // this relies on their ascending order of constant buffers, samplers, shader resources,
    // unordered access. A binding of kShaderResourceBindingBase + 3 fails the first test, matches
    // the second and becomes slot 3, register t3.
    if (binding >= shader::kUnorderedAccessBindingBase) {
        out->registerClass = RegisterClass::UnorderedAccess;
        out->slot = binding - shader::kUnorderedAccessBindingBase;
    } else if (binding >= shader::kShaderResourceBindingBase) {
        out->registerClass = RegisterClass::ShaderResource;
        out->slot = binding - shader::kShaderResourceBindingBase;
    } else if (binding >= shader::kSamplerBindingBase) {
        out->registerClass = RegisterClass::Sampler;
        out->slot = binding - shader::kSamplerBindingBase;
    } else {
        out->registerClass = RegisterClass::ConstantBuffer;
        out->slot = binding - shader::kConstantBufferBindingBase;
    }
}

// Pointee of a pointer type, through descriptor arrays.
uint32_t PointeeOf(const spirv::Module& module, uint32_t pointerType) {
    const spirv::Instruction* ptr = module.Definition(pointerType);
    // 0 is never a valid SPIR-V id, so callers find no definition for it and can tell that there
    // was no pointee.
    if (!ptr || ptr->op != spv::OpTypePointer) return 0;
    uint32_t type = ptr->operands[2];
    while (const spirv::Instruction* def = module.Definition(type)) {
        if (def->op != spv::OpTypeArray && def->op != spv::OpTypeRuntimeArray) break;
        const spirv::Instruction* element = module.Definition(def->operands[1]);
        // An array is peeled off only when its element is a resource type. Texture2D t[4]
        // therefore reflects as its image type, while an array of anything else is returned as the
        // array.
        if (!element ||
            (element->op != spv::OpTypeStruct && element->op != spv::OpTypeImage &&
             element->op != spv::OpTypeSampler && element->op != spv::OpTypeSampledImage)) {
            break;
        }
        type = def->operands[1];
    }
    return type;
}

bool AllMembersNonWritable(const spirv::Module& module, uint32_t structId) {
    const spirv::Instruction* def = module.Definition(structId);
    // Operand 0 is the struct's own id, so member m sits at operand m + 1. A struct without
    // members counts as non-writable.
    for (uint32_t m = 0; m + 1 < def->operands.size(); ++m) {
        if (!module.MemberDecoration(structId, m, spv::DecorationNonWritable)) return false;
    }
    return true;
}

bool ReflectResource(const spirv::Module& module, const spirv::LayoutReport& layout,
                     const spirv::Instruction& var, ResourceBinding* out, std::string* error) {
    // The caller must have checked that the variable has a Binding decoration: the value is
    // dereferenced below without a test.
    const uint32_t id = var.operands[1];
    const auto storage = static_cast<spv::StorageClass>(var.operands[2]);
    const uint32_t type = PointeeOf(module, var.operands[0]);
    const spirv::Instruction* def = module.Definition(type);
    out->name = module.Name(id);
    DecodeBinding(*module.Decoration(id, spv::DecorationBinding), out);
    if (!def) {
        *error = "resource '" + out->name + "' has no type";
        return false;
    }
    // SPIR-V has two ways to write a storage buffer: the StorageBuffer storage class, or the older
    // Uniform class with a BufferBlock decoration on the struct. Both must be caught here, before
    // the plain Uniform test below would take the second for a constant buffer.
    const bool storageBlock = storage == spv::StorageClassStorageBuffer ||
                              (storage == spv::StorageClassUniform &&
                               module.HasDecoration(type, spv::DecorationBufferBlock));
    if (storageBlock) {
        out->kind = DescriptorKind::StorageBuffer;
        // A byte-address buffer has no element (the front end marks it: it is a structured
        // buffer of words otherwise).
        const std::string userType =
            module.DecorationString(id, spv::DecorationUserTypeGOOGLE).value_or("");
        const bool byteAddress =
            userType == kByteAddressUserType || userType == kReadWriteByteAddressUserType;
        // The layout report is keyed by the struct type, not by the variable. A stride of 0 stands
        // both for a byte-address buffer and for a type the report does not list.
        auto stride = layout.structuredStrides.find(type);
        out->elementStride =
            byteAddress || stride == layout.structuredStrides.end() ? 0 : stride->second;
        // The read-only mark may be on the variable or on the members. In the second form every
        // member must carry it, since a single writable one makes the buffer writable.
        out->readOnly = module.HasDecoration(id, spv::DecorationNonWritable) ||
                        AllMembersNonWritable(module, type);
        return true;
    }
    if (storage == spv::StorageClassUniform) {
        out->kind = DescriptorKind::UniformBuffer;
        // As with strides, the size comes from the layout report by block type, and is 0 when the
        // report has none.
        auto size = layout.constantBufferSizes.find(type);
        out->byteSize = size == layout.constantBufferSizes.end() ? 0 : size->second;
        // glslang names the variable of a cbuffer after nothing; its block type carries the name.
        if (out->name.empty() || out->name == "_") out->name = module.Name(type);
        out->readOnly = true;
        return true;
    }
    if (def->op == spv::OpTypeSampler) {
        out->kind = DescriptorKind::Sampler;
        return true;
    }
    // OpTypeImage: result, sampled type, Dim, Depth, Arrayed, MS, Sampled, format.
    if (def->op == spv::OpTypeImage) {
        // Sampled is 1 for an image read through a sampler or as a read-only texel buffer and 2
        // for one accessed as storage. Together with Dim it selects the kind; a combination not
        // matched below, such as a 3D storage image, falls through to the error.
        const uint32_t dim = def->operands[2];
        const uint32_t sampled = def->operands[6];
        if (dim != spv::DimBuffer && sampled == 1) {
            out->kind = DescriptorKind::SampledImage;
            return true;
        }
        if (dim == spv::DimBuffer && (sampled == 1 || sampled == 2)) {
            out->kind = sampled == 1 ? DescriptorKind::UniformTexelBuffer
                                     : DescriptorKind::StorageTexelBuffer;
            // Buffer<float4> has Sampled 1 and is read-only; RWBuffer<float4> has 2 and is not.
            out->readOnly = sampled == 1;
            return true;
        }
        // RWTexture2D and RWTexture2DArray.
        if (dim == spv::Dim2D && sampled == 2) {
            out->kind = DescriptorKind::StorageImage;
            out->readOnly = false;
            return true;
        }
    }
    *error = "resource '" + out->name +
             "' is of a kind this layer cannot bind (only cbuffers, structured, byte-address and "
             "typed buffers, textures, RWTexture2D, RWTexture2DArray and samplers)";
    return false;
}

// Typed unordered-access loads exist only for one 32-bit component (RWBuffer<uint>,
// RWTexture2D<float>, ...); any other element type may only be stored to. The compiler's
// SPIR-V keeps the element type as the image format, so a load from any other format is
// refused here, at compile time, as the platform's compiler refuses it.
bool CheckTypedUnorderedLoads(const spirv::Module& module, std::string* error) {
    for (const spirv::Instruction& inst : module.instructions) {
        // The operands of OpImageRead are result type, result id and image. Stores use
        // OpImageWrite and so are not looked at here.
        if (inst.op != spv::OpImageRead || inst.operands.size() < 3) continue;
        // The image operand is a loaded value, so the OpLoad has to be found first: its operand 0
        // is the image type that holds the format, and its operand 2 the pointer that supplies the
        // name for the message.
        const spirv::Instruction* load = module.Definition(inst.operands[2]);
        if (!load || load->op != spv::OpLoad) continue;
        const spirv::Instruction* type = module.Definition(load->operands[0]);
        if (!type || type->op != spv::OpTypeImage || type->operands.size() < 8) continue;
        const uint32_t format = type->operands[7];
        // An RWTexture2D<float> has R32f and may be loaded, while an Rgba32f image is refused.
        // Unknown is let through because it does not say what the element type is.
        if (format == spv::ImageFormatR32f || format == spv::ImageFormatR32i ||
            format == spv::ImageFormatR32ui || format == spv::ImageFormatUnknown)
            continue;
        *error = "'" + module.Name(load->operands[2]) +
                 "': typed UAV loads are only allowed for single-component 32-bit element types";
        return false;
    }
    return true;
}

// What sits at each location a stage variable of `type` takes: a matrix takes one for each of
// the module's columns (glslang makes an HLSL float3x2 three columns of two, one for each HLSL
// row, whatever its packing), an array one for each element.
uint32_t TypeAtALocation(const spirv::Module& module, uint32_t type) {
    // Arrays are unwrapped until something else turns up. For float4x4 m[2] the first step goes
    // from array to matrix and the second returns the matrix's column type, float4. The depth
    // bound ends the walk on malformed nesting.
    for (int depth = 0; depth < 8; ++depth) {
        const spirv::Instruction* def = module.Definition(type);
        // Array, matrix and vector types have at least three operands, so a shorter definition,
        // such as a float with its id and width, is already the answer.
        if (!def || def->operands.size() < 3) break;
        if (def->op == spv::OpTypeMatrix) return def->operands[1];
        if (def->op != spv::OpTypeArray) break;
        type = def->operands[1];
    }
    return type;
}

ComponentType ComponentTypeOf(const spirv::Module& module, uint32_t type, uint32_t* count) {
    const spirv::Instruction* def = module.Definition(type);
    *count = 1;
    // Reduces the type step by step, from array to element and from vector to component, and notes
    // the vector's length on the way. float3 gives a count of 3 and Float; a lone uint keeps the
    // count of 1 and gives Uint.
    if (def && def->op == spv::OpTypeArray) def = module.Definition(def->operands[1]);
    if (def && def->op == spv::OpTypeVector) {
        *count = def->operands[2];
        def = module.Definition(def->operands[1]);
    }
    // A type with no definition is reported as Float, like a real float.
    if (!def || def->op == spv::OpTypeFloat) return ComponentType::Float;
    // Operand 2 of OpTypeInt is the signedness, 1 for signed.
    if (def->op == spv::OpTypeInt)
        return def->operands[2] ? ComponentType::Int : ComponentType::Uint;
    return ComponentType::Uint;  // bool
}

std::string BuiltInSemantic(uint32_t builtIn, spv::StorageClass storage) {
    // Stands in when a built-in variable carries no UserSemantic. Position is what a vertex shader
    // writes and FragCoord what a pixel shader reads, yet HLSL calls both SV_POSITION. The names
    // are in upper case, as SplitSemantic would make them.
    switch (builtIn) {
        case spv::BuiltInPosition:
        case spv::BuiltInFragCoord:
            return "SV_POSITION";
        case spv::BuiltInVertexIndex:
            return "SV_VERTEXID";
        case spv::BuiltInInstanceIndex:
            return "SV_INSTANCEID";
        case spv::BuiltInFrontFacing:
            return "SV_ISFRONTFACE";
        case spv::BuiltInFragDepth:
            return "SV_DEPTH";
        case spv::BuiltInPrimitiveId:
            return "SV_PRIMITIVEID";
        case spv::BuiltInSampleId:
            return "SV_SAMPLEINDEX";
        default:
            // A built-in without a name here still gets an SV_ one that tells its direction, so it
            // appears in the signature instead of failing the reflection.
            return storage == spv::StorageClassInput ? "SV_INPUT" : "SV_OUTPUT";
    }
}

shader::Stage StageOf(uint32_t model, bool* known) {
    *known = true;
    switch (model) {
        case spv::ExecutionModelVertex:
            return shader::Stage::Vertex;
        case spv::ExecutionModelFragment:
            return shader::Stage::Pixel;
        case spv::ExecutionModelGLCompute:
            return shader::Stage::Compute;
        default:
            *known = false;
            // The value only fills the return; the caller has to look at known before using the
            // stage.
            return shader::Stage::Compute;
    }
}

// Ids that code inside functions refers to: a resource nobody reads is left out of the
// reflection, as Direct3D leaves it out. Literal operands may look like ids now and then; the
// worst that does is keep an unused binding.
std::unordered_set<uint32_t> IdsUsedByFunctions(const spirv::Module& module) {
    std::unordered_set<uint32_t> used;
    bool inFunction = false;
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op == spv::OpFunction) inFunction = true;
        // OpLine is skipped because its operands include line and column numbers, small values
        // that would often match ids and keep unused resources in the reflection.
        if (!inFunction || inst.op == spv::OpLine || inst.op == spv::OpNoLine) continue;
        used.insert(inst.operands.begin(), inst.operands.end());
    }
    return used;
}

}  // namespace

void SplitSemantic(const std::string& semantic, std::string* name, uint32_t* index) {
    // Walks back over the trailing digits only, so digits inside a name stay there: "TEXCOORD12"
    // gives TEXCOORD and 12, "Color2D" gives COLOR2D and 0, and "SV_Target" gives SV_TARGET and 0.
    size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
    *name = semantic.substr(0, digits);
    // HLSL semantics are case-insensitive. A single stored form lets later code compare names
    // directly, as the "SV_" prefix test in ReflectShader does.
    std::transform(name->begin(), name->end(), name->begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    *index =
        digits < semantic.size() ? static_cast<uint32_t>(std::stoul(semantic.substr(digits))) : 0;
}

bool ReflectShader(const spirv::Module& module, const spirv::LayoutReport& layout,
                   shader::ShaderInfo* info, std::string* error) {
    const spirv::Instruction* entry = nullptr;
    // Only the first entry point is reflected; any others in the module are ignored.
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op == spv::OpEntryPoint) {
            entry = &inst;
            break;
        }
    }
    if (!entry) {
        *error = "the module has no entry point";
        return false;
    }
    bool known = false;
    // OpEntryPoint holds the execution model, the function id, the name as a literal string, and
    // then the interface ids.
    info->stage = StageOf(entry->operands[0], &known);
    if (!known) {
        *error = "the entry point is of an unsupported stage";
        return false;
    }
    size_t interfaceStart = 0;
    // The name takes a varying number of words, so LiteralString also reports where it ends; the
    // interface ids are read from that position further down.
    info->entryPoint = spirv::LiteralString(entry->operands, 2, &interfaceStart);
    const uint32_t function = entry->operands[1];

    // The lists are filled by appending, so an info that was used before must be emptied first.
    info->bindings.clear();
    info->inputs.clear();
    info->outputs.clear();
    const std::unordered_set<uint32_t> used = IdsUsedByFunctions(module);
    for (const spirv::Instruction& inst : module.instructions) {
        // The operands are function id, mode and three sizes, hence at least five. The function is
        // compared because a module may set modes for several entry points.
        if (inst.op == spv::OpExecutionMode && inst.operands.size() >= 5 &&
            inst.operands[0] == function && inst.operands[1] == spv::ExecutionModeLocalSize) {
            for (int i = 0; i < 3; ++i) info->threadGroupSize[i] = inst.operands[2 + i];
        }
        if (inst.op != spv::OpVariable) continue;
        const auto storage = static_cast<spv::StorageClass>(inst.operands[2]);
        // These three storage classes hold the resources. Stage inputs and outputs are read from
        // the entry point's interface below, and other variables have no register.
        if (storage != spv::StorageClassUniform && storage != spv::StorageClassUniformConstant &&
            storage != spv::StorageClassStorageBuffer) {
            continue;
        }
        // The test for use comes before the one for a binding, so a resource that no function
        // refers to cannot fail the shader for lacking a register.
        if (!used.count(inst.operands[1])) continue;
        if (!module.HasDecoration(inst.operands[1], spv::DecorationBinding)) {
            *error = "resource '" + module.Name(inst.operands[1]) + "' has no register";
            return false;
        }
        ResourceBinding binding;
        if (!ReflectResource(module, layout, inst, &binding, error)) return false;
        // The raw number is kept beside the decoded class and slot, and is the key of the sort
        // below.
        binding.binding = *module.Decoration(inst.operands[1], spv::DecorationBinding);
        info->bindings.push_back(std::move(binding));
    }
    if (!CheckTypedUnorderedLoads(module, error)) return false;
    // Because each register class has its own range of numbers, this order groups the bindings by
    // class and puts the slots in ascending order within each.
    std::sort(
        info->bindings.begin(), info->bindings.end(),
        [](const ResourceBinding& a, const ResourceBinding& b) { return a.binding < b.binding; });

    for (size_t i = interfaceStart; i < entry->operands.size(); ++i) {
        const uint32_t id = entry->operands[i];
        const spirv::Instruction* var = module.Definition(id);
        if (!var || var->op != spv::OpVariable) continue;
        const auto storage = static_cast<spv::StorageClass>(var->operands[2]);
        // From SPIR-V 1.4 on, the interface lists every global variable the entry point uses,
        // resources included, so the storage class has to be checked.
        if (storage != spv::StorageClassInput && storage != spv::StorageClassOutput) continue;
        const spirv::Instruction* ptr = module.Definition(var->operands[0]);
        SignatureElement element;
        // The number of locations the whole variable takes, while the component type and count
        // below describe a single one: a float4x4 has four locations of four floats.
        const uint32_t locations = spirv::LocationsOf(module, ptr->operands[2]);
        element.componentType = ComponentTypeOf(module, TypeAtALocation(module, ptr->operands[2]),
                                                &element.componentCount);
        const auto builtIn = module.Decoration(id, spv::DecorationBuiltIn);
        std::string semantic =
            module.DecorationString(id, spv::DecorationUserSemantic).value_or("");
        // A built-in has no Location decoration. A semantic from the source takes precedence over
        // the one derived from the built-in, which in turn is used only when the compiler kept
        // none.
        if (builtIn) {
            element.systemValue = true;
            if (semantic.empty()) semantic = BuiltInSemantic(*builtIn, storage);
        } else {
            element.location = module.Decoration(id, spv::DecorationLocation).value_or(0);
            if (semantic.empty()) semantic = module.Name(id);
        }
        SplitSemantic(semantic, &element.semantic, &element.semanticIndex);
        // Not every system value is a built-in in SPIR-V: a pixel shader's SV_Target is an
        // ordinary output with a location, and only its name tells.
        if (element.semantic.rfind("SV_", 0) == 0) element.systemValue = true;
        std::vector<SignatureElement>& list =
            storage == spv::StorageClassInput ? info->inputs : info->outputs;
        // A built-in is one element whatever its type, so it must leave before the code that
        // expands by location.
        if (builtIn) {
            list.push_back(std::move(element));
            continue;
        }
        // glslang splits an array in a structure into one variable an element ("v.a[1]"),
        // each with the semantic written: element n's index counts on by n times its size.
        const std::string name = module.Name(id);
        const size_t open = name.rfind('[');
        // Accepts only a name ending in a bracketed number. "v.a[]" fails the test on open + 2,
        // and the length test allows at most six digits, which keeps the value within range for
        // stoul. With TEXCOORD0 written on an array of float4x4, element 1 gets index 0 + 1 * 4 =
        // 4.
        if (open != std::string::npos && name.back() == ']' && open + 2 < name.size() &&
            name.size() - open < 9 &&
            std::all_of(name.begin() + long(open) + 1, name.end() - 1,
                        [](unsigned char c) { return std::isdigit(c) != 0; }))
            element.semanticIndex +=
                static_cast<uint32_t>(std::stoul(name.substr(open + 1))) * locations;
        // A matrix or an array is one element a location, the semantic's index counting on
        // from the one written.
        for (uint32_t i = 0; i < locations; ++i) {
            // The element is copied, then moved on for the next round. A float4x4 at location 2
            // with TEXCOORD1 becomes four elements, locations 2 to 5 and TEXCOORD1 to TEXCOORD4,
            // all with the same component type and count.
            list.push_back(element);
            ++element.location;
            ++element.semanticIndex;
        }
    }
    auto byLocation = [](const SignatureElement& a, const SignatureElement& b) {
        // Elements with ordinary semantics come first and system values after them, each group by
        // location. The flag is compared before the location so that the two groups never mix.
        return a.systemValue != b.systemValue ? !a.systemValue : a.location < b.location;
    };
    // The sort has to be stable: elements that compare equal, such as built-ins, which were given
    // no location, keep the order in which the entry point lists them.
    std::stable_sort(info->inputs.begin(), info->inputs.end(), byLocation);
    std::stable_sort(info->outputs.begin(), info->outputs.end(), byLocation);
    return true;
}

}  // namespace gw::d3dx
