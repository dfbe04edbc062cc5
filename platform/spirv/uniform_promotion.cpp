// Reads of read-only structured buffers redirected to uniform blocks (see the header).
// The pass looks for storage-buffer variables of t slots whose block is one NonWritable
// runtime array, follows every pointer derived from them, and when all uses are access chains
// and loads (the element count aside), declares uniform blocks with a fixed-size array of the
// same element type and stride. With one block the access chains are pointed at it. With
// several, each load becomes a call of a small function that splits the element index into
// block and element, loads from that block in a switch and gives 0 past the last one; the old
// access chains are left unused.
#include "spirv/uniform_promotion.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "shader/shader_blob.h"
#include "spirv/module.h"

namespace gw::spirv {
namespace {

bool IsAnnotation(spv::Op op) {
    return (op >= spv::OpDecorate && op <= spv::OpGroupMemberDecorate) || op == spv::OpDecorateId ||
           op == spv::OpDecorateString || op == spv::OpMemberDecorateString;
}

void Emit(std::vector<Instruction>* out, spv::Op op, std::vector<uint32_t> operands) {
    out->push_back({op, std::move(operands)});
}

// What the module says about its ids, gathered in one pass. Indices are into the module's
// instructions.
struct Facts {
    std::map<uint32_t, uint32_t> binding, descriptorSet, arrayStride;
    std::set<uint32_t> blocks, nonWritableFirstMember;
    std::map<uint32_t, uint32_t> firstMemberOffset;  // block -> Offset of its member 0
    std::map<uint32_t, std::vector<uint32_t>> structMembers;
    std::map<uint32_t, uint32_t> runtimeArrayElement;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> pointerType;  // id -> (class, pointee)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> pointerOf;    // (class, pointee) -> id
    std::map<std::vector<uint32_t>, uint32_t> functionTypeOf;       // (result, params) -> id
    std::map<uint32_t, uint32_t> variableType;                      // storage-buffer variables
    std::map<uint32_t, uint32_t> resultType;                        // id -> its type
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> intType;      // id -> (width, signed)
    std::map<uint32_t, size_t> chainAt;  // access chain result -> its index
    std::set<uint32_t> globalIds;        // ids defined outside functions
    uint32_t uintType = 0, boolType = 0;
    size_t annotationsEnd = 0;  // index after the last annotation
    size_t firstFunction = 0;   // index of the first function
    size_t entryPoint = SIZE_MAX;
};

bool Gather(const Module& module, Facts* m) {
    const std::vector<Instruction>& code = module.instructions;
    m->firstFunction = code.size();
    for (size_t k = 0; k < code.size(); ++k) {
        const Instruction& in = code[k];
        const uint32_t* o = in.operands.data();
        const size_t n = in.operands.size();
        if (IsAnnotation(in.op)) m->annotationsEnd = k + 1;
        if (in.op == spv::OpFunction && m->firstFunction == code.size()) m->firstFunction = k;
        if (const uint32_t id = Module::ResultId(in)) {
            if (const uint32_t type = Module::ResultType(in)) m->resultType[id] = type;
            if (k < m->firstFunction) m->globalIds.insert(id);
        }
        switch (in.op) {
            case spv::OpEntryPoint:
                if (m->entryPoint == SIZE_MAX) m->entryPoint = k;
                break;
            case spv::OpDecorate:
                if (n >= 2 && o[1] == spv::DecorationBlock) m->blocks.insert(o[0]);
                if (n >= 3 && o[1] == spv::DecorationBinding) m->binding[o[0]] = o[2];
                if (n >= 3 && o[1] == spv::DecorationDescriptorSet) m->descriptorSet[o[0]] = o[2];
                if (n >= 3 && o[1] == spv::DecorationArrayStride) m->arrayStride[o[0]] = o[2];
                break;
            case spv::OpMemberDecorate:
                if (n >= 3 && o[1] == 0 && o[2] == spv::DecorationNonWritable)
                    m->nonWritableFirstMember.insert(o[0]);
                if (n >= 4 && o[1] == 0 && o[2] == spv::DecorationOffset)
                    m->firstMemberOffset[o[0]] = o[3];
                break;
            case spv::OpTypeBool:
                if (n >= 1) m->boolType = o[0];
                break;
            case spv::OpTypeInt:
                if (n >= 3) m->intType[o[0]] = {o[1], o[2]};
                if (n >= 3 && o[1] == 32 && o[2] == 0 && m->uintType == 0) m->uintType = o[0];
                break;
            case spv::OpTypeStruct:
                if (n >= 1) m->structMembers[o[0]].assign(o + 1, o + n);
                break;
            case spv::OpTypeRuntimeArray:
                if (n >= 2) m->runtimeArrayElement[o[0]] = o[1];
                break;
            case spv::OpTypePointer:
                if (n >= 3) {
                    m->pointerType[o[0]] = {o[1], o[2]};
                    m->pointerOf.emplace(std::make_pair(o[1], o[2]), o[0]);
                }
                break;
            case spv::OpTypeFunction:
                if (n >= 2) m->functionTypeOf.emplace(std::vector<uint32_t>(o + 1, o + n), o[0]);
                break;
            case spv::OpVariable:
                if (n >= 3 && o[2] == spv::StorageClassStorageBuffer) m->variableType[o[1]] = o[0];
                break;
            case spv::OpAccessChain:
            case spv::OpInBoundsAccessChain:
                if (n >= 3) m->chainAt[o[1]] = k;
                break;
            default:
                break;
        }
    }
    return m->entryPoint != SIZE_MAX && m->annotationsEnd > 0 && m->firstFunction < code.size();
}

struct Candidate {
    uint32_t variable = 0;
    uint32_t element = 0;
    PromotedBuffer buffer;
    std::vector<size_t> chains;  // indices of the access chains derived from it
    std::vector<size_t> loads;   // and of the loads through them
};

// The variable's block is one read-only runtime array of a t slot, and every use of a pointer
// into it is an access chain or a load (or the element count of the variable itself).
bool Qualifies(const Module& module, const Facts& m, uint32_t variable, Candidate* c) {
    const auto type = m.variableType.find(variable);
    const auto pointer = m.pointerType.find(type->second);
    if (pointer == m.pointerType.end()) return false;
    const uint32_t block = pointer->second.second;
    const auto members = m.structMembers.find(block);
    // The array starts the block, as it does in the uniform blocks made for it. (The validator
    // does not look inside the element type of a block whose array starts elsewhere, so
    // elements it would refuse can come this far.)
    const auto offset = m.firstMemberOffset.find(block);
    if (!m.blocks.count(block) || members == m.structMembers.end() || members->second.size() != 1 ||
        !m.nonWritableFirstMember.count(block) || offset == m.firstMemberOffset.end() ||
        offset->second != 0)
        return false;
    const uint32_t array = members->second[0];
    const auto element = m.runtimeArrayElement.find(array);
    const auto stride = m.arrayStride.find(array);
    const auto binding = m.binding.find(variable);
    const auto set = m.descriptorSet.find(variable);
    if (element == m.runtimeArrayElement.end() || stride == m.arrayStride.end() ||
        stride->second == 0 || binding == m.binding.end() || set == m.descriptorSet.end() ||
        set->second != 0)
        return false;
    const uint32_t first = shader::kShaderResourceBindingBase;
    if (binding->second < first || binding->second >= first + kMaxPromotedSlots) return false;

    c->variable = variable;
    c->element = element->second;
    c->buffer.slot = binding->second - first;
    c->buffer.storageBinding = binding->second;
    c->buffer.uniformBinding = PromotedUniformBinding(c->buffer.slot, 0);
    c->buffer.stride = stride->second;

    std::set<uint32_t> derived{variable};
    for (size_t k = m.firstFunction; k < module.instructions.size(); ++k) {
        const Instruction& in = module.instructions[k];
        const std::vector<uint32_t>& o = in.operands;
        if ((in.op == spv::OpAccessChain || in.op == spv::OpInBoundsAccessChain) && o.size() >= 3 &&
            derived.count(o[2])) {
            // A chain whose result type is no pointer type is malformed: left alone.
            if (!m.pointerType.count(o[0])) return false;
            derived.insert(o[1]);
            c->chains.push_back(k);
            continue;
        }
        if (in.op == spv::OpLoad && o.size() >= 3 && derived.count(o[2])) {
            c->loads.push_back(k);
            continue;
        }
        if (in.op == spv::OpArrayLength && o.size() >= 3 && o[2] == variable) continue;
        // Anything else that mentions one of these pointers (a store, a call, a copy...)
        // keeps the buffer as it is. A literal that happens to look like one only costs speed.
        for (uint32_t operand : o)
            if (derived.count(operand)) return false;
    }
    return !c->chains.empty();
}

// The indices from the variable to the pointer `pointer`, through the access chains that make
// it (the block's member index first, then the element's, then any within the element).
std::vector<uint32_t> IndicesOf(const Module& module, const Facts& m, uint32_t variable,
                                uint32_t pointer) {
    std::vector<std::vector<uint32_t>> parts;
    while (pointer != variable) {
        const std::vector<uint32_t>& o = module.instructions[m.chainAt.at(pointer)].operands;
        parts.emplace_back(o.begin() + 3, o.end());
        pointer = o[2];
    }
    std::vector<uint32_t> indices;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        indices.insert(indices.end(), part->begin(), part->end());
    return indices;
}

// Ids, types and constants the rewrite adds, collected into the module's sections.
class Additions {
  public:
    Additions(const Facts& m, uint32_t bound) : m_(&m), bound_(bound) {}

