// The abort look in each loop header. A header H that ends
//     OpLoopMerge %M %C; <terminator T>
// becomes
//     H:  n = counter + 1; counter = n; look = (n % interval == 1)
//         OpLoopMerge %M %C; OpBranch %A
//     A:  OpSelectionMerge %J; OpBranchConditional look %L %J
//     L:  word = volatile load of the abort word; counter = word ? 0 : n; OpBranch %J
//     J:  stop = phi(word from L, 0 from A) != 0
//         OpSelectionMerge %T'; OpBranchConditional stop %R %T'
//     R:  OpReturn (an undefined value from a function that returns one)
//     T': <terminator T>
// The invocation leaves the function rather than the loop: values made in the loop and used
// after it would not be defined on a new way out of it. The rest of the loop is as it was,
// entered from T' instead of H. A loop of one block (its header is its continue target) gets
// T' as its continue target, and J then needs no merge of its own.
#include "spirv/loop_bound.h"

#include "spirv/global_builder.h"
#include "spirv/module.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace gw::spirv {
namespace {

constexpr uint32_t kVersion13 = 0x00010300, kVersion14 = 0x00010400;

// Ids a header's terminator can branch to.
std::vector<uint32_t> TargetsOf(const Instruction& terminator) {
    const std::vector<uint32_t>& o = terminator.operands;
    if (terminator.op == spv::OpBranch && o.size() == 1) return {o[0]};
    if (terminator.op == spv::OpBranchConditional && o.size() >= 3) return {o[1], o[2]};
    return {};
}

struct Loop {
    size_t merge = 0;  // index of the OpLoopMerge; the terminator follows it
    uint32_t header = 0, mergeBlock = 0;
    bool oneBlock = false;  // the header is its own continue target
    uint32_t look = 0, counterValue = 0;  // new ids
    uint32_t a = 0, l = 0, j = 0, r = 0, t = 0;  // new blocks
};

}  // namespace

