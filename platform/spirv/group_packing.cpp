// Group packing. The built-in id variables the kernel reads become private variables that the
// entry point fills at its start from the real ids:
//     slot = L.x / X, lane = L.x % X   (by invocation)   or   SubgroupId, SubgroupLocalInvocationId
//     group = (W.x * k + slot, W.y, W.z); return when group.x >= the dispatch's x count
//     local id = (lane, L.y, L.z); index and global id from them; group counts from the push
//     constant; SubgroupId 0 and NumSubgroups 1 where the kernel reads them.
// Each group-shared variable of type T becomes T[k]; every function that uses it first takes
// element `slot` (kept in a private variable) and uses that pointer in its place.
#include "spirv/group_packing.h"

#include "spirv/barrier_relaxation.h"
#include "spirv/global_builder.h"
#include "spirv/module.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace gw::spirv {
namespace {

// Widens a compute kernel's workgroup in X so that one real group runs several of the dispatch's
// groups side by side. Read scans the module once and decides whether its declarations allow this;
// ExaminePacking returns that verdict, and PackWorkgroups starts from it, then checks every use
// inside the functions. The rewrite turns old declarations into OpNop in place, queues new ones in
// a GlobalBuilder and moves the rest into a fresh instruction list, adding code at the start of
// function bodies. The caller's words are replaced only once all of this has succeeded.
constexpr uint32_t kVersion13 = 0x00010300, kVersion14 = 0x00010400;

// A kernel declaring one of these may combine values across its subgroup. It can then be packed
// only with one subgroup to each packed group, or an operation could take in invocations that
// belong to another slot.
bool IsSubgroupCapability(uint32_t c) {
    switch (c) {
        case spv::CapabilityGroups:
        case spv::CapabilityGroupNonUniform:
        case spv::CapabilityGroupNonUniformVote:
        case spv::CapabilityGroupNonUniformArithmetic:
        case spv::CapabilityGroupNonUniformBallot:
        case spv::CapabilityGroupNonUniformShuffle:
        case spv::CapabilityGroupNonUniformShuffleRelative:
        case spv::CapabilityGroupNonUniformClustered:
        case spv::CapabilityGroupNonUniformQuad:
        case spv::CapabilityGroupNonUniformPartitionedNV:
        case spv::CapabilitySubgroupBallotKHR:
        case spv::CapabilitySubgroupVoteKHR:
            return true;
        default:
            return false;
    }
}

// Bytes a group-shared value of `type` takes at most: vectors of three as of four, no member
// packed into another's tail. nullopt for a type it does not know.
std::optional<uint64_t> SharedSize(const Module& m, uint32_t type, int depth = 0) {
    // The depth limit ends the recursion on types nested too deeply or in a circle.
    const Instruction* t = m.Definition(type);
    if (!t || depth > 16) return std::nullopt;
    const std::vector<uint32_t>& o = t->operands;
    switch (t->op) {
        case spv::OpTypeBool:
            return 4;
        case spv::OpTypeInt:
        case spv::OpTypeFloat:
            // Narrow types count as a whole word: 16 bits give max(2, 4) = 4 bytes, 64 bits give
            // 8.
            return o.size() >= 2 ? std::optional<uint64_t>(std::max<uint32_t>(o[1] / 8, 4))
                                 : std::nullopt;
        case spv::OpTypeVector:
        case spv::OpTypeMatrix: {
            if (o.size() < 3) return std::nullopt;
            auto element = SharedSize(m, o[1], depth + 1);
            if (!element) return std::nullopt;
            // A float3 counts 4 * 4 = 16 bytes, and a matrix of three such columns 16 * 4 = 64.
            return *element * (o[2] == 3 ? 4 : o[2]);
        }
        case spv::OpTypeArray: {
            if (o.size() < 3) return std::nullopt;
            auto element = SharedSize(m, o[1], depth + 1);
            // The length operand is the id of a constant, not the number itself; without a known
            // value the size is unknown too.
            auto length = m.ConstantValue(o[2]);
            if (!element || !length) return std::nullopt;
            return *element * *length;
        }
        case spv::OpTypeStruct: {
            uint64_t total = 0;
            for (size_t i = 1; i < o.size(); ++i) {
                auto member = SharedSize(m, o[i], depth + 1);
                if (!member) return std::nullopt;
                // Each member is rounded up to 16 bytes: { float; float3 } counts 16 + 16 = 32,
                // and a float[5] member of 20 bytes counts 32.
                total += (*member + 15) / 16 * 16;
            }
            return total;
        }
        default:
            return std::nullopt;
    }
}

// The built-ins the pass gives new values, and their types: true for uvec3, false for uint.
const std::map<uint32_t, bool>& RewrittenBuiltIns() {
    // SubgroupLocalInvocationId is left out on purpose: it goes on being read from the real input,
    // and with BySubgroup it also serves as the lane.
    static const std::map<uint32_t, bool> builtIns = {
        {spv::BuiltInWorkgroupId, true},           {spv::BuiltInLocalInvocationId, true},
        {spv::BuiltInGlobalInvocationId, true},    {spv::BuiltInNumWorkgroups, true},
        {spv::BuiltInLocalInvocationIndex, false}, {spv::BuiltInSubgroupId, false},
        {spv::BuiltInNumSubgroups, false},
    };
    return builtIns;
}

// The last operand is the signedness, so a signed int fails. The values the pass computes are
// unsigned, and SPIR-V does not let a store change the type.
bool IsUintType(const Module& m, uint32_t type) {
    const Instruction* t = m.Definition(type);
    return t && t->op == spv::OpTypeInt && t->operands.size() == 3 && t->operands[1] == 32 &&
           t->operands[2] == 0;
}

bool IsUvec3Type(const Module& m, uint32_t type) {
    const Instruction* t = m.Definition(type);
    return t && t->op == spv::OpTypeVector && t->operands.size() == 3 && t->operands[2] == 3 &&
           IsUintType(m, t->operands[1]);
}

// The pointee of a pointer type of storage `storage`, or 0.
uint32_t PointeeOf(const Module& m, uint32_t pointerType, spv::StorageClass storage) {
    // No valid SPIR-V id is 0, so it can stand for a type that is not a pointer or has another
    // storage class.
    const Instruction* t = m.Definition(pointerType);
    if (!t || t->op != spv::OpTypePointer || t->operands.size() != 3 ||
        t->operands[1] != uint32_t(storage))
        return 0;
    return t->operands[2];
}

std::optional<std::vector<size_t>> PointerPositions(const Instruction& inst);

// The operands of `inst` that may name a pointer variable, given as indices (only those it
// has); nullopt for an instruction the pass does not know to hold one.
std::optional<std::vector<size_t>> PointerOperands(const Instruction& inst) {
    // An instruction with too few words would otherwise lead callers to index past its operands.
    auto positions = PointerPositions(inst);
    if (positions)
        positions->erase(std::remove_if(positions->begin(), positions->end(),
                                        [&](size_t p) { return p >= inst.operands.size(); }),
                         positions->end());
    return positions;
}

// Operand indices count the result type and result id where there are any: the pointer of OpLoad
// is operand 2 (type, result, pointer), that of OpStore operand 0. PackWorkgroups uses this table
// both to accept a use of a group-shared variable and to redirect it, so a new opcode must list
// every place where it can hold a pointer.
std::optional<std::vector<size_t>> PointerPositions(const Instruction& inst) {
    const size_t n = inst.operands.size();
    auto from = [n](size_t first) {
        std::vector<size_t> all;
        for (size_t i = first; i < n; ++i) all.push_back(i);
        return all;
    };
    switch (inst.op) {
        case spv::OpLoad:
            return std::vector<size_t>{2};
        case spv::OpStore:
        case spv::OpAtomicStore:
            return std::vector<size_t>{0};
        case spv::OpAccessChain:
        case spv::OpInBoundsAccessChain:
            return std::vector<size_t>{2};
        case spv::OpCopyMemory:
        case spv::OpCopyMemorySized:
            return std::vector<size_t>{0, 1};
        case spv::OpFunctionCall:
            // Arguments follow the result type, the result id and the function's id.
            return from(3);
        case spv::OpExtInst:
            // Here the instruction set and the instruction number come before the arguments as
            // well.
            return from(4);
        case spv::OpAtomicLoad:
        case spv::OpAtomicExchange:
        case spv::OpAtomicCompareExchange:
        case spv::OpAtomicIIncrement:
        case spv::OpAtomicIDecrement:
        case spv::OpAtomicIAdd:
        case spv::OpAtomicISub:
        case spv::OpAtomicSMin:
        case spv::OpAtomicUMin:
        case spv::OpAtomicSMax:
        case spv::OpAtomicUMax:
        case spv::OpAtomicAnd:
        case spv::OpAtomicOr:
        case spv::OpAtomicXor:
            return std::vector<size_t>{2};
        default:
            return std::nullopt;
    }
}

// Whether any word of `inst` past the first `skip` names one of `ids`; used to refuse a use the
// pass cannot rewrite (a literal that happens to match only costs the packing).
bool Mentions(const Instruction& inst, const std::unordered_set<uint32_t>& ids) {
    for (uint32_t word : inst.operands)
        if (ids.count(word)) return true;
    return false;
}

// What one scan of the module found. The other fields are complete only when fit.packable is set,
// since the scan stops at the first thing it cannot handle.
struct Reading {
    PackingFit fit;
    uint32_t entryFunction = 0;
    std::unordered_map<uint32_t, uint32_t> builtInOf;  // variable -> built-in it reads
    std::vector<uint32_t> shared;                      // group-shared variables
};

// Collects the built-in variables and group-shared variables and refuses whatever the rewrite
// could not handle. fit.packable is set on the last step alone, so each early return means "not
// packable", even though the size or needsOneSubgroup may already be filled in.
Reading Read(const Module& m) {
    Reading r;
    PackingFit& fit = r.fit;
    std::vector<uint32_t> words = m.Serialize();
    if (m.header[1] < kVersion13 || !DeclaredWorkgroupSize(words, fit.size)) return r;
    bool inFunctions = false;
    uint64_t sharedBytes = 0;
    std::unordered_set<uint32_t> builtInVariables;
    for (const Instruction& inst : m.instructions) {
        const std::vector<uint32_t>& o = inst.operands;
        switch (inst.op) {
            case spv::OpCapability:
                // With variable pointers a pointer may come out of a select or a phi, where
                // following the variable by its operand positions is no longer enough.
                if (o.size() != 1 || o[0] == spv::CapabilityVariablePointers ||
                    o[0] == spv::CapabilityVariablePointersStorageBuffer)
                    return r;
                if (IsSubgroupCapability(o[0])) fit.needsOneSubgroup = true;
                break;
            case spv::OpEntryPoint:
                if (o.size() < 2 || o[0] != spv::ExecutionModelGLCompute) return r;
                r.entryFunction = o[1];
                break;
            case spv::OpMemberDecorate:
                // A rewritten built-in has to be a variable of its own that can be made private;
                // one that is a member of a block cannot be split off here.
                if (o.size() >= 3 && o[2] == spv::DecorationBuiltIn && o.size() == 4 &&
                    RewrittenBuiltIns().count(o[3]))
                    return r;
                break;
            case spv::OpDecorate:
                if (o.size() == 3 && o[1] == spv::DecorationBuiltIn &&
                    RewrittenBuiltIns().count(o[2]))
                    r.builtInOf[o[0]] = o[2];
                break;
            case spv::OpFunction:
                inFunctions = true;
                break;
            case spv::OpPtrAccessChain:
            case spv::OpInBoundsPtrAccessChain:
                return r;
            case spv::OpControlBarrier:
                // Of any scope: the CPU driver waits for the whole workgroup at a subgroup's
                // barrier too, where the groups that returned never come.
                return r;
            case spv::OpVariable: {
                if (inFunctions || o.size() < 3) break;
                // The pass adds a push-constant block of its own for the dispatch's group counts,
                // and Vulkan allows an entry point only one.
                if (o[2] == spv::StorageClassPushConstant) return r;
                if (o[2] == spv::StorageClassWorkgroup) {
                    // The variable is later declared again as an array, for which an initialiser
                    // of the element type would not fit.
                    if (o.size() > 3) return r;  // an initialiser
                    auto size = SharedSize(m, PointeeOf(m, o[0], spv::StorageClassWorkgroup));
                    if (!size) return r;
                    // This adds up one group's share; the array length that packing adds is not
                    // counted in.
                    sharedBytes += *size;
                    r.shared.push_back(o[1]);
                }
                break;
            }
            default:
                break;
        }
    }
    // Every rewritten built-in is an input variable of the type it should have.
    for (const auto& [variable, builtIn] : r.builtInOf) {
        const Instruction* v = m.Definition(variable);
        if (!v || v->op != spv::OpVariable || v->operands.size() != 3 ||
            v->operands[2] != spv::StorageClassInput)
            return r;
        const uint32_t pointee = PointeeOf(m, v->operands[0], spv::StorageClassInput);
        const bool vector = RewrittenBuiltIns().at(builtIn);
        // The entry code stores uint and uvec3 values into these variables, so any other declared
        // type, such as a signed vector, is refused.
        if (vector ? !IsUvec3Type(m, pointee) : !IsUintType(m, pointee)) return r;
    }
    if (!r.entryFunction || sharedBytes > UINT32_MAX) return r;
    fit.sharedBytes = uint32_t(sharedBytes);
    fit.packable = true;
    return r;
}


}  // namespace