    uint32_t Id() { return bound_++; }
    uint32_t bound() const { return bound_; }

    uint32_t Uint() {
        if (uint_ == 0) uint_ = m_->uintType;
        if (uint_ == 0) {
            uint_ = Id();
            Emit(&globals, spv::OpTypeInt, {uint_, 32, 0});
        }
        return uint_;
    }
    uint32_t Bool() {
        if (bool_ == 0) bool_ = m_->boolType;
        if (bool_ == 0) {
            bool_ = Id();
            Emit(&globals, spv::OpTypeBool, {bool_});
        }
        return bool_;
    }
    uint32_t UintConstant(uint32_t value) {
        auto [it, fresh] = constants_.emplace(value, 0);
        if (fresh) {
            it->second = Id();
            Emit(&globals, spv::OpConstant, {Uint(), it->second, value});
        }
        return it->second;
    }
    uint32_t UniformPointer(uint32_t pointee) {
        if (auto it = m_->pointerOf.find({spv::StorageClassUniform, pointee});
            it != m_->pointerOf.end())
            return it->second;
        auto [it, fresh] = uniformPointers_.emplace(pointee, 0);
        if (fresh) {
            it->second = Id();
            Emit(&globals, spv::OpTypePointer, {it->second, spv::StorageClassUniform, pointee});
        }
        return it->second;
    }
    uint32_t FunctionType(const std::vector<uint32_t>& resultAndParams) {
        if (auto it = m_->functionTypeOf.find(resultAndParams); it != m_->functionTypeOf.end())
            return it->second;
        auto [it, fresh] = functionTypes_.emplace(resultAndParams, 0);
        if (fresh) {
            it->second = Id();
            std::vector<uint32_t> operands{it->second};
            operands.insert(operands.end(), resultAndParams.begin(), resultAndParams.end());
            Emit(&globals, spv::OpTypeFunction, operands);
        }
        return it->second;
    }

