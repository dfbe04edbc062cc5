// The module of a compiled-shader container against the container and the device. The
// validator runs first, so the walk below may rely on well-formed instructions; it still reads
// no operand an instruction lacks.
#include "spirv/shader_checks.h"

#include "shader/shader_rules.h"
#include "spirv/module.h"
#include "spirv/validate.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace gw::spirv {
namespace {

using shader::DescriptorKind;

// Works out to 131072 bytes. CheckMemory compares the sum of a module's Function and Private
// variables with it, so an array of 40000 32-bit floats (160000 bytes) is already too much.
constexpr uint64_t kMaxInvocationBytes = 2 * 4096 * 16;

// Returns false so that a check can store its reason and fail in one statement, `return
// Refuse(...)`. The text replaces whatever *why held before.
bool Refuse(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

// The decorations the checks read, one of each per id; a second one of the same kind is
// refused, since the container and the driver could each read a different one.
struct Decorations {
    // An empty value means the id lacks that decoration, which differs from a decoration of 0:
    // binding 0, set 0 and location 0 are all real values, so callers test for presence before
    // they compare.
    std::optional<uint32_t> binding, set, location, builtIn;
};

// A missing operand reads as 0, which is never a valid id in SPIR-V. Callers can therefore pass
// the result on as an id or compare it without a length test of their own.
uint32_t Operand(const Instruction& inst, size_t i) {
    return i < inst.operands.size() ? inst.operands[i] : 0;
}

const char* KindName(DescriptorKind kind) {
    switch (kind) {
        case DescriptorKind::UniformBuffer:
            return "a constant buffer";
        case DescriptorKind::StorageBuffer:
            return "a structured or byte-address buffer";
        case DescriptorKind::SampledImage:
            return "a texture";
        case DescriptorKind::Sampler:
            return "a sampler";
        case DescriptorKind::UniformTexelBuffer:
            return "a typed buffer";
        case DescriptorKind::StorageTexelBuffer:
            return "a writable typed buffer";
        case DescriptorKind::StorageImage:
            return "a writable texture";
    }
    return "?";
}

// Gives the execution model that CheckEntryPoint expects in the entry point's first operand. A
// stage value outside the enum falls through the switch and is treated as compute.
spv::ExecutionModel ModelOf(shader::Stage stage) {
    switch (stage) {
        case shader::Stage::Vertex:
            return spv::ExecutionModelVertex;
        case shader::Stage::Pixel:
            return spv::ExecutionModelFragment;
        case shader::Stage::Compute:
            return spv::ExecutionModelGLCompute;
    }
    return spv::ExecutionModelGLCompute;
}

// Holds the state of one pass over one parsed module. It keeps references to its arguments and
// pointers into the module's instructions, so the module must outlive it and stay unchanged, and
// Run is meant to be called once: a second call would find the decorations and the entry point
// already set and refuse.
class Checker {
  public:
    Checker(const shader::ShaderInfo& info, const ShaderLimits& limits, const Module& module,
            std::string* why)
        : info_(info), limits_(limits), m_(module), why_(why) {}

    // The order matters. ReadDecorations fills decorations_ for the later checks,
    // CheckDeclarations finds entry_ and modes_, and CheckEntryPoint takes interface_ from the
    // entry point for CheckInterface. The && chain stops at the first failure, so *why keeps the
    // reason of that one.
    bool Run() {
        return ReadDecorations() && CheckDeclarations() && CheckEntryPoint() && CheckResources() &&
               CheckInterface() && CheckMemory();
    }

  private:
    // Collects just the OpDecorate forms of the four kinds. Decorations on struct members are a
    // different instruction and are asked of the module directly, in BuiltInBlockFits.
    bool ReadDecorations() {
        for (const Instruction& inst : m_.instructions) {
            if (inst.op != spv::OpDecorate || inst.operands.size() < 2) continue;
            // Points at the field the decoration belongs in, so the test for a duplicate and the
            // store are written once for the four kinds. Indexing the map creates the id's entry
            // when it is its first decoration.
            std::optional<uint32_t>* slot = nullptr;
            switch (inst.operands[1]) {
                case spv::DecorationBinding:
                    slot = &decorations_[inst.operands[0]].binding;
                    break;
                case spv::DecorationDescriptorSet:
                    slot = &decorations_[inst.operands[0]].set;
                    break;
                case spv::DecorationLocation:
                    slot = &decorations_[inst.operands[0]].location;
                    break;
                case spv::DecorationBuiltIn:
                    slot = &decorations_[inst.operands[0]].builtIn;
                    break;
                default:
                    // Goes on to the next instruction of the loop, not just out of the switch, so
                    // slot is never null below it.
                    continue;
            }
            if (*slot) return Refuse(why_, "an id with two decorations of one kind");
            *slot = Operand(inst, 2);
        }
        return true;
    }

    // Refuses by what the module declares it needs, and on the same walk remembers the entry point
    // and the execution modes. Those are judged later because a mode counts only if it names the
    // entry point's function.
    bool CheckDeclarations() {
        for (const Instruction& inst : m_.instructions) {
            if (inst.op == spv::OpCapability) {
                const auto c = static_cast<spv::Capability>(Operand(inst, 0));
                // An allow list: a capability that limits_ does not name is refused, including one
                // the validator accepts.
                if (std::find(limits_.capabilities.begin(), limits_.capabilities.end(), c) ==
                    limits_.capabilities.end())
                    return Refuse(why_, "the module declares capability " +
                                            std::to_string(Operand(inst, 0)) +
                                            ", which the device does not run");
            } else if (inst.op == spv::OpExtension) {
                const std::string name = LiteralString(inst.operands, 0);
                if (name != "SPV_KHR_storage_buffer_storage_class")
                    return Refuse(why_, "the module needs extension " + name +
                                            ", which the device does not run");
            } else if (inst.op == spv::OpExtInstImport) {
                const std::string name = LiteralString(inst.operands, 1);
                if (name != "GLSL.std.450")
                    return Refuse(why_, "the module imports instruction set " + name +
                                            ", which the device does not run");
            } else if (inst.op == spv::OpDecorationGroup || inst.op == spv::OpGroupDecorate ||
                       inst.op == spv::OpGroupMemberDecorate) {
                // A binding or location given through a group would be the driver's to read
                // and not these checks'; the compiler never makes groups.
                return Refuse(why_, "the module decorates through decoration groups");
            } else if (inst.op == spv::OpEntryPoint) {
                // With a second entry point it would be open which one the container means, so
                // entry_ is either the single one or null.
                if (entry_) return Refuse(why_, "the module has more than one entry point");
                entry_ = &inst;
            } else if (inst.op == spv::OpExecutionMode || inst.op == spv::OpExecutionModeId) {
                modes_.push_back(&inst);
            }
        }
        return true;
    }

    // Matches stage, name and group size with the container, then the group size with the device.
    // It also leaves the interface ids in interface_, so it has to succeed before CheckInterface
    // runs.
    bool CheckEntryPoint() {
        if (!entry_) return Refuse(why_, "the module has no entry point");
        if (Operand(*entry_, 0) != static_cast<uint32_t>(ModelOf(info_.stage)))
            return Refuse(why_,
                          "the module's entry point is of another stage than the "
                          "container's");
        // OpEntryPoint holds the execution model, the function id, the name and then the interface
        // ids. LiteralString sets next to the operand after the name: "main" with its terminating
        // zero takes two words, operands 2 and 3, so the ids begin at operand 4.
        size_t next = 0;
        const std::string name = LiteralString(entry_->operands, 2, &next);
        if (name != info_.entryPoint)
            return Refuse(why_, "the module's entry point is '" + name + "', the container's '" +
                                    info_.entryPoint + "'");
        // The clamp keeps the start of the range within the operands, so an entry point without
        // interface variables gives an empty list.
        interface_.assign(entry_->operands.begin() + std::min(next, entry_->operands.size()),
                          entry_->operands.end());
        const uint32_t function = Operand(*entry_, 1);

        bool localSize = false;
        for (const Instruction* mode : modes_) {
            // Modes that name another function than the entry point's have no say in its group
            // size.
            if (Operand(*mode, 0) != function) continue;
            const uint32_t kind = Operand(*mode, 1);
            // Here the operands would be ids of constants and not the sizes themselves, so
            // comparing them with the container's numbers would mean nothing.
            if (kind == spv::ExecutionModeLocalSizeId)
                return Refuse(why_, "the module's group size is given by ids");
            if (kind != spv::ExecutionModeLocalSize) continue;
            if (localSize) return Refuse(why_, "the module gives its group size twice");
            localSize = true;
            for (int i = 0; i < 3; ++i) {
                // The three sizes follow the function id and the mode, at operands 2 to 4. A group
                // size given in a module of another stage is compared as well, since the stage is
                // looked at only further down.
                if (Operand(*mode, 2 + i) != info_.threadGroupSize[i])
                    return Refuse(why_, "the module's group size is not the container's");
            }
        }
        for (const auto& [id, d] : decorations_) {
            // In SPIR-V a constant decorated WorkgroupSize takes precedence over the LocalSize
            // mode, so the comparison above would say nothing about the size that really runs.
            if (d.builtIn == spv::BuiltInWorkgroupSize)
                return Refuse(why_, "the module sets its group size through a constant");
        }
        if (info_.stage != shader::Stage::Compute) return true;
        if (!localSize) return Refuse(why_, "the module gives no group size");
        const uint32_t* size = info_.threadGroupSize;
        // Multiplied in 64 bits, because sizes that fit their own type can have a product that
        // does not: 2048 x 2048 x 2048 is 2^33.
        const uint64_t threads = uint64_t(size[0]) * size[1] * size[2];
        for (int i = 0; i < 3; ++i) {
            if (size[i] > limits_.maxComputeGroupSize[i] ||
                threads > limits_.maxComputeGroupInvocations)
                return Refuse(why_, "a thread group of " + std::to_string(size[0]) + " x " +
                                        std::to_string(size[1]) + " x " + std::to_string(size[2]) +
                                        " is more than the device runs");
        }
        return true;
    }

    // Type of what a pointer type points to, 0 when the id is not a pointer type.
    uint32_t Pointee(uint32_t pointerType) const {
        const Instruction* ptr = m_.Definition(pointerType);
        return ptr && ptr->op == spv::OpTypePointer ? Operand(*ptr, 2) : 0;
    }

    // Asks the module and not decorations_, which holds four kinds of decoration and not
    // BufferBlock, the one KindOf needs.
    bool HasDecoration(uint32_t id, spv::Decoration decoration) const {
        return m_.HasDecoration(id, decoration);
    }

    // The descriptor kind of a resource variable's type, as the compiler's reflection gives
    // it; false for a type that no kind binds in the way the device binds it.
    bool KindOf(spv::StorageClass storage, uint32_t type, DescriptorKind* kind,
                std::string* what) const {
        // On a false return *kind may be unset or hold a kind that does not apply, so the caller
        // has to test the result before it reads it. *what is replaced only for arrays; otherwise
        // the caller's own wording stays.
        const Instruction* def = m_.Definition(type);
        if (!def) return false;
        if (def->op == spv::OpTypeArray || def->op == spv::OpTypeRuntimeArray) {
            *what = "an array of descriptors";
            return false;
        }
        // SPIR-V has two spellings for a writable buffer: the StorageBuffer class, or the older
        // Uniform class with a BufferBlock struct. Both must be recognised before the plain
        // Uniform test below, which would take the second for a constant buffer.
        if (storage == spv::StorageClassStorageBuffer ||
            (storage == spv::StorageClassUniform &&
             HasDecoration(type, spv::DecorationBufferBlock))) {
            *kind = DescriptorKind::StorageBuffer;
            return def->op == spv::OpTypeStruct;
        }
        if (storage == spv::StorageClassUniform) {
            *kind = DescriptorKind::UniformBuffer;
            return def->op == spv::OpTypeStruct;
        }
        // From here the storage class is UniformConstant, given the classes CheckResources lets
        // through, so the type alone decides the kind.
        if (def->op == spv::OpTypeSampler) {
            *kind = DescriptorKind::Sampler;
            return true;
        }
        // A combined image and sampler has a type of its own, OpTypeSampledImage, and is turned
        // away here: images and samplers are bound separately.
        if (def->op != spv::OpTypeImage || def->operands.size() < 8) return false;
        // OpTypeImage: result, sampled type, Dim, Depth, Arrayed, MS, Sampled, format.
        const uint32_t dim = def->operands[2], arrayed = def->operands[4], ms = def->operands[5];
        // 1 means the image is used with a sampler and 2 that it is read or written without one. 0
        // leaves it open until run time, so no kind can be told from it and both returns below
        // refuse it.
        const uint32_t sampled = def->operands[6];
        if (ms != 0) return false;
        if (dim == spv::DimBuffer) {
            if (arrayed != 0) return false;
            *kind = sampled == 1 ? DescriptorKind::UniformTexelBuffer
                                 : DescriptorKind::StorageTexelBuffer;
            return sampled == 1 || sampled == 2;
        }
        // Texture2D, RWTexture2D and their arrays.
        *kind = sampled == 1 ? DescriptorKind::SampledImage : DescriptorKind::StorageImage;
        return dim == spv::Dim2D && (sampled == 1 || sampled == 2);
    }

    // Ids that code inside functions refers to, as the compiler's reflection finds them.
    std::unordered_set<uint32_t> IdsUsedByFunctions() const {
        // The set may hold too much but misses no id: operands are added without telling ids from
        // literals, so a literal 5 also marks id 5 as used. A variable taken for used is checked
        // more strictly, not less.
        std::unordered_set<uint32_t> used;
        bool inFunction = false;
        for (const Instruction& inst : m_.instructions) {
            // The flag is never cleared, because in a SPIR-V module the functions come last and no
            // global declaration follows them.
            if (inst.op == spv::OpFunction) inFunction = true;
            // Debug line instructions name a source string and carry line and column numbers, none
            // of which is a use of a resource.
            if (!inFunction || inst.op == spv::OpLine || inst.op == spv::OpNoLine) continue;
            used.insert(inst.operands.begin(), inst.operands.end());
        }
        return used;
    }

    // Compares the module's resource variables with the container's bindings. One that no function
    // uses may lack a binding, sit in another set or be absent from the list; but if it is in set
    // 0 at a listed binding, it must still be of the listed kind.
    bool CheckResources() {
        const std::unordered_set<uint32_t> used = IdsUsedByFunctions();
        for (const Instruction& inst : m_.instructions) {
            if (inst.op != spv::OpVariable || inst.operands.size() < 3) continue;
            const auto storage = static_cast<spv::StorageClass>(inst.operands[2]);
            const uint32_t id = inst.operands[1];
            if (storage == spv::StorageClassPushConstant)
                return Refuse(why_,
                              "the module reads push constants, which the device has none of");
            // Inputs, outputs and the memory classes have no descriptor; CheckInterface and
            // CheckMemory look at those.
            if (storage != spv::StorageClassUniform &&
                storage != spv::StorageClassUniformConstant &&
                storage != spv::StorageClassStorageBuffer)
                continue;
            const bool isUsed = used.count(id) != 0;
            const auto d = decorations_.find(id);
            // Names are looked up only for the line of a refusal: each is a walk of the module.
            auto name = [&] { return "resource '" + m_.Name(id) + "'"; };
            if (d == decorations_.end() || !d->second.binding || !d->second.set) {
                if (!isUsed) continue;
                return Refuse(why_, name() + " has no binding or descriptor set");
            }
            if (*d->second.set != 0) {
                if (!isUsed) continue;
                return Refuse(why_, name() + " is in descriptor set " +
                                        std::to_string(*d->second.set) +
                                        ", where the device has "
                                        "only set 0");
            }
            DescriptorKind kind{};
            std::string what = "of a type the device cannot bind";
            const bool bindable = KindOf(storage, Pointee(inst.operands[0]), &kind, &what);
            const uint32_t binding = *d->second.binding;
            bool listed = false;
            // Goes through the whole list and does not stop at the first match, so if the
            // container lists a binding twice, the variable has to agree with both entries.
            for (size_t i = 0; i < info_.bindings.size(); ++i) {
                const shader::ResourceBinding& b = info_.bindings[i];
                if (b.binding != binding) continue;
                listed = true;
                // Tested before the kinds are compared, since kind means nothing when KindOf
                // returned false.
                if (!bindable) return Refuse(why_, name() + " is " + what);
                if (b.kind != kind)
                    return Refuse(why_, name() + " at binding " + std::to_string(binding) + " is " +
                                            KindName(kind) + ", the container says " +
                                            KindName(b.kind));
            }
            if (isUsed && !listed)
                return Refuse(why_, name() + " at binding " + std::to_string(binding) +
                                        " is used but not in the container's bindings");
            // Not reached by a used variable, whose case was settled above by the list: a listed
            // one that cannot be bound was refused in the loop, and an unlisted one just before
            // this.
            if (isUsed && !bindable) return Refuse(why_, name() + " is " + what);
        }
        return true;
    }

    // Locations a value of `type` takes in an interface; saturates far past any limit.
    uint64_t LocationsOf(uint32_t type, int depth = 0) const {
        // An unknown or too deeply nested type counts as one location, and the depth limit ends
        // the recursion.
        const Instruction* def = m_.Definition(type);
        if (!def || depth > 16) return 1;
        switch (def->op) {
            case spv::OpTypeVector: {
                const Instruction* c = m_.Definition(Operand(*def, 1));
                // A location holds four 32-bit components, so a vector of three or four 64-bit
                // ones needs two while two of them still fit in one.
                const bool wide = c && Operand(*c, 1) == 64;
                return wide && Operand(*def, 2) > 2 ? 2 : 1;
            }
            case spv::OpTypeMatrix:
                // Each column counts as a vector: a matrix of four columns of 32-bit floats takes
                // 4 locations.
                return uint64_t(Operand(*def, 2)) * LocationsOf(Operand(*def, 1), depth + 1);
            case spv::OpTypeArray: {
                // A length that is not a known constant counts as 2^20, so that such an array runs
                // past the device's limit instead of passing as small.
                const uint64_t length = m_.ConstantValue(Operand(*def, 2)).value_or(1u << 20);
                return std::min<uint64_t>(length * LocationsOf(Operand(*def, 1), depth + 1),
                                          1u << 20);
            }
            case spv::OpTypeStruct: {
                uint64_t sum = 0;
                for (size_t i = 1; i < def->operands.size(); ++i)
                    sum += LocationsOf(def->operands[i], depth + 1);
                return std::min<uint64_t>(sum, 1u << 20);
            }
            default:
                return 1;
        }
    }

    // Takes the entry point's inputs and outputs in turn. A variable is either a built-in, judged
    // by stage, direction and type, or has a location, which must lie within the device's limit,
    // be in the container's signature and not overlap an earlier variable of the same direction.
    bool CheckInterface() {
        const bool vertex = info_.stage == shader::Stage::Vertex;
        for (uint32_t id : interface_) {
            const Instruction* var = m_.Definition(id);
            if (!var || var->op != spv::OpVariable || var->operands.size() < 3) continue;
            const auto storage = static_cast<spv::StorageClass>(var->operands[2]);
            const bool input = storage == spv::StorageClassInput;
            if (!input && storage != spv::StorageClassOutput) continue;
            const auto d = decorations_.find(id);
            const uint32_t type = Pointee(var->operands[0]);
            if (d != decorations_.end() && d->second.builtIn) {
                if (!BuiltInFits(*d->second.builtIn, input, type))
                    return Refuse(why_, "built-in " + std::to_string(*d->second.builtIn) + " ('" +
                                            m_.Name(id) + "') is not one the " +
                                            (input ? "inputs" : "outputs") +
                                            " of this stage have, of its type");
                continue;
            }
            if (d == decorations_.end() || !d->second.location) {
                // A block of built-ins (the vertex position's block) has no location.
                if (BuiltInBlockFits(type, input)) continue;
                return Refuse(why_, "interface variable '" + m_.Name(id) + "' has no location");
            }
            const uint32_t location = *d->second.location;
            // One past the last location, in 64 bits so that a location near 2^32 does not wrap.
            // Comparing the end and not the start catches wide types: a four-column matrix at
            // location 14 ends at 18, past a limit of 16.
            const uint64_t end = location + LocationsOf(type);
            // Compute stages have no located interface; with a limit of 0, a variable that takes
            // even one location is refused.
            const uint32_t limit =
                info_.stage == shader::Stage::Compute ? 0
                : vertex ? (input ? limits_.maxVertexInputs : limits_.maxVertexOutputs)
                         : (input ? limits_.maxPixelInputs : limits_.maxPixelOutputs);
            const char* what = input ? "input" : "output";
            if (end > limit)
                return Refuse(why_, std::string(what) + " '" + m_.Name(id) + "' at location " +
                                        std::to_string(location) + " is past the " +
                                        std::to_string(limit) + " locations the device has");
            // An input at a location is fed by the stage before (an input layout's element,
            // the vertex shader's output), which a system value is not.
            const auto& elements = input ? info_.inputs : info_.outputs;
            if (std::none_of(elements.begin(), elements.end(), [&](const auto& e) {
                    return e.location == location && !(input && e.systemValue);
                }))
                return Refuse(why_, std::string(what) + " '" + m_.Name(id) + "' at location " +
                                        std::to_string(location) +
                                        " is not in the container's signature");
            // Two variables on one location: the validator here lets it pass, the driver's
            // linking reads one of them.
            auto& taken = input ? inputRanges_ : outputRanges_;
            for (const auto& [start, stop] : taken) {
                // Both ranges leave out their end, so [2, 4) and [4, 5) may stand side by side
                // while [2, 4) and [3, 4) collide. Inputs and outputs have separate lists, so an
                // input and an output may share a number.
                if (location < stop && start < end)
                    return Refuse(why_, std::string(what) + " '" + m_.Name(id) + "' at location " +
                                            std::to_string(location) +
                                            " overlaps another one's locations");
            }
            taken.emplace_back(location, end);
        }
        return true;
    }

    // The shape of a type: a scalar of a kind and width, or a vector of them.
    bool IsScalar(uint32_t type, spv::Op kind, uint32_t components = 1) const {
        // With one component the type itself must be the scalar, so a vector does not pass for
        // one. With more, the component count must match exactly and the test moves on to the
        // component type.
        const Instruction* def = m_.Definition(type);
        if (def && components > 1) {
            if (def->op != spv::OpTypeVector || Operand(*def, 2) != components) return false;
            def = m_.Definition(Operand(*def, 1));
        }
        if (!def || def->op != kind) return false;
        // Booleans have no width operand in SPIR-V. For integers the sign is not looked at, so int
        // and uint both fit.
        return kind == spv::OpTypeBool || Operand(*def, 1) == 32;
    }

    // The built-ins the stages have here, each of its own type; the validator does not check
    // every type (a three-component LocalInvocationIndex passed it and crashed the driver).
    bool BuiltInFits(uint32_t builtIn, bool input, uint32_t type) const {
        const bool vertex = info_.stage == shader::Stage::Vertex;
        const bool pixel = info_.stage == shader::Stage::Pixel;
        const bool compute = info_.stage == shader::Stage::Compute;
        // Integer built-ins differ just in their component count: 3 for ids and counts per
        // dimension, 1 for indices.
        auto integer = [&](uint32_t n) { return IsScalar(type, spv::OpTypeInt, n); };
        switch (static_cast<spv::BuiltIn>(builtIn)) {
            case spv::BuiltInGlobalInvocationId:
            case spv::BuiltInLocalInvocationId:
            case spv::BuiltInWorkgroupId:
            case spv::BuiltInNumWorkgroups:
                return compute && input && integer(3);
            case spv::BuiltInLocalInvocationIndex:
            case spv::BuiltInSubgroupId:
            case spv::BuiltInNumSubgroups:
                return compute && input && integer(1);
            case spv::BuiltInSubgroupSize:
            case spv::BuiltInSubgroupLocalInvocationId:
                // Subgroup size and the index within it are accepted as inputs of any stage,
                // unlike the subgroup built-ins above, which need compute.
                return input && integer(1);
            case spv::BuiltInVertexIndex:
            case spv::BuiltInInstanceIndex:
                return vertex && input && integer(1);
            case spv::BuiltInPosition:
                return vertex && !input && IsScalar(type, spv::OpTypeFloat, 4);
            case spv::BuiltInPointSize:
                return vertex && !input && IsScalar(type, spv::OpTypeFloat);
            case spv::BuiltInFragCoord:
                return pixel && input && IsScalar(type, spv::OpTypeFloat, 4);
            case spv::BuiltInFrontFacing:
            case spv::BuiltInHelperInvocation:
                return pixel && input && IsScalar(type, spv::OpTypeBool);
            case spv::BuiltInFragDepth:
                return pixel && !input && IsScalar(type, spv::OpTypeFloat);
            default:
                // A built-in not named above is refused, even where SPIR-V itself allows it.
                // Supporting another one means adding its stage, direction and type here.
                return false;
        }
    }

    // A block of built-ins (the vertex position's block), each member of its type.
    bool BuiltInBlockFits(uint32_t type, bool input) const {
        // The struct's own id is operand 0, so member n has its type at operand n + 1. One member
        // without a built-in, or with one that does not fit, rejects the whole block, and so does
        // a struct without members.
        const Instruction* def = m_.Definition(type);
        if (!def || def->op != spv::OpTypeStruct || def->operands.size() < 2) return false;
        for (uint32_t member = 0; member + 1 < def->operands.size(); ++member) {
            const auto builtIn =
                m_.MemberDecoration(def->operands[0], member, spv::DecorationBuiltIn);
            if (!builtIn || !BuiltInFits(*builtIn, input, def->operands[member + 1])) return false;
        }
        return true;
    }

    // Bytes a value of `type` takes, tightly packed; saturates far past any limit.
    uint64_t BytesOf(uint32_t type, int depth = 0) const {
        // Stands for a size that is unknown or too large to matter. CheckMemory reports totals
        // from this value up as unbounded.
        constexpr uint64_t kHuge = uint64_t(1) << 40;
        const Instruction* def = m_.Definition(type);
        // Unlike LocationsOf, an unknown type counts as huge and not as small, so memory that
        // cannot be measured leads to a refusal.
        if (!def || depth > 16) return kHuge;
        switch (def->op) {
            case spv::OpTypeBool:
                return 4;
            case spv::OpTypeImage:  // handles
            case spv::OpTypeSampler:
            case spv::OpTypeSampledImage:
            case spv::OpTypePointer:
                return 8;
            case spv::OpTypeInt:
            case spv::OpTypeFloat:
                return Operand(*def, 1) / 8;
            case spv::OpTypeVector:
            case spv::OpTypeMatrix:
                // For a matrix the component is a column vector: four columns of four 32-bit
                // floats give 4 * 16 = 64 bytes.
                return std::min(kHuge, Operand(*def, 2) * BytesOf(Operand(*def, 1), depth + 1));
            case spv::OpTypeArray: {
                const auto length = m_.ConstantValue(Operand(*def, 2));
                if (!length) return kHuge;
                return std::min(kHuge, *length * BytesOf(Operand(*def, 1), depth + 1));
            }
            case spv::OpTypeStruct: {
                uint64_t sum = 0;
                // Starts at 1 to pass over the struct's own id. Padding is not counted: ten
                // four-component float vectors in an array and one float give 160 + 4 = 164 bytes.
                for (size_t i = 1; i < def->operands.size(); ++i)
                    sum = std::min(kHuge, sum + BytesOf(def->operands[i], depth + 1));
                return sum;
            }
            default:
                // Runtime arrays end up here, as they have no length to multiply by.
                return kHuge;
        }
    }

    // Group-shared memory against the device's, and each invocation's own.
    bool CheckMemory() {
        // Both sums run over the entire module. Function variables of different functions are
        // added together even if those functions never call each other, so own is counted without
        // regard to the call graph.
        uint64_t shared = 0, own = 0;
        for (const Instruction& inst : m_.instructions) {
            if (inst.op != spv::OpVariable || inst.operands.size() < 3) continue;
            if (inst.operands[2] == spv::StorageClassWorkgroup)
                shared += BytesOf(Pointee(inst.operands[0]));
            if (inst.operands[2] == spv::StorageClassFunction ||
                inst.operands[2] == spv::StorageClassPrivate)
                own = std::min(own + BytesOf(Pointee(inst.operands[0])), uint64_t(1) << 40);
        }
        // Each invocation's own memory, which a CPU driver keeps on a thread's stack: no more
        // than the platform's registers hold (4096 temporaries and 4096 indexable ones, 16
        // bytes each).
        if (own > kMaxInvocationBytes)
            return Refuse(why_, "the module's variables take " +
                                    (own >= (uint64_t(1) << 40) ? std::string("unbounded memory")
                                                                : std::to_string(own) + " bytes") +
                                    " in each invocation, more than " +
                                    std::to_string(kMaxInvocationBytes));
        // The limit itself is still allowed. This is tested whatever the stage, and a module
        // without Workgroup variables has a sum of 0.
        if (shared > limits_.maxComputeSharedBytes)
            return Refuse(why_,
                          "the module's group-shared memory is " +
                              (shared >= (uint64_t(1) << 40) ? std::string("unbounded")
                                                             : std::to_string(shared) + " bytes") +
                              ", more than the device's " +
                              std::to_string(limits_.maxComputeSharedBytes));
        return true;
    }

    const shader::ShaderInfo& info_;
    const ShaderLimits& limits_;
    const Module& m_;
    std::string* why_;
    std::unordered_map<uint32_t, Decorations> decorations_;
    // Points into m_.instructions, as modes_ does, and stays null until CheckDeclarations meets an
    // entry point.
    const Instruction* entry_ = nullptr;
    std::vector<const Instruction*> modes_;
    std::vector<uint32_t> interface_;
    std::vector<std::pair<uint64_t, uint64_t>> inputRanges_, outputRanges_;  // [start, end)
};

}  // namespace

// Goes from the cheap checks to the deep ones, each relying on those before it: the container's
// own fields, the header words, the validator, the parse, and then the Checker. False always comes
// with a reason in *why.
bool CheckShaderModule(const shader::ShaderInfo& info, const ShaderLimits& limits,
                       std::string* why) {
    if (!shader::CheckShaderInfo(info, why)) return false;
    // The header's last word is reserved and must be 0 (the driver crashed on 24); its id
    // bound sizes the driver's tables, and a module of n words has fewer than n ids, so a
    // bound far past that asks for memory for nothing.
    const std::vector<uint32_t>& words = info.spirv;
    // The size test comes first because the header is five words long; it is also what makes
    // reading words[3] below valid.
    if (words.size() < 5 || words[4] != 0)
        return Refuse(why, "the module's header has a reserved word that is not 0");
    // A module of 1000 words may have a bound of up to 17024. The constant part leaves room for
    // small modules, and the test comes before the validator so that an oversized bound does not
    // reach it.
    if (words[3] > 16 * words.size() + 1024)
        return Refuse(why, "the module's id bound " + std::to_string(words[3]) +
                               " is far past its " + std::to_string(words.size()) + " words");
    std::string error;
    if (!Validate(info.spirv, limits.vulkanMinorVersion, &error)) {
        // The validator's first line says enough.
        const size_t end = error.find('\n');
        *why = "the module is not valid SPIR-V for the device: " + error.substr(0, end);
        return false;
    }
    // Declared here so that it lives through Run, since the Checker keeps a reference to it and
    // pointers to its instructions.
    Module module;
    if (!Module::Parse(info.spirv, &module, &error)) {
        *why = "the module cannot be read: " + error;
        return false;
    }
    return Checker(info, limits, module, why).Run();
}

}  // namespace gw::spirv