// Judges the module by its declarations, capabilities and barriers. PackWorkgroups can still
// refuse a packable one, because of how a function uses a variable or because the chosen ids do
// not suit it. Words that do not parse give a default PackingFit.
PackingFit ExaminePacking(const std::vector<uint32_t>& spirv) {
    Module module;
    std::string error;
    if (!Module::Parse(spirv, &module, &error)) return {};
    return Read(module).fit;
}

// Rewrites `spirv` so that each real group holds `groups` of the original ones along X. The caller
// then has to dispatch fewer groups in x and supply the original counts as the push constant. On
// false, `spirv` is unchanged.
bool PackWorkgroups(std::vector<uint32_t>& spirv, uint32_t groups, GroupIds ids) {
    Module m;
    std::string error;
    if (groups < 2 || !Module::Parse(spirv, &m, &error)) return false;
    const Reading reading = Read(m);
    const PackingFit& fit = reading.fit;
    if (!fit.packable) return false;
    const uint32_t X = fit.size[0], Y = fit.size[1], Z = fit.size[2];
    // A subgroup gives only one lane number, so the local id becomes (lane, 0, 0), which covers
    // the group only if Y and Z are 1.
    if (ids == GroupIds::BySubgroup && (Y != 1 || Z != 1)) return false;
    // By invocation, nothing ties a subgroup to one slot, so subgroup operations could mix packed
    // groups.
    if (fit.needsOneSubgroup && ids != GroupIds::BySubgroup) return false;

    // Uses inside functions: group-shared variables at pointer operands only; built-ins loaded
    // or indexed (their access chains are retyped below).
    std::unordered_set<uint32_t> shared(reading.shared.begin(), reading.shared.end());
    std::unordered_set<uint32_t> builtIns;
    for (const auto& [variable, builtIn] : reading.builtInOf) builtIns.insert(variable);
    bool inFunctions = false;
    for (const Instruction& inst : m.instructions) {
        if (inst.op == spv::OpFunction) inFunctions = true;
        if (!inFunctions) continue;
        if (Mentions(inst, builtIns)) {
            const bool read =
                (inst.op == spv::OpLoad && inst.operands.size() >= 3) ||
                ((inst.op == spv::OpAccessChain || inst.op == spv::OpInBoundsAccessChain) &&
                 inst.operands.size() >= 3);
            if (!read) return false;
            // Operand 2 is the pointer of a load and the base of an access chain. A built-in
            // anywhere else, such as an index, is refused.
            for (size_t i = 0; i < inst.operands.size(); ++i)
                if (builtIns.count(inst.operands[i]) && i != 2) return false;
        }
        if (Mentions(inst, shared)) {
            auto positions = PointerOperands(inst);
            if (!positions) return false;
            size_t named = 0;
            // Every mention must be in a pointer position. For an OpStore to variable v whose
            // value word is also v, named is 1 and anywhere is 2, so the kernel is refused.
            for (size_t i : *positions) named += shared.count(inst.operands[i]);
            size_t anywhere = 0;
            for (uint32_t word : inst.operands) anywhere += shared.count(word);
            if (named != anywhere) return false;
        }
    }

    GlobalBuilder g(m);
    const uint32_t uint = g.Uint(), boolean = g.Bool();
    uint32_t uvec3 = 0;
    for (const Instruction& inst : m.instructions) {
        // GlobalBuilder does not look up vectors, and SPIR-V forbids declaring the same vector
        // type twice, so an existing uvec3 has to be found here.
        if (inst.op == spv::OpFunction) break;
        if (inst.op == spv::OpTypeVector && inst.operands.size() == 3 && inst.operands[1] == uint &&
            inst.operands[2] == 3) {
            uvec3 = inst.operands[0];
            break;
        }
    }
    if (!uvec3) {
        uvec3 = g.NewId();
        g.Add({spv::OpTypeVector, {uvec3, uint, 3}});
    }
    auto constant = [&](uint32_t value) { return g.Constant(uint, value); };
    // Equal values share one id: with X = 1, cX is the same constant as c1.
    const uint32_t c0 = constant(0), c1 = constant(1), cK = constant(groups);
    const uint32_t cX = constant(X), cY = constant(Y), cZ = constant(Z), cXY = constant(X * Y);

    std::vector<Instruction>& all = m.instructions;
    // Memory barriers of a group that is one subgroup order its memory within that subgroup:
    // of workgroup scope they would span the packed groups, and a driver that makes its threads
    // wait at such a barrier (Mesa 22's does) would wait for groups that returned.
    if (ids == GroupIds::BySubgroup) {
        uint32_t subgroupScope = 0;
        for (Instruction& inst : all) {
            std::vector<uint32_t>& o = inst.operands;
            if (inst.op != spv::OpMemoryBarrier || o.size() != 2) continue;
            const std::optional<uint32_t> scope = m.ConstantValue(o[0]);
            if (!scope || *scope != spv::ScopeWorkgroup) continue;
            if (!subgroupScope) subgroupScope = constant(spv::ScopeSubgroup);
            // Only this barrier's operand is redirected. The old constant stays as it is, because
            // other instructions may use the same id.
            o[0] = subgroupScope;
        }
    }
    std::vector<Instruction> decorations;
    std::vector<uint32_t> interfaceAdded;
    std::unordered_set<uint32_t> interfaceRemoved;
    // Before SPIR-V 1.4 the interface lists input and output variables only. A built-in that turns
    // private must then leave the list, while from 1.4 on it stays, and the new private and
    // push-constant variables join it.
    const bool listsAll = m.header[1] >= kVersion14;  // the interface names every global

    // The real ids, as new input variables (or the kernel's own, where it reads one that keeps
    // its meaning).
    std::unordered_map<uint32_t, uint32_t> privateOf;  // built-in -> the kernel's variable
    for (const auto& [variable, builtIn] : reading.builtInOf) privateOf[builtIn] = variable;
    // Declares an input variable for a real id. Its decoration is kept apart from the declaration,
    // because annotations come before types in a module.
    auto input = [&](uint32_t builtIn, uint32_t type) {
        const uint32_t id = g.NewId();
        g.Add({spv::OpVariable,
               {g.Pointer(spv::StorageClassInput, type), id, spv::StorageClassInput}});
        decorations.push_back({spv::OpDecorate, {id, spv::DecorationBuiltIn, builtIn}});
        interfaceAdded.push_back(id);
        return id;
    };
    const uint32_t realGroup = input(spv::BuiltInWorkgroupId, uvec3);
    uint32_t realLocal = 0, realSubgroup = 0, realLane = 0;
    if (ids == GroupIds::ByInvocation) {
        realLocal = input(spv::BuiltInLocalInvocationId, uvec3);
    } else {
        realSubgroup = input(spv::BuiltInSubgroupId, uint);
        // A second input variable for the same built-in would not be valid, so the kernel's own is
        // reused. It must be a plain uint input, as the entry code loads it as one.
        for (const Instruction& inst : all) {  // a lane id the kernel already reads
            const std::vector<uint32_t>& o = inst.operands;
            if (inst.op == spv::OpDecorate && o.size() == 3 && o[1] == spv::DecorationBuiltIn &&
                o[2] == spv::BuiltInSubgroupLocalInvocationId)
                realLane = o[0];
        }
        if (realLane) {
            const Instruction* v = m.Definition(realLane);
            if (!v || v->op != spv::OpVariable || v->operands.size() != 3 ||
                !IsUintType(m, PointeeOf(m, v->operands[0], spv::StorageClassInput)))
                return false;
        } else {
            realLane = input(spv::BuiltInSubgroupLocalInvocationId, uint);
        }
    }

    // The dispatch's group counts.
    const uint32_t countsBlock = g.NewId(), countsPointer = g.NewId(), counts = g.NewId();
    // One uvec3 at offset 0, so the x, y and z counts take the first 12 bytes of the push
    // constants.
    g.Add({spv::OpTypeStruct, {countsBlock, uvec3}});
    g.Add({spv::OpTypePointer, {countsPointer, spv::StorageClassPushConstant, countsBlock}});
    g.Add({spv::OpVariable, {countsPointer, counts, spv::StorageClassPushConstant}});
    decorations.push_back({spv::OpDecorate, {countsBlock, spv::DecorationBlock}});
    decorations.push_back({spv::OpMemberDecorate, {countsBlock, 0, spv::DecorationOffset, 0}});
    if (listsAll) interfaceAdded.push_back(counts);
    const uint32_t countsMember = g.Pointer(spv::StorageClassPushConstant, uvec3);

    // The kernel's built-in variables become private ones, declared again after the types;
    // their access chains take private pointer types.
    std::unordered_map<uint32_t, uint32_t> retypedChain;  // input pointer type -> private
    std::vector<Instruction> moved;
    for (const auto& [variable, builtIn] : reading.builtInOf) {
        // The pointer stays good because the builder's additions do not enter the instruction list
        // until Finish. The variable keeps its id, so the kernel's loads from it need no change.
        Instruction* v = const_cast<Instruction*>(m.Definition(variable));
        const uint32_t pointee = PointeeOf(m, v->operands[0], spv::StorageClassInput);
        moved.push_back(
            {spv::OpVariable,
             {g.Pointer(spv::StorageClassPrivate, pointee), variable, spv::StorageClassPrivate}});
        v->op = spv::OpNop;  // dropped below
        if (!listsAll) interfaceRemoved.insert(variable);
    }
    // A private variable may not carry a BuiltIn decoration, so those of the moved variables go
    // too.
    for (Instruction& inst : all) {
        const std::vector<uint32_t>& o = inst.operands;
        if (inst.op == spv::OpDecorate && o.size() == 3 && o[1] == spv::DecorationBuiltIn &&
            builtIns.count(o[0]))
            inst.op = spv::OpNop;
    }

    // Group-shared variables become arrays of `groups`, declared again after the types.
    uint32_t slotVariable = 0;
    std::unordered_map<uint32_t, uint32_t> elementPointerOf;  // variable -> pointer type
    for (uint32_t variable : reading.shared) {
        Instruction* v = const_cast<Instruction*>(m.Definition(variable));
        const uint32_t pointer = v->operands[0];
        const uint32_t pointee = PointeeOf(m, pointer, spv::StorageClassWorkgroup);
        const uint32_t array = g.NewId();
        // The length cK was queued before this, and the variable follows in `moved`, so each id is
        // declared ahead of its use.
        g.Add({spv::OpTypeArray, {array, pointee, cK}});
        moved.push_back(
            {spv::OpVariable,
             {g.Pointer(spv::StorageClassWorkgroup, array), variable, spv::StorageClassWorkgroup}});
        // The original pointer type fits a pointer to one element. Loads, access chains and
        // function parameters that take the element therefore keep their types.
        elementPointerOf[variable] = pointer;
        v->op = spv::OpNop;
    }
    if (!reading.shared.empty()) {
        slotVariable = g.NewId();
        moved.push_back(
            {spv::OpVariable,
             {g.Pointer(spv::StorageClassPrivate, uint), slotVariable, spv::StorageClassPrivate}});
        if (listsAll) interfaceAdded.push_back(slotVariable);
    }
    for (Instruction& inst : moved) g.Add(std::move(inst));
    // Access chains into a built-in: the same chain, of the private pointer type.
    for (Instruction& inst : all) {
        // The result of an access chain must have the storage class of its base. A chain to the x
        // of WorkgroupId, for example, changes from an input to a private pointer to uint.
        if ((inst.op != spv::OpAccessChain && inst.op != spv::OpInBoundsAccessChain) ||
            inst.operands.size() < 3 || !builtIns.count(inst.operands[2]))
            continue;
        const uint32_t pointee = PointeeOf(m, inst.operands[0], spv::StorageClassInput);
        if (!pointee) return false;
        auto [it, fresh] = retypedChain.emplace(inst.operands[0], 0);
        if (fresh) it->second = g.Pointer(spv::StorageClassPrivate, pointee);
        inst.operands[0] = it->second;
    }

    // The header: capabilities, the interface, the group's new width.
    bool hasNonUniform = false;
    for (Instruction& inst : all) {
        std::vector<uint32_t>& o = inst.operands;
        if (inst.op == spv::OpCapability && o.size() == 1 && o[0] == spv::CapabilityGroupNonUniform)
            hasNonUniform = true;
        if (inst.op == spv::OpEntryPoint) {
            size_t next = 0;
            // The entry point's name is a string of varying length, and `next` is where the
            // interface ids begin after it.
            LiteralString(o, 2, &next);
            std::vector<uint32_t> kept(o.begin(), o.begin() + std::min(next, o.size()));
            for (size_t i = next; i < o.size(); ++i)
                if (!interfaceRemoved.count(o[i])) kept.push_back(o[i]);
            kept.insert(kept.end(), interfaceAdded.begin(), interfaceAdded.end());
            o = std::move(kept);
        }
        if (inst.op == spv::OpExecutionMode && o.size() == 5 && o[1] == spv::ExecutionModeLocalSize)
            o[2] = X * groups;
    }

    // The functions.
    std::vector<Instruction> out;
    // From here on instructions are moved out of `all`, which leaves their operands empty.
    // Whatever must be looked up in the module has to be gathered before this loop.
    out.reserve(all.size() + 64);
    uint32_t entryLabel = 0, afterGuard = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].op == spv::OpNop) continue;
        if (all[i].op != spv::OpFunction) {
            out.push_back(std::move(all[i]));
            continue;
        }
        const bool entry =
            all[i].operands.size() >= 2 && all[i].operands[1] == reading.entryFunction;
        size_t end = i;
        while (end < all.size() && all[end].op != spv::OpFunctionEnd) ++end;
        // The group-shared variables this function uses.
        std::map<uint32_t, uint32_t> elementOf;  // variable -> this function's element pointer
        // The earlier check left only pointer uses, so a matching word is a real use of the
        // variable. Each function gets its own element pointer, as a result id is not visible in
        // another function.
        for (size_t k = i; k < end; ++k)
            for (uint32_t word : all[k].operands)
                if (shared.count(word) && !elementOf.count(word)) elementOf[word] = g.NewId();
        // Up to the first block's variables.
        size_t at = i;
        while (at < end && all[at].op != spv::OpLabel) out.push_back(std::move(all[at++]));
        if (at == end) {  // a declaration without a body
            // The loop's own step then lands on the OpFunctionEnd, which is copied like any other
            // instruction.
            i = at - 1;
            continue;
        }
        if (all[at].operands.empty()) return false;
        const uint32_t label = all[at].operands[0];
        out.push_back(std::move(all[at++]));
        // SPIR-V wants a function's variables at the start of its first block, so the added code
        // goes after them.
        while (at < end && (all[at].op == spv::OpVariable || all[at].op == spv::OpLine ||
                            all[at].op == spv::OpNoLine))
            out.push_back(std::move(all[at++]));

        auto emit = [&](spv::Op op, std::vector<uint32_t> operands) {
            out.push_back({op, std::move(operands)});
        };
        auto value = [&](spv::Op op, uint32_t type, std::vector<uint32_t> operands) {
            const uint32_t id = g.NewId();
            operands.insert(operands.begin(), {type, id});
            out.push_back({op, std::move(operands)});
            return id;
        };
        uint32_t slot = 0;
        if (entry) {
            entryLabel = label;
            // For X = 8, k = 4, W.x = 2 and L.x = 13: slot = 13 / 8 = 1, lane = 13 % 8 = 5 and
            // group x = 2 * 4 + 1 = 9.
            const uint32_t w = value(spv::OpLoad, uvec3, {realGroup});
            uint32_t lane = 0, ly = c0, lz = c0;
            if (ids == GroupIds::ByInvocation) {
                const uint32_t l = value(spv::OpLoad, uvec3, {realLocal});
                const uint32_t lx = value(spv::OpCompositeExtract, uint, {l, 0});
                ly = value(spv::OpCompositeExtract, uint, {l, 1});
                lz = value(spv::OpCompositeExtract, uint, {l, 2});
                slot = value(spv::OpUDiv, uint, {lx, cX});
                lane = value(spv::OpUMod, uint, {lx, cX});
            } else {
                slot = value(spv::OpLoad, uint, {realSubgroup});
                lane = value(spv::OpLoad, uint, {realLane});
            }
            const uint32_t wx0 = value(spv::OpCompositeExtract, uint, {w, 0});
            const uint32_t wy = value(spv::OpCompositeExtract, uint, {w, 1});
            const uint32_t wz = value(spv::OpCompositeExtract, uint, {w, 2});
            const uint32_t wx1 = value(spv::OpIMul, uint, {wx0, cK});
            const uint32_t wx = value(spv::OpIAdd, uint, {wx1, slot});
            const uint32_t countsAt = value(spv::OpAccessChain, countsMember, {counts, c0});
            const uint32_t n = value(spv::OpLoad, uvec3, {countsAt});
            const uint32_t nx = value(spv::OpCompositeExtract, uint, {n, 0});
            // The last real group may hold more slots than there are groups left. With an x count
            // of 9, groups 0 to 8 run and the slot for group 9 returns at once.
            const uint32_t past = value(spv::OpUGreaterThanEqual, boolean, {wx, nx});
            const uint32_t leave = g.NewId();
            afterGuard = g.NewId();
            // The merge instruction must stand directly before the branch. The rest of the
            // kernel's first block continues under the afterGuard label.
            emit(spv::OpSelectionMerge, {afterGuard, spv::SelectionControlMaskNone});
            emit(spv::OpBranchConditional, {past, leave, afterGuard});
            emit(spv::OpLabel, {leave});
            emit(spv::OpReturn, {});
            emit(spv::OpLabel, {afterGuard});
            // `make` runs only for built-ins the kernel declares, so no unused code is added. It
            // is evaluated before `emit` is entered, which puts the value's instructions ahead of
            // the store.
            auto store = [&](uint32_t builtIn, auto make) {
                auto it = privateOf.find(builtIn);
                if (it != privateOf.end()) emit(spv::OpStore, {it->second, make()});
            };
            store(spv::BuiltInWorkgroupId, [&] {
                return value(spv::OpCompositeConstruct, uvec3, {wx, wy, wz});
            });
            store(spv::BuiltInLocalInvocationId, [&] {
                return value(spv::OpCompositeConstruct, uvec3, {lane, ly, lz});
            });
            // Uses the original X and Y, so each packed group counts from 0 to X * Y * Z - 1 as
            // before: lane + y * X + z * X * Y.
            store(spv::BuiltInLocalInvocationIndex, [&] {
                const uint32_t y = value(spv::OpIMul, uint, {ly, cX});
                const uint32_t z = value(spv::OpIMul, uint, {lz, cXY});
                const uint32_t yz = value(spv::OpIAdd, uint, {y, z});
                return value(spv::OpIAdd, uint, {yz, lane});
            });
            store(spv::BuiltInGlobalInvocationId, [&] {
                // Group 9, lane 5 and X = 8 give 9 * 8 + 5 = 77, the id the invocation has without
                // packing.
                const uint32_t gx =
                    value(spv::OpIAdd, uint, {value(spv::OpIMul, uint, {wx, cX}), lane});
                const uint32_t gy =
                    value(spv::OpIAdd, uint, {value(spv::OpIMul, uint, {wy, cY}), ly});
                const uint32_t gz =
                    value(spv::OpIAdd, uint, {value(spv::OpIMul, uint, {wz, cZ}), lz});
                return value(spv::OpCompositeConstruct, uvec3, {gx, gy, gz});
            });
            // These are the counts from the push constant, since the real NumWorkgroups has the
            // smaller x count of the packed dispatch.
            store(spv::BuiltInNumWorkgroups, [&] { return n; });
            store(spv::BuiltInSubgroupId, [&] { return c0; });
            store(spv::BuiltInNumSubgroups, [&] { return c1; });
            // Has to come before any of the kernel's code, because the functions it calls read
            // their slot from here.
            if (slotVariable) emit(spv::OpStore, {slotVariable, slot});
        } else if (!elementOf.empty()) {
            // A function that uses a shared variable implies that one exists, so slotVariable has
            // been declared.
            slot = value(spv::OpLoad, uint, {slotVariable});
        }
        // The chains stand in the first block, or after the guard in the entry, so they dominate
        // every use that follows. They go straight to `out`, so the replacement below does not
        // touch their base.
        for (const auto& [variable, element] : elementOf)
            emit(spv::OpAccessChain, {elementPointerOf.at(variable), element, variable, slot});
        // The rest of the function, each group-shared variable replaced by its element.
        for (; at <= end && at < all.size(); ++at) {
            // The loop runs through the OpFunctionEnd at `end`, so that is copied here as well.
            Instruction& inst = all[at];
            if (!elementOf.empty()) {
                if (auto positions = PointerOperands(inst))
                    for (size_t p : *positions)
                        if (auto it = elementOf.find(inst.operands[p]); it != elementOf.end())
                            inst.operands[p] = it->second;
            }
            // The entry's first block now ends after the guard.
            if (entry && inst.op == spv::OpPhi)
                for (size_t k = 3; k < inst.operands.size(); k += 2)
                    if (inst.operands[k] == entryLabel) inst.operands[k] = afterGuard;
            out.push_back(std::move(inst));
        }
        i = end;
    }
    // The subgroup built-ins read by the entry code need this capability, and capabilities come
    // first in a module.
    if (ids == GroupIds::BySubgroup && !hasNonUniform)
        out.insert(out.begin(), Instruction{spv::OpCapability, {spv::CapabilityGroupNonUniform}});
    out.insert(out.begin() + FirstDeclaration(out), decorations.begin(), decorations.end());
    // Finish searches m.instructions for the first function, so the rebuilt list has to be in
    // place before it adds the queued types, constants and variables.
    m.instructions = std::move(out);
    g.Finish();
    spirv = m.Serialize();
    return true;
}

}  // namespace gw::spirv