    std::vector<Instruction> annotations, globals, functions;
    std::vector<uint32_t> interface;

  private:
    const Facts* m_;
    uint32_t bound_;
    uint32_t uint_ = 0, bool_ = 0;
    std::map<uint32_t, uint32_t> constants_, uniformPointers_;
    std::map<std::vector<uint32_t>, uint32_t> functionTypes_;
};

// Declares `count` uniform blocks of `length` elements for the candidate: its variables.
std::vector<uint32_t> DeclareBlocks(Additions& a, const Candidate& c, uint32_t count,
                                    uint32_t length) {
    const uint32_t array = a.Id(), block = a.Id(), blockPointer = a.Id();
    Emit(&a.globals, spv::OpTypeArray, {array, c.element, a.UintConstant(length)});
    Emit(&a.globals, spv::OpTypeStruct, {block, array});
    Emit(&a.globals, spv::OpTypePointer, {blockPointer, spv::StorageClassUniform, block});
    Emit(&a.annotations, spv::OpDecorate, {array, spv::DecorationArrayStride, c.buffer.stride});
    Emit(&a.annotations, spv::OpDecorate, {block, spv::DecorationBlock});
    Emit(&a.annotations, spv::OpMemberDecorate, {block, 0, spv::DecorationOffset, 0});
    Emit(&a.annotations, spv::OpMemberDecorate, {block, 0, spv::DecorationNonWritable});
    std::vector<uint32_t> variables;
    for (uint32_t b = 0; b < count; ++b) {
        const uint32_t variable = a.Id();
        Emit(&a.globals, spv::OpVariable, {blockPointer, variable, spv::StorageClassUniform});
        Emit(&a.annotations, spv::OpDecorate, {variable, spv::DecorationDescriptorSet, 0});
        Emit(&a.annotations, spv::OpDecorate,
             {variable, spv::DecorationBinding, PromotedUniformBinding(c.buffer.slot, b)});
        a.interface.push_back(variable);
        variables.push_back(variable);
    }
    return variables;
}

// A load through `indices` from split blocks, as a call: the OpFunctionCall that replaces the
// load, or nothing when an index is not a 32-bit integer. The function it calls:
//   block = count of b in 1..blocks with element >= b * perBlock; element -= block * perBlock
//   switch (block) { case b: value = blocks[b].array[element]...; } (else: 0)
std::optional<Instruction> SplitLoad(const Facts& m, Additions& a,
                                     const std::vector<uint32_t>& variables, uint32_t perBlock,
                                     const Instruction& load,
                                     const std::vector<uint32_t>& indices) {
    const std::vector<uint32_t>& o = load.operands;
    const uint32_t resultType = o[0], result = o[1];
    // Parameters: the element index, then every index within the element that is not a
    // module-level constant.
    std::vector<uint32_t> arguments{indices[1]};
    for (size_t i = 2; i < indices.size(); ++i)
        if (!m.globalIds.count(indices[i])) arguments.push_back(indices[i]);
    std::vector<uint32_t> signature{resultType};
    for (uint32_t argument : arguments) {
        const auto type = m.resultType.find(argument);
        if (type == m.resultType.end()) return std::nullopt;
        const auto integer = m.intType.find(type->second);
        if (integer == m.intType.end() || integer->second.first != 32) return std::nullopt;
        signature.push_back(type->second);
    }
    const uint32_t functionType = a.FunctionType(signature);

    std::vector<Instruction>& f = a.functions;
    const uint32_t function = a.Id(), entry = a.Id(), merge = a.Id();
    Emit(&f, spv::OpFunction, {resultType, function, 0, functionType});
    std::map<uint32_t, uint32_t> parameterOf;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const uint32_t parameter = a.Id();
        Emit(&f, spv::OpFunctionParameter, {signature[i + 1], parameter});
        parameterOf[arguments[i]] = parameter;
    }
    Emit(&f, spv::OpLabel, {entry});
    uint32_t index = parameterOf.at(indices[1]);
    if (m.intType.at(signature[1]).second != 0) {  // signed: as Direct3D, read as unsigned
        const uint32_t unsignedIndex = a.Id();
        Emit(&f, spv::OpBitcast, {a.Uint(), unsignedIndex, index});
        index = unsignedIndex;
    }
    // The block by comparisons, one per block boundary (the last: past every block), and the
    // element by a subtraction: the CPU driver divides integers one thread at a time.
    uint32_t block = a.UintConstant(0);
    for (size_t b = 1; b <= variables.size(); ++b) {
        const uint32_t past = a.Id(), step = a.Id(), sum = a.Id();
        Emit(&f, spv::OpUGreaterThanEqual,
             {a.Bool(), past, index, a.UintConstant(uint32_t(b) * perBlock)});
        Emit(&f, spv::OpSelect, {a.Uint(), step, past, a.UintConstant(1), a.UintConstant(0)});
        Emit(&f, spv::OpIAdd, {a.Uint(), sum, block, step});
        block = sum;
    }
    const uint32_t first = a.Id(), element = a.Id();
    Emit(&f, spv::OpIMul, {a.Uint(), first, block, a.UintConstant(perBlock)});
    Emit(&f, spv::OpISub, {a.Uint(), element, index, first});

