// Reads of small read-only structured buffers redirected to uniform blocks (see the header).
// The pass looks for storage-buffer variables of t slots whose block is one NonWritable
// runtime array, follows every pointer derived from them, and when all uses are access chains
// and loads (the element count aside), declares a uniform block with a fixed-size array of the
// same element type and stride and points the access chains at it.
#include "vulkan/uniform_promotion.h"

#include "shader/shader_blob.h"

#include <map>
#include <set>
#include <utility>

namespace gw::vk {
namespace {

// Sorts a SPIR-V module into lookup tables, picks the storage buffers that are only read, and
// writes the module out again with those reads going through new Uniform-class blocks. Parse fills
// a Module; Qualifies tests one variable against it and records the access chains to patch;
// PromoteReadOnlyStorageBuffers builds the new types, variables and decorations and splices them
// in. Chains are patched in place in the old words and keep their result ids, so recorded offsets
// and later loads stay valid until the output is assembled. A return before that point leaves the
// words untouched.
enum Op : uint32_t {
    OpEntryPoint = 15,
    OpTypeInt = 21,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpConstant = 43,
    OpFunction = 54,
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
// Only this class is collected, so a buffer declared the older way, as a Uniform-class
// BufferBlock, is never a candidate.
constexpr uint32_t kStorageBufferClass = 12;

// Parse takes the last match as the place where new decorations can go, since SPIR-V keeps
// decorations in one section ahead of the types.
bool IsAnnotation(uint32_t op) {
    return (op >= OpDecorate && op <= OpGroupMemberDecorate) || op == OpDecorateId ||
           op == OpDecorateString || op == OpMemberDecorateString;
}

// count includes the header word, so the operands are the words at + 1 to at + count - 1.
struct Instruction {
    size_t at;  // index of its first word
    uint32_t op;
    uint32_t count;
};

// The first word holds the word count in its high half and the opcode in its low half: OpTypeInt
// with {id, 32, 0} gives (4 << 16) | 21, then the three operands.
void Emit(std::vector<uint32_t>* out, uint32_t op, std::initializer_list<uint32_t> operands) {
    out->push_back((uint32_t(operands.size() + 1) << 16) | op);
    out->insert(out->end(), operands);
}

// What the module says about its ids, gathered in one pass.
struct Module {
    // Offsets into the words given to Parse; they hold only while no word is inserted or removed
    // there.
    std::vector<Instruction> code;
    std::map<uint32_t, uint32_t> binding, descriptorSet, arrayStride;
    std::set<uint32_t> blocks, nonWritableFirstMember;
    std::map<uint32_t, std::vector<uint32_t>> structMembers;
    std::map<uint32_t, uint32_t> runtimeArrayElement;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> pointerType;  // id -> (class, pointee)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> pointerOf;    // (class, pointee) -> id
    std::map<uint32_t, uint32_t> variableType;                      // storage-buffer variables
    uint32_t uintType = 0;
    size_t annotationsEnd = 0;  // index in `code` after the last annotation
    size_t firstFunction = 0;   // index in `code` of the first function
    size_t entryPoint = SIZE_MAX;
};

bool Parse(const std::vector<uint32_t>& w, Module* m) {
    // Five header words come before the first instruction. A module in the other byte order fails
    // the magic number and is refused.
    if (w.size() < 5 || w[0] != 0x07230203u) return false;
    for (size_t i = 5; i < w.size();) {
        const uint32_t count = w[i] >> 16, op = w[i] & 0xffffu;
        // A count of zero would loop here for ever, and one past the end would let later code read
        // outside the module.
        if (count == 0 || i + count > w.size()) return false;
        m->code.push_back({i, op, count});
        i += count;
    }
    // The instruction count stands for "no function yet"; the final check and the OpFunction case
    // both rely on it.
    m->firstFunction = m->code.size();
    for (size_t k = 0; k < m->code.size(); ++k) {
        const Instruction& in = m->code[k];
        const uint32_t* o = &w[in.at + 1];
        const uint32_t n = in.count - 1;
        if (IsAnnotation(in.op)) m->annotationsEnd = k + 1;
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
            case OpTypeInt:
                // The first unsigned 32-bit type is kept for the new array lengths, because SPIR-V
                // forbids declaring the same integer type twice.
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
                    // emplace keeps the first id when a pointer type is declared more than once.
                    m->pointerOf.emplace(std::make_pair(o[1], o[2]), o[0]);
                }
                break;
            case OpVariable:
                if (n >= 3 && o[2] == kStorageBufferClass) m->variableType[o[1]] = o[0];
                break;
            case OpFunction:
                if (m->firstFunction == m->code.size()) m->firstFunction = k;
                break;
            default:
                break;
        }
    }
    // These are the three places the rewrite splices at, so a module without one of them is
    // refused.
    return m->entryPoint != SIZE_MAX && m->annotationsEnd > 0 && m->firstFunction < m->code.size();
}

struct Candidate {
    uint32_t variable = 0;
    uint32_t element = 0;
    PromotedBuffer buffer;
    std::vector<size_t> chains;  // indices in code of the access chains derived from it
};

// The variable's block is one read-only runtime array of a t slot, and every use of a pointer
// into it is an access chain or a load (or the element count of the variable itself).
bool Qualifies(const std::vector<uint32_t>& w, const Module& m, uint32_t variable, Candidate* c) {
    // The result is used unchecked: `variable` must be a key of variableType, as it is when the
    // caller walks that map.
    const auto type = m.variableType.find(variable);
    const auto pointer = m.pointerType.find(type->second);
    if (pointer == m.pointerType.end()) return false;
    const uint32_t block = pointer->second.second;
    const auto members = m.structMembers.find(block);
    if (!m.blocks.count(block) || members == m.structMembers.end() || members->second.size() != 1 ||
        !m.nonWritableFirstMember.count(block))
        return false;
    // The array's stride and the variable's binding come from decorations, so each may be absent.
    // A zero stride is refused too, since the caller divides by it.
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
    // A binding of first + 3 is slot 3, whose uniform block goes to 224 + 3 = 227.
    if (binding->second < first || binding->second >= first + kMaxPromotedSlots) return false;

    c->variable = variable;
    c->element = element->second;
    c->buffer.slot = binding->second - first;
    c->buffer.storageBinding = binding->second;
    c->buffer.uniformBinding = kPromotedUniformBindingBase + c->buffer.slot;
    c->buffer.stride = stride->second;

    // Grows as the walk goes on. SPIR-V puts a block after those that dominate it, so a chain is
    // met before the chains and loads that build on it, and one forward pass is enough.
    std::set<uint32_t> derived{variable};
    for (size_t k = m.firstFunction; k < m.code.size(); ++k) {
        const Instruction& in = m.code[k];
        const uint32_t* o = &w[in.at + 1];
        if ((in.op == OpAccessChain || in.op == OpInBoundsAccessChain) && derived.count(o[2])) {
            derived.insert(o[1]);
            // Chains built on other chains are recorded too, since their result types must change
            // storage class as well.
            c->chains.push_back(k);
            continue;
        }
        if (in.op == OpLoad && derived.count(o[2])) continue;
        // Allowed on the variable only; this instruction is not patched and keeps reading the
        // storage buffer's own length.
        if (in.op == OpArrayLength && o[2] == variable) continue;
        // Anything else that mentions one of these pointers (a store, a call, a copy...)
        // keeps the buffer as it is. A literal that happens to look like one only costs speed.
        for (uint32_t j = 0; j + 1 < in.count; ++j)
            if (derived.count(o[j])) return false;
    }
    // A buffer asked only for its length has no reads to redirect.
    return !c->chains.empty();
}

}  // namespace

