// Reads of read-only structured buffers redirected to uniform blocks (see the header).
// The pass looks for storage-buffer variables of t slots whose block is one NonWritable
// runtime array, follows every pointer derived from them, and when all uses are access chains
// and loads (the element count aside), declares uniform blocks with a fixed-size array of the
// same element type and stride. With one block the access chains are pointed at it. With
// several, each load becomes a call of a small function that splits the element index into
// block and element, loads from that block in a switch and gives 0 past the last one; the old
// access chains are left unused.
#include "spirv/uniform_promotion.h"

#include "shader/shader_blob.h"

#define SPV_ENABLE_UTILITY_CODE
#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <utility>

namespace gw::spirv {
namespace {

enum Op : uint32_t {
    OpEntryPoint = 15,
    OpTypeInt = 21,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpTypeFunction = 33,
    OpConstant = 43,
    OpConstantNull = 46,
    OpFunction = 54,
    OpFunctionParameter = 55,
    OpFunctionEnd = 56,
    OpFunctionCall = 57,
    OpVariable = 59,
    OpLoad = 61,
    OpAccessChain = 65,
    OpInBoundsAccessChain = 66,
    OpArrayLength = 68,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpDecorationGroup = 73,
    OpGroupDecorate = 74,
    OpGroupMemberDecorate = 75,
    OpBitcast = 124,
    OpIAdd = 128,
    OpISub = 130,
    OpIMul = 132,
    OpSelect = 169,
    OpUGreaterThanEqual = 174,
    OpPhi = 245,
    OpSelectionMerge = 247,
    OpLabel = 248,
    OpBranch = 249,
    OpSwitch = 251,
    OpReturnValue = 254,
    OpDecorateId = 332,
    OpDecorateString = 5632,
    OpMemberDecorateString = 5633,
};

enum Decoration : uint32_t {
    Block = 2,
    ArrayStride = 6,
    NonWritable = 24,
    Binding = 33,
    DescriptorSet = 34,
    Offset = 35,
};

constexpr uint32_t kUniformClass = 2;
constexpr uint32_t kStorageBufferClass = 12;

bool IsAnnotation(uint32_t op) {
    return (op >= OpDecorate && op <= OpGroupMemberDecorate) || op == OpDecorateId ||
           op == OpDecorateString || op == OpMemberDecorateString;
}

struct Instruction {
    size_t at;  // index of its first word
    uint32_t op;
    uint32_t count;
};

void Emit(std::vector<uint32_t>* out, uint32_t op, const std::vector<uint32_t>& operands) {
    out->push_back((uint32_t(operands.size() + 1) << 16) | op);
    out->insert(out->end(), operands.begin(), operands.end());
}

// What the module says about its ids, gathered in one pass.
struct Module {
    std::vector<Instruction> code;
    std::map<uint32_t, uint32_t> binding, descriptorSet, arrayStride;
    std::set<uint32_t> blocks, nonWritableFirstMember;
    std::map<uint32_t, std::vector<uint32_t>> structMembers;
    std::map<uint32_t, uint32_t> runtimeArrayElement;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> pointerType;  // id -> (class, pointee)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> pointerOf;    // (class, pointee) -> id
    std::map<std::vector<uint32_t>, uint32_t> functionTypeOf;       // (result, params) -> id
    std::map<uint32_t, uint32_t> variableType;                      // storage-buffer variables
    std::map<uint32_t, uint32_t> resultType;                        // id -> its type
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> intType;      // id -> (width, signed)
    std::map<uint32_t, size_t> chainAt;  // access chain result -> index in `code`
    std::set<uint32_t> globalIds;        // ids defined outside functions
    uint32_t uintType = 0, boolType = 0;
    size_t annotationsEnd = 0;  // index in `code` after the last annotation
    size_t firstFunction = 0;   // index in `code` of the first function
    size_t entryPoint = SIZE_MAX;
};

bool Parse(const std::vector<uint32_t>& w, Module* m) {
    if (w.size() < 5 || w[0] != 0x07230203u) return false;
    for (size_t i = 5; i < w.size();) {
        const uint32_t count = w[i] >> 16, op = w[i] & 0xffffu;
        if (count == 0 || i + count > w.size()) return false;
        m->code.push_back({i, op, count});
        i += count;
    }
    m->firstFunction = m->code.size();
    for (size_t k = 0; k < m->code.size(); ++k) {
        const Instruction& in = m->code[k];
        const uint32_t* o = &w[in.at + 1];
        const uint32_t n = in.count - 1;
        if (IsAnnotation(in.op)) m->annotationsEnd = k + 1;
        if (in.op == OpFunction && m->firstFunction == m->code.size()) m->firstFunction = k;
        bool hasResult = false, hasType = false;
        spv::HasResultAndType(spv::Op(in.op), &hasResult, &hasType);
        if (hasResult && n >= (hasType ? 2u : 1u)) {
            const uint32_t id = o[hasType ? 1 : 0];
            if (hasType) m->resultType[id] = o[0];
            if (k < m->firstFunction) m->globalIds.insert(id);
        }
        switch (in.op) {
            case OpEntryPoint:
                if (m->entryPoint == SIZE_MAX) m->entryPoint = k;
                break;
            case OpDecorate:
                if (n >= 2 && o[1] == Block) m->blocks.insert(o[0]);
                if (n >= 3 && o[1] == Binding) m->binding[o[0]] = o[2];
                if (n >= 3 && o[1] == DescriptorSet) m->descriptorSet[o[0]] = o[2];
                if (n >= 3 && o[1] == ArrayStride) m->arrayStride[o[0]] = o[2];
                break;
            case OpMemberDecorate:
                if (n >= 3 && o[1] == 0 && o[2] == NonWritable)
                    m->nonWritableFirstMember.insert(o[0]);
                break;
            case 20:
                m->boolType = o[0];
                break;
            case OpTypeInt:
                if (n >= 3) m->intType[o[0]] = {o[1], o[2]};
                if (n >= 3 && o[1] == 32 && o[2] == 0 && m->uintType == 0) m->uintType = o[0];
                break;
            case OpTypeStruct:
                m->structMembers[o[0]].assign(o + 1, o + n);
                break;
            case OpTypeRuntimeArray:
                if (n >= 2) m->runtimeArrayElement[o[0]] = o[1];
                break;
            case OpTypePointer:
                if (n >= 3) {
                    m->pointerType[o[0]] = {o[1], o[2]};
                    m->pointerOf.emplace(std::make_pair(o[1], o[2]), o[0]);
                }
                break;
            case OpTypeFunction:
                if (n >= 2) m->functionTypeOf.emplace(std::vector<uint32_t>(o + 1, o + n), o[0]);
                break;
            case OpVariable:
                if (n >= 3 && o[2] == kStorageBufferClass) m->variableType[o[1]] = o[0];
                break;
            case OpAccessChain:
            case OpInBoundsAccessChain:
                if (n >= 3) m->chainAt[o[1]] = k;
                break;
            default:
                break;
        }
    }
    return m->entryPoint != SIZE_MAX && m->annotationsEnd > 0 && m->firstFunction < m->code.size();
}

struct Candidate {
    uint32_t variable = 0;
    uint32_t element = 0;
    PromotedBuffer buffer;
    std::vector<size_t> chains;  // indices in code of the access chains derived from it
    std::vector<size_t> loads;   // and of the loads through them
};

// The variable's block is one read-only runtime array of a t slot, and every use of a pointer
// into it is an access chain or a load (or the element count of the variable itself).
bool Qualifies(const std::vector<uint32_t>& w, const Module& m, uint32_t variable, Candidate* c) {
    const auto type = m.variableType.find(variable);
    const auto pointer = m.pointerType.find(type->second);
    if (pointer == m.pointerType.end()) return false;
    const uint32_t block = pointer->second.second;
    const auto members = m.structMembers.find(block);
    if (!m.blocks.count(block) || members == m.structMembers.end() || members->second.size() != 1 ||
        !m.nonWritableFirstMember.count(block))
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
    for (size_t k = m.firstFunction; k < m.code.size(); ++k) {
        const Instruction& in = m.code[k];
        const uint32_t* o = &w[in.at + 1];
        if ((in.op == OpAccessChain || in.op == OpInBoundsAccessChain) && derived.count(o[2])) {
            derived.insert(o[1]);
            c->chains.push_back(k);
            continue;
        }
        if (in.op == OpLoad && derived.count(o[2])) {
            c->loads.push_back(k);
            continue;
        }
        if (in.op == OpArrayLength && o[2] == variable) continue;
        // Anything else that mentions one of these pointers (a store, a call, a copy...)
        // keeps the buffer as it is. A literal that happens to look like one only costs speed.
        for (uint32_t j = 0; j + 1 < in.count; ++j)
            if (derived.count(o[j])) return false;
    }
    return !c->chains.empty();
}

// The indices from the variable to the pointer `pointer`, through the access chains that make
// it (the block's member index first, then the element's, then any within the element).
std::vector<uint32_t> IndicesOf(const std::vector<uint32_t>& w, const Module& m, uint32_t variable,
                                uint32_t pointer) {
    std::vector<std::vector<uint32_t>> parts;
    while (pointer != variable) {
        const Instruction& in = m.code[m.chainAt.at(pointer)];
        const uint32_t* o = &w[in.at + 1];
        parts.emplace_back(o + 3, o + in.count - 1);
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
    Additions(const Module& m, uint32_t bound) : m_(&m), bound_(bound) {}

    uint32_t Id() { return bound_++; }
    uint32_t bound() const { return bound_; }

    uint32_t Uint() {
        if (uint_ == 0) uint_ = m_->uintType;
        if (uint_ == 0) {
            uint_ = Id();
            Emit(&globals, OpTypeInt, {uint_, 32, 0});
        }
        return uint_;
    }
    uint32_t Bool() {
        if (bool_ == 0) bool_ = m_->boolType;
        if (bool_ == 0) {
            bool_ = Id();
            Emit(&globals, 20, {bool_});
        }
        return bool_;
    }
    uint32_t UintConstant(uint32_t value) {
        auto [it, fresh] = constants_.emplace(value, 0);
        if (fresh) {
            it->second = Id();
            Emit(&globals, OpConstant, {Uint(), it->second, value});
        }
        return it->second;
    }
    uint32_t UniformPointer(uint32_t pointee) {
        if (auto it = m_->pointerOf.find({kUniformClass, pointee}); it != m_->pointerOf.end())
            return it->second;
        auto [it, fresh] = uniformPointers_.emplace(pointee, 0);
        if (fresh) {
            it->second = Id();
            Emit(&globals, OpTypePointer, {it->second, kUniformClass, pointee});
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
            Emit(&globals, OpTypeFunction, operands);
        }
        return it->second;
    }

    std::vector<uint32_t> annotations, globals, functions, interface;

  private:
    const Module* m_;
    uint32_t bound_;
    uint32_t uint_ = 0, bool_ = 0;
    std::map<uint32_t, uint32_t> constants_, uniformPointers_;
    std::map<std::vector<uint32_t>, uint32_t> functionTypes_;
};

// Declares `count` uniform blocks of `length` elements for the candidate: its variables.
std::vector<uint32_t> DeclareBlocks(Additions& a, const Candidate& c, uint32_t count,
                                    uint32_t length) {
    const uint32_t array = a.Id(), block = a.Id(), blockPointer = a.Id();
    Emit(&a.globals, OpTypeArray, {array, c.element, a.UintConstant(length)});
    Emit(&a.globals, OpTypeStruct, {block, array});
    Emit(&a.globals, OpTypePointer, {blockPointer, kUniformClass, block});
    Emit(&a.annotations, OpDecorate, {array, ArrayStride, c.buffer.stride});
    Emit(&a.annotations, OpDecorate, {block, Block});
    Emit(&a.annotations, OpMemberDecorate, {block, 0, Offset, 0});
    Emit(&a.annotations, OpMemberDecorate, {block, 0, NonWritable});
    std::vector<uint32_t> variables;
    for (uint32_t b = 0; b < count; ++b) {
        const uint32_t variable = a.Id();
        Emit(&a.globals, OpVariable, {blockPointer, variable, kUniformClass});
        Emit(&a.annotations, OpDecorate, {variable, DescriptorSet, 0});
        Emit(&a.annotations, OpDecorate,
             {variable, Binding, PromotedUniformBinding(c.buffer.slot, b)});
        a.interface.push_back(variable);
        variables.push_back(variable);
    }
    return variables;
}

// A load through `indices` from split blocks, as a call: the words of the OpFunctionCall that
// replaces the load, or nothing when an index is not a 32-bit integer. The function it calls:
//   block = count of b in 1..blocks with element >= b * perBlock; element -= block * perBlock
//   switch (block) { case b: value = blocks[b].array[element]...; } (else: 0)
std::vector<uint32_t> SplitLoad(const std::vector<uint32_t>& w, const Module& m, Additions& a,
                                const std::vector<uint32_t>& variables, uint32_t perBlock,
                                const Instruction& load, const std::vector<uint32_t>& indices) {
    const uint32_t* o = &w[load.at + 1];
    const uint32_t resultType = o[0], result = o[1];
    // Parameters: the element index, then every index within the element that is not a
    // module-level constant.
    std::vector<uint32_t> arguments{indices[1]};
    for (size_t i = 2; i < indices.size(); ++i)
        if (!m.globalIds.count(indices[i])) arguments.push_back(indices[i]);
    std::vector<uint32_t> signature{resultType};
    for (uint32_t argument : arguments) {
        const auto type = m.resultType.find(argument);
        if (type == m.resultType.end()) return {};
        const auto integer = m.intType.find(type->second);
        if (integer == m.intType.end() || integer->second.first != 32) return {};
        signature.push_back(type->second);
    }
    const uint32_t functionType = a.FunctionType(signature);

    std::vector<uint32_t>& f = a.functions;
    const uint32_t function = a.Id(), entry = a.Id(), merge = a.Id();
    Emit(&f, OpFunction, {resultType, function, 0, functionType});
    std::map<uint32_t, uint32_t> parameterOf;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const uint32_t parameter = a.Id();
        Emit(&f, OpFunctionParameter, {signature[i + 1], parameter});
        parameterOf[arguments[i]] = parameter;
    }
    Emit(&f, OpLabel, {entry});
    uint32_t index = parameterOf.at(indices[1]);
    if (m.intType.at(signature[1]).second != 0) {  // signed: as Direct3D, read as unsigned
        const uint32_t unsignedIndex = a.Id();
        Emit(&f, OpBitcast, {a.Uint(), unsignedIndex, index});
        index = unsignedIndex;
    }
    // The block by comparisons, one per block boundary (the last: past every block), and the
    // element by a subtraction: the CPU driver divides integers one thread at a time.
    uint32_t block = a.UintConstant(0);
    for (size_t b = 1; b <= variables.size(); ++b) {
        const uint32_t past = a.Id(), step = a.Id(), sum = a.Id();
        Emit(&f, OpUGreaterThanEqual,
             {a.Bool(), past, index, a.UintConstant(uint32_t(b) * perBlock)});
        Emit(&f, OpSelect, {a.Uint(), step, past, a.UintConstant(1), a.UintConstant(0)});
        Emit(&f, OpIAdd, {a.Uint(), sum, block, step});
        block = sum;
    }
    const uint32_t first = a.Id(), element = a.Id();
    Emit(&f, OpIMul, {a.Uint(), first, block, a.UintConstant(perBlock)});
    Emit(&f, OpISub, {a.Uint(), element, index, first});

    std::vector<uint32_t> labels, values;
    for (size_t b = 0; b < variables.size(); ++b) labels.push_back(a.Id());
    std::vector<uint32_t> switchOperands{block, merge};
    for (uint32_t b = 0; b < labels.size(); ++b)
        switchOperands.insert(switchOperands.end(), {b, labels[b]});
    Emit(&f, OpSelectionMerge, {merge, 0});
    Emit(&f, OpSwitch, switchOperands);
    const uint32_t pointerType = a.UniformPointer(m.pointerType.at(m.resultType.at(o[2])).second);
    for (size_t b = 0; b < variables.size(); ++b) {
        const uint32_t pointer = a.Id(), value = a.Id();
        std::vector<uint32_t> chain{pointerType, pointer, variables[b], indices[0], element};
        for (size_t i = 2; i < indices.size(); ++i) {
            const auto parameter = parameterOf.find(indices[i]);
            chain.push_back(parameter == parameterOf.end() ? indices[i] : parameter->second);
        }
        Emit(&f, OpLabel, {labels[b]});
        Emit(&f, OpAccessChain, chain);
        Emit(&f, OpLoad, {resultType, value, pointer});
        Emit(&f, OpBranch, {merge});
        values.push_back(value);
    }
    const uint32_t zero = a.Id(), phi = a.Id();
    Emit(&a.globals, OpConstantNull, {resultType, zero});
    std::vector<uint32_t> phiOperands{resultType, phi, zero, entry};
    for (size_t b = 0; b < variables.size(); ++b)
        phiOperands.insert(phiOperands.end(), {values[b], labels[b]});
    Emit(&f, OpLabel, {merge});
    Emit(&f, OpPhi, phiOperands);
    Emit(&f, OpReturnValue, {phi});
    Emit(&f, OpFunctionEnd, {});

    std::vector<uint32_t> call;
    Emit(&call, OpFunctionCall, {resultType, result, function});
    for (uint32_t argument : arguments) call.push_back(argument);
    call[0] += uint32_t(arguments.size()) << 16;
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
    std::vector<uint32_t>& w = *spirv;
    Module m;
    if (!Parse(w, &m)) return {};
    std::vector<Candidate> candidates;
    for (const auto& [variable, type] : m.variableType) {
        Candidate c;
        if (!Qualifies(w, m, variable, &c) || blocks[c.buffer.slot] == 0) continue;
        c.buffer.blocks = blocks[c.buffer.slot];
        c.buffer.elementsPerBlock = c.buffer.blocks == 1
                                        ? limits.maxBytes / c.buffer.stride
                                        : ElementsPerUniformBlock(c.buffer.stride, limits);
        if (c.buffer.elementsPerBlock > 0) candidates.push_back(std::move(c));
    }
    if (candidates.empty()) return {};

    Additions a(m, w[3]);
    std::map<size_t, std::vector<uint32_t>> replaced;  // index in code -> its new words
    std::vector<PromotedBuffer> promoted;
    for (const Candidate& c : candidates) {
        if (c.buffer.blocks == 1) {
            const uint32_t variable = DeclareBlocks(a, c, 1, c.buffer.elementsPerBlock)[0];
            for (size_t k : c.chains) {
                uint32_t* o = &w[m.code[k].at + 1];
                o[0] = a.UniformPointer(m.pointerType.at(o[0]).second);
                if (o[2] == c.variable) o[2] = variable;
            }
            promoted.push_back(c.buffer);
            continue;
        }
        // Every load must be splittable before anything is declared for this buffer.
        Additions trial = a;
        std::map<size_t, std::vector<uint32_t>> calls;
        const std::vector<uint32_t> variables =
            DeclareBlocks(trial, c, c.buffer.blocks, c.buffer.elementsPerBlock);
        bool splittable = true;
        for (size_t k : c.loads) {
            const Instruction& load = m.code[k];
            const std::vector<uint32_t> indices = IndicesOf(w, m, c.variable, w[load.at + 3]);
            std::vector<uint32_t> call;
            if (indices.size() >= 2)
                call = SplitLoad(w, m, trial, variables, c.buffer.elementsPerBlock, load, indices);
            if (call.empty()) {
                splittable = false;
                break;
            }
            calls[k] = std::move(call);
        }
        if (!splittable) continue;
        a = std::move(trial);
        replaced.merge(calls);
        promoted.push_back(c.buffer);
    }
    if (promoted.empty()) return {};

    // From SPIR-V 1.4 on the entry point lists every global variable it uses.
    const uint32_t version = (w[1] >> 8) & 0xffffu;  // major << 8 | minor
    const bool listsAllGlobals = version >= 0x0104;
    std::vector<uint32_t> out(w.begin(), w.begin() + 5);
    out[3] = a.bound();
    for (size_t k = 0; k < m.code.size(); ++k) {
        if (k == m.annotationsEnd)
            out.insert(out.end(), a.annotations.begin(), a.annotations.end());
        if (k == m.firstFunction) out.insert(out.end(), a.globals.begin(), a.globals.end());
        const Instruction& in = m.code[k];
        if (k == m.entryPoint && listsAllGlobals) {
            out.push_back(((in.count + uint32_t(a.interface.size())) << 16) | in.op);
            out.insert(out.end(), w.begin() + long(in.at) + 1, w.begin() + long(in.at + in.count));
            out.insert(out.end(), a.interface.begin(), a.interface.end());
            continue;
        }
        if (auto it = replaced.find(k); it != replaced.end()) {
            out.insert(out.end(), it->second.begin(), it->second.end());
            continue;
        }
        out.insert(out.end(), w.begin() + long(in.at), w.begin() + long(in.at + in.count));
    }
    out.insert(out.end(), a.functions.begin(), a.functions.end());
    w = std::move(out);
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