    std::vector<uint32_t> labels, values;
    for (size_t b = 0; b < variables.size(); ++b) labels.push_back(a.Id());
    std::vector<uint32_t> switchOperands{block, merge};
    for (uint32_t b = 0; b < labels.size(); ++b)
        switchOperands.insert(switchOperands.end(), {b, labels[b]});
    Emit(&f, spv::OpSelectionMerge, {merge, 0});
    Emit(&f, spv::OpSwitch, switchOperands);
    const uint32_t pointerType = a.UniformPointer(m.pointerType.at(m.resultType.at(o[2])).second);
    for (size_t b = 0; b < variables.size(); ++b) {
        const uint32_t pointer = a.Id(), value = a.Id();
        std::vector<uint32_t> chain{pointerType, pointer, variables[b], indices[0], element};
        for (size_t i = 2; i < indices.size(); ++i) {
            const auto parameter = parameterOf.find(indices[i]);
            chain.push_back(parameter == parameterOf.end() ? indices[i] : parameter->second);
        }
        Emit(&f, spv::OpLabel, {labels[b]});
        Emit(&f, spv::OpAccessChain, chain);
        Emit(&f, spv::OpLoad, {resultType, value, pointer});
        Emit(&f, spv::OpBranch, {merge});
        values.push_back(value);
    }
    const uint32_t zero = a.Id(), phi = a.Id();
    Emit(&a.globals, spv::OpConstantNull, {resultType, zero});
    std::vector<uint32_t> phiOperands{resultType, phi, zero, entry};
    for (size_t b = 0; b < variables.size(); ++b)
        phiOperands.insert(phiOperands.end(), {values[b], labels[b]});
    Emit(&f, spv::OpLabel, {merge});
    Emit(&f, spv::OpPhi, phiOperands);
    Emit(&f, spv::OpReturnValue, {phi});
    Emit(&f, spv::OpFunctionEnd, {});