std::vector<PromotedBuffer> PromoteReadOnlyStorageBuffers(std::vector<uint32_t>* spirv,
                                                          uint32_t maxUniformBytes,
                                                          uint32_t slotMask) {
    std::vector<uint32_t>& w = *spirv;
    Module m;
    if (!Parse(w, &m)) return {};
    std::vector<Candidate> candidates;
    for (const auto& [variable, type] : m.variableType) {
        Candidate c;
        // An element larger than the whole uniform range cannot be held, so its buffer is passed
        // over. The shift stays below 32 because Qualifies has bounded the slot.
        if (Qualifies(w, m, variable, &c) && maxUniformBytes / c.buffer.stride > 0 &&
            (slotMask >> c.buffer.slot) & 1u)
            candidates.push_back(std::move(c));
    }
    if (candidates.empty()) return {};

    // The header's bound is above every id in use, so new ids are taken from it upwards and the
    // raised value is written back below.
    uint32_t bound = w[3];
    std::vector<uint32_t> annotations, globals, interface;
    uint32_t uintType = m.uintType;
    if (uintType == 0) {
        uintType = bound++;
        Emit(&globals, OpTypeInt, {uintType, 32, 0});
    }
    std::map<uint32_t, uint32_t> uniformPointerOf;  // pointee -> Uniform pointer type
    // Looks first among the module's own Uniform pointer types, then among those made in this
    // call, and emits a new one only when both lack it. The pointee is already declared by then,
    // as `globals` goes in just before the first function.
    auto uniformPointer = [&](uint32_t pointee) {
        if (auto it = m.pointerOf.find({kUniformClass, pointee}); it != m.pointerOf.end())
            return it->second;
        auto [it, fresh] = uniformPointerOf.emplace(pointee, 0);
        if (fresh) {
            it->second = bound++;
            Emit(&globals, OpTypePointer, {it->second, kUniformClass, pointee});
        }
        return it->second;
    };

    std::vector<PromotedBuffer> promoted;
    for (const Candidate& c : candidates) {
        const uint32_t length = bound++, array = bound++, block = bound++, blockPointer = bound++,
                       variable = bound++;
        // Whole elements only: 65536 bytes at a stride of 48 give 1365 elements, which is 65520
        // bytes.
        Emit(&globals, OpConstant, {uintType, length, maxUniformBytes / c.buffer.stride});
        Emit(&globals, OpTypeArray, {array, c.element, length});
        Emit(&globals, OpTypeStruct, {block, array});
        Emit(&globals, OpTypePointer, {blockPointer, kUniformClass, block});
        Emit(&globals, OpVariable, {blockPointer, variable, kUniformClass});
        // Decorations belong to an id, so the new array, block and variable need their own even
        // where they repeat those of the storage buffer.
        Emit(&annotations, OpDecorate, {array, ArrayStride, c.buffer.stride});
        Emit(&annotations, OpDecorate, {block, Block});
        Emit(&annotations, OpMemberDecorate, {block, 0, Offset, 0});
        Emit(&annotations, OpMemberDecorate, {block, 0, NonWritable});
        Emit(&annotations, OpDecorate, {variable, DescriptorSet, 0});
        Emit(&annotations, OpDecorate, {variable, Binding, c.buffer.uniformBinding});
        interface.push_back(variable);
        for (size_t k : c.chains) {
            uint32_t* o = &w[m.code[k].at + 1];
            // Only the pointer's storage class changes. The pointee stays the same, so loads
            // through this chain keep their result type.
            o[0] = uniformPointer(m.pointerType.at(o[0]).second);
            // A chain based on another chain keeps its base id, which by now names a Uniform
            // pointer.
            if (o[2] == c.variable) o[2] = variable;
        }
        promoted.push_back(c.buffer);
    }

    // From SPIR-V 1.4 on the entry point lists every global variable it uses.
    const uint32_t version = (w[1] >> 8) & 0xffffu;  // major << 8 | minor
    // Earlier versions list only Input and Output variables, so the new ones must stay out of that
    // list.
    const bool listsAllGlobals = version >= 0x0104;
    std::vector<uint32_t> out(w.begin(), w.begin() + 5);
    out[3] = bound;
    for (size_t k = 0; k < m.code.size(); ++k) {
        // Decorations may name ids declared later, so they can come before the new types; the
        // globals have to follow the types they use.
        if (k == m.annotationsEnd) out.insert(out.end(), annotations.begin(), annotations.end());
        if (k == m.firstFunction) out.insert(out.end(), globals.begin(), globals.end());
        const Instruction& in = m.code[k];
        if (k == m.entryPoint && listsAllGlobals) {
            // The interface ids are the last operands of OpEntryPoint, so new ones can be appended
            // once the word count is raised to match.
            out.push_back(((in.count + uint32_t(interface.size())) << 16) | in.op);
            out.insert(out.end(), w.begin() + long(in.at) + 1, w.begin() + long(in.at + in.count));
            out.insert(out.end(), interface.begin(), interface.end());
            continue;
        }
        out.insert(out.end(), w.begin() + long(in.at), w.begin() + long(in.at + in.count));
    }
    // Replaced last, because the offsets in m.code refer to the old words.
    w = std::move(out);
    return promoted;
}

uint32_t PromotableSlots(const std::vector<uint32_t>& spirv, uint32_t maxUniformBytes) {
    // The pass rewrites what it is given, so it runs on a copy and only the slots it reports are
    // kept.
    std::vector<uint32_t> copy = spirv;
    uint32_t mask = 0;
    for (const PromotedBuffer& b : PromoteReadOnlyStorageBuffers(&copy, maxUniformBytes))
        mask |= 1u << b.slot;
    return mask;
}

}  // namespace gw::vk