size_t BoundLoops(std::vector<uint32_t>& spirv, uint32_t binding) {
    Module module;
    std::string error;
    if (!Module::Parse(spirv, &module, &error) || module.header[1] < kVersion13) return 0;
    std::vector<Instruction>& all = module.instructions;

    // Which loops can take the look, by function (the index of its OpFunction).
    std::unordered_map<size_t, std::vector<Loop>> loopsOf;
    size_t function = 0;
    uint32_t block = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Instruction& inst = all[i];
        if (inst.op == spv::OpFunction) function = i;
        if (inst.op == spv::OpLabel && !inst.operands.empty()) block = inst.operands[0];
        if (inst.op != spv::OpLoopMerge || inst.operands.size() < 2 || i + 1 >= all.size())
            continue;
        const uint32_t merge = inst.operands[0], cont = inst.operands[1];
        const std::vector<uint32_t> targets = TargetsOf(all[i + 1]);
        // The terminator moves into a block of its own with no merge instruction: a
        // conditional branch may do that only when it leaves or continues the loop.
        const bool movable =
            !targets.empty() &&
            (targets.size() == 1 || targets[0] == merge || targets[1] == merge ||
             targets[0] == cont || targets[1] == cont);
        if (!movable) continue;
        loopsOf[function].push_back({i, block, merge, cont == block});
    }
    if (loopsOf.empty()) return 0;

    GlobalBuilder globals(module);
    const uint32_t uint = globals.Uint(), boolean = globals.Bool();
    const uint32_t zero = globals.Constant(uint, 0), one = globals.Constant(uint, 1);
    const uint32_t mask = globals.Constant(uint, kAbortCheckInterval - 1);
    const uint32_t functionUint = globals.Pointer(spv::StorageClassFunction, uint);
    const uint32_t bufferUint = globals.Pointer(spv::StorageClassStorageBuffer, uint);
    const uint32_t block_ = globals.NewId();
    globals.Add({spv::OpTypeStruct, {block_, uint}});
    const uint32_t blockPointer = globals.NewId();  // a pointer to our own struct: new
    globals.Add({spv::OpTypePointer, {blockPointer, spv::StorageClassStorageBuffer, block_}});
    const uint32_t abortWord = globals.NewId();
    globals.Add({spv::OpVariable, {blockPointer, abortWord, spv::StorageClassStorageBuffer}});

    // Phis: the blocks a header's terminator enters are now entered from T'.
    size_t bounded = 0;
    for (auto& [fn, loops] : loopsOf) {
        for (Loop& loop : loops) {
            loop.look = globals.NewId();
            loop.counterValue = globals.NewId();
            loop.a = globals.NewId();
            loop.l = globals.NewId();
            loop.j = globals.NewId();
            loop.r = globals.NewId();
            loop.t = globals.NewId();
            ++bounded;
        }
    }
    for (auto& [fn, loops] : loopsOf) {
        for (const Loop& loop : loops) {
            const std::vector<uint32_t> targets = TargetsOf(all[loop.merge + 1]);
            // Every phi of a successor that names H as its predecessor now names T'.
            size_t end = fn;
            while (end < all.size() && all[end].op != spv::OpFunctionEnd) ++end;
            uint32_t current = 0;
            for (size_t i = fn; i < end; ++i) {
                Instruction& inst = all[i];
                if (inst.op == spv::OpLabel && !inst.operands.empty()) current = inst.operands[0];
                if (inst.op != spv::OpPhi) continue;
                const bool successor =
                    std::find(targets.begin(), targets.end(), current) != targets.end();
                if (successor)
                    for (size_t k = 3; k < inst.operands.size(); k += 2)
                        if (inst.operands[k] == loop.header) inst.operands[k] = loop.t;
            }
        }
    }

    // The rewrite, function by function.
    std::vector<Instruction> out;
    out.reserve(all.size() + bounded * 20 + 8);
    uint32_t counter = 0, returnType = 0;
    bool firstBlock = false;
    std::unordered_map<size_t, const Loop*> loopAt;  // OpLoopMerge index -> loop
    for (auto& [fn, loops] : loopsOf)
        for (const Loop& loop : loops) loopAt[loop.merge] = &loop;
    for (size_t i = 0; i < all.size(); ++i) {
        Instruction& inst = all[i];
        if (inst.op == spv::OpFunction) {
            counter = loopsOf.count(i) ? globals.NewId() : 0;
            const Instruction* type =
                inst.operands.empty() ? nullptr : module.Definition(inst.operands[0]);
            returnType = type && type->op != spv::OpTypeVoid ? inst.operands[0] : 0;
            firstBlock = true;
        }
        if (inst.op == spv::OpLabel && firstBlock) {
            firstBlock = false;
            out.push_back(std::move(inst));
            if (counter)
                out.push_back({spv::OpVariable,
                               {functionUint, counter, spv::StorageClassFunction, zero}});
            continue;
        }
        auto found = loopAt.find(i);
        if (found == loopAt.end()) {
            out.push_back(std::move(inst));
            continue;
        }
        const Loop& loop = *found->second;
        const uint32_t before = globals.NewId(), low = globals.NewId();
        out.push_back({spv::OpLoad, {uint, before, counter}});
        out.push_back({spv::OpIAdd, {uint, loop.counterValue, before, one}});
        out.push_back({spv::OpStore, {counter, loop.counterValue}});
        out.push_back({spv::OpBitwiseAnd, {uint, low, loop.counterValue, mask}});
        out.push_back({spv::OpIEqual, {boolean, loop.look, low, one}});
        if (loop.oneBlock) inst.operands[1] = loop.t;  // the back edge now leaves T'
        out.push_back(std::move(inst));                 // OpLoopMerge
        out.push_back({spv::OpBranch, {loop.a}});

        out.push_back({spv::OpLabel, {loop.a}});
        out.push_back({spv::OpSelectionMerge, {loop.j, spv::SelectionControlMaskNone}});
        out.push_back({spv::OpBranchConditional, {loop.look, loop.l, loop.j}});

        const uint32_t pointer = globals.NewId(), word = globals.NewId();
        const uint32_t clear = globals.NewId(), kept = globals.NewId();
        out.push_back({spv::OpLabel, {loop.l}});
        out.push_back({spv::OpAccessChain, {bufferUint, pointer, abortWord, zero}});
        // Volatile: read from memory at every look, never kept from an earlier one. (An atomic
        // load would need the device's stores-and-atomics features in vertex and pixel stages.)
        out.push_back({spv::OpLoad, {uint, word, pointer, spv::MemoryAccessVolatileMask}});
        // Once told, every later header looks again (and so leaves at once).
        out.push_back({spv::OpIEqual, {boolean, clear, word, zero}});
        out.push_back({spv::OpSelect, {uint, kept, clear, loop.counterValue, zero}});
        out.push_back({spv::OpStore, {counter, kept}});
        out.push_back({spv::OpBranch, {loop.j}});

        const uint32_t seen = globals.NewId(), stop = globals.NewId();
        out.push_back({spv::OpLabel, {loop.j}});
        out.push_back({spv::OpPhi, {uint, seen, word, loop.l, zero, loop.a}});
        out.push_back({spv::OpINotEqual, {boolean, stop, seen, zero}});
        if (!loop.oneBlock)
            out.push_back({spv::OpSelectionMerge, {loop.t, spv::SelectionControlMaskNone}});
        out.push_back({spv::OpBranchConditional, {stop, loop.r, loop.t}});

        out.push_back({spv::OpLabel, {loop.r}});
        if (returnType)
            out.push_back({spv::OpReturnValue, {globals.Undef(returnType)}});
        else
            out.push_back({spv::OpReturn, {}});

        out.push_back({spv::OpLabel, {loop.t}});
        out.push_back(std::move(all[++i]));  // the header's terminator
    }

    // Decorations go before the first type; the word joins every entry point's interface.
    std::vector<Instruction> decorations = {
        {spv::OpDecorate, {block_, spv::DecorationBlock}},
        {spv::OpMemberDecorate, {block_, 0, spv::DecorationOffset, 0}},
        {spv::OpDecorate, {abortWord, spv::DecorationDescriptorSet, 0}},
        {spv::OpDecorate, {abortWord, spv::DecorationBinding, binding}},
    };
    const size_t firstDeclaration = FirstDeclaration(out);
    if (module.header[1] >= kVersion14)
        for (Instruction& inst : out)
            if (inst.op == spv::OpEntryPoint) inst.operands.push_back(abortWord);
    out.insert(out.begin() + firstDeclaration, decorations.begin(), decorations.end());
    module.instructions = std::move(out);
    globals.Finish();
    spirv = module.Serialize();
    return bounded;
}

}  // namespace gw::spirv