    Instruction call{spv::OpFunctionCall, {resultType, result, function}};
    call.operands.insert(call.operands.end(), arguments.begin(), arguments.end());
    return call;
}

}  // namespace

uint32_t ElementsPerUniformBlock(uint32_t stride, const UniformBlockLimits& limits) {
    if (stride == 0) return 0;
    const uint32_t alignment = std::max(1u, limits.offsetAlignment);
    // Blocks start every perBlock * stride bytes: a multiple of the alignment when perBlock is
    // a multiple of alignment / gcd(stride, alignment).
    const uint32_t step = alignment / std::gcd(stride, alignment);
    return limits.maxBytes / stride / step * step;
}

uint32_t UniformBlocksFor(uint64_t viewBytes, uint32_t stride, const UniformBlockLimits& limits) {
    if (stride == 0 || limits.maxBytes / stride == 0) return 0;
    if (viewBytes <= limits.maxBytes) return 1;
    const uint64_t blockBytes = uint64_t(ElementsPerUniformBlock(stride, limits)) * stride;
    return blockBytes == 0 ? 0 : uint32_t((viewBytes + blockBytes - 1) / blockBytes);
}

std::vector<PromotedBuffer> PromoteReadOnlyStorageBuffers(
    std::vector<uint32_t>* spirv, const UniformBlockLimits& limits,
    const std::array<uint32_t, kMaxPromotedSlots>& blocks) {
    Module module;
    Facts m;
    std::string error;
    if (!Module::Parse(*spirv, &module, &error) || !Gather(module, &m)) return {};
    std::vector<Candidate> candidates;
    for (const auto& [variable, type] : m.variableType) {
        Candidate c;
        if (!Qualifies(module, m, variable, &c) || blocks[c.buffer.slot] == 0) continue;
        c.buffer.blocks = blocks[c.buffer.slot];
        c.buffer.elementsPerBlock = c.buffer.blocks == 1
                                        ? limits.maxBytes / c.buffer.stride
                                        : ElementsPerUniformBlock(c.buffer.stride, limits);
        if (c.buffer.elementsPerBlock > 0) candidates.push_back(std::move(c));
    }
    if (candidates.empty()) return {};

    std::vector<Instruction>& code = module.instructions;
    Additions a(m, module.header[3]);
    std::map<size_t, Instruction> replaced;  // index -> the instruction that takes its place
    std::vector<PromotedBuffer> promoted;
    for (const Candidate& c : candidates) {
        if (c.buffer.blocks == 1) {
            const uint32_t variable = DeclareBlocks(a, c, 1, c.buffer.elementsPerBlock)[0];
            for (size_t k : c.chains) {
                std::vector<uint32_t>& o = code[k].operands;
                o[0] = a.UniformPointer(m.pointerType.at(o[0]).second);
                if (o[2] == c.variable) o[2] = variable;
            }
            promoted.push_back(c.buffer);
            continue;
        }
        // Every load must be splittable before anything is declared for this buffer.
        Additions trial = a;
        std::map<size_t, Instruction> calls;
        const std::vector<uint32_t> variables =
            DeclareBlocks(trial, c, c.buffer.blocks, c.buffer.elementsPerBlock);
        bool splittable = true;
        for (size_t k : c.loads) {
            const Instruction& load = code[k];
            const std::vector<uint32_t> indices =
                IndicesOf(module, m, c.variable, load.operands[2]);
            std::optional<Instruction> call;
            if (indices.size() >= 2)
                call = SplitLoad(m, trial, variables, c.buffer.elementsPerBlock, load, indices);
            if (!call) {
                splittable = false;
                break;
            }
            calls[k] = std::move(*call);
        }
        if (!splittable) continue;
        a = std::move(trial);
        replaced.merge(calls);
        promoted.push_back(c.buffer);
    }
    if (promoted.empty()) return {};

    // From SPIR-V 1.4 on the entry point lists every global variable it uses.
    const uint32_t version = (module.header[1] >> 8) & 0xffffu;  // major << 8 | minor
    const bool listsAllGlobals = version >= 0x0104;
    std::vector<Instruction> out;
    out.reserve(code.size() + a.annotations.size() + a.globals.size() + a.functions.size());
    for (size_t k = 0; k < code.size(); ++k) {
        if (k == m.annotationsEnd)
            out.insert(out.end(), a.annotations.begin(), a.annotations.end());
        if (k == m.firstFunction) out.insert(out.end(), a.globals.begin(), a.globals.end());
        Instruction& in = code[k];
        if (k == m.entryPoint && listsAllGlobals)
            in.operands.insert(in.operands.end(), a.interface.begin(), a.interface.end());
        if (auto it = replaced.find(k); it != replaced.end()) {
            out.push_back(std::move(it->second));
            continue;
        }
        out.push_back(std::move(in));
    }
    out.insert(out.end(), a.functions.begin(), a.functions.end());
    module.instructions = std::move(out);
    module.header[3] = a.bound();
    *spirv = module.Serialize();
    return promoted;
}

std::vector<PromotedBuffer> PromoteReadOnlyStorageBuffers(std::vector<uint32_t>* spirv,
                                                          uint32_t maxUniformBytes,
                                                          uint32_t slotMask) {
    std::array<uint32_t, kMaxPromotedSlots> blocks{};
    for (uint32_t slot = 0; slot < kMaxPromotedSlots; ++slot)
        blocks[slot] = (slotMask >> slot) & 1u;
    UniformBlockLimits limits;
    limits.maxBytes = maxUniformBytes;
    return PromoteReadOnlyStorageBuffers(spirv, limits, blocks);
}

uint32_t PromotableSlots(const std::vector<uint32_t>& spirv, uint32_t maxUniformBytes) {
    std::vector<uint32_t> copy = spirv;
    uint32_t mask = 0;
    for (const PromotedBuffer& b : PromoteReadOnlyStorageBuffers(&copy, maxUniformBytes))
        mask |= 1u << b.slot;
    return mask;
}

}  // namespace gw::spirv
