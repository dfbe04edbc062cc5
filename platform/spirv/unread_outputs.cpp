// Output variables turned Private, and shorter outputs for the parts still read. A variable
// turned Private moves to the end of the global declarations, after the Private pointer type
// it now needs; every pointer made from it (access chains, copies) takes the Private pointer
// type of its pointee. The entry point's copies into the shorter outputs go before each of its
// returns, when every write of the shader, in whatever function, is done.
#include "spirv/unread_outputs.h"

#include "spirv/global_builder.h"
#include "spirv/module.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace gw::spirv {
namespace {

constexpr uint32_t kVersion14 = 0x00010400;

bool MakesPointer(spv::Op op) {
    return op == spv::OpAccessChain || op == spv::OpInBoundsAccessChain ||
           op == spv::OpPtrAccessChain || op == spv::OpCopyObject;
}

// Whether operand `at` of `inst`, a pointer into an output, is used as the pass can follow:
// loaded from, stored to, copied, or the base of an access chain.
bool FollowedUse(const Instruction& inst, size_t at) {
    switch (inst.op) {
        case spv::OpLoad:
            return at == 2;
        case spv::OpStore:
            return at == 0;
        case spv::OpCopyMemory:
        case spv::OpCopyMemorySized:
            return at <= 1;
        default:
            return MakesPointer(inst.op) && at == 2;
    }
}

// Index of the first operand of `inst` that is not its result type or result id.
size_t FirstUseOperand(const Instruction& inst) {
    if (Module::ResultType(inst)) return 2;
    return Module::ResultId(inst) ? 1 : 0;
}

bool IsDecoration(spv::Op op) {
    return op == spv::OpDecorate || op == spv::OpDecorateString || op == spv::OpDecorateId;
}

// One location of a matrix or an array that the next stage reads: its own Output variable.
struct Row {
    uint32_t index = 0;       // the column or element, from the variable's first location
    uint32_t components = 0;  // read; 0: all of it
    uint32_t rowType = 0;     // what sits at the location in the variable
    uint32_t shortType = 0;   // the new Output's type: rowType or a shorter vector
    uint32_t output = 0;
};

struct Trimmed {
    uint32_t components = 0;  // read by the next stage; 0: none
    uint32_t pointee = 0;     // the variable's value type
    // Read in part: the shorter value type and the new Output variable of it.
    uint32_t shortType = 0, output = 0;
    // A matrix or an array some of whose locations are read: a new Output for each of those.
    std::vector<Row> rows;
};

// Stores the first `components` of `whole` (a vector of more, or all of it with 0) into
// `output`, through the instructions appended to `code`.
void StoreComponents(GlobalBuilder& globals, std::vector<Instruction>& code, uint32_t whole,
                     uint32_t shortType, uint32_t components, uint32_t output) {
    uint32_t part = whole;
    if (components == 1) {
        part = globals.NewId();
        code.push_back({spv::OpCompositeExtract, {shortType, part, whole, 0}});
    } else if (components > 1) {
        part = globals.NewId();
        Instruction shuffle{spv::OpVectorShuffle, {shortType, part, whole, whole}};
        for (uint32_t c = 0; c < components; ++c) shuffle.operands.push_back(c);
        code.push_back(std::move(shuffle));
    }
    code.push_back({spv::OpStore, {output, part}});
}

}  // namespace

bool TrimUnreadOutputs(std::vector<uint32_t>& spirv, const std::vector<OutputRead>& reads,
                       size_t* changed) {
    if (changed) *changed = 0;
    Module module;
    std::string error;
    if (!Module::Parse(spirv, &module, &error)) return false;
    std::vector<Instruction>& all = module.instructions;
    const auto entry = std::find_if(all.begin(), all.end(), [](const Instruction& i) {
        return i.op == spv::OpEntryPoint && i.operands.size() >= 3;
    });
    // With several entry points the copies would be the first one's only.
    if (entry == all.end() || std::count_if(all.begin(), all.end(), [](const Instruction& i) {
                                  return i.op == spv::OpEntryPoint;
                              }) > 1)
        return true;
    const uint32_t entryFunction = entry->operands[1];
    const size_t firstFunction = size_t(
        std::find_if(all.begin(), all.end(), [](auto& i) { return i.op == spv::OpFunction; }) -
        all.begin());

    // The outputs to cut, and each pointer made from one: its variable.
    std::map<uint32_t, Trimmed> trimmed;
    for (size_t i = 0; i < firstFunction; ++i) {
        const std::vector<uint32_t>& o = all[i].operands;
        if (all[i].op != spv::OpVariable || o.size() < 3 || o[2] != spv::StorageClassOutput ||
            module.HasDecoration(o[1], spv::DecorationBuiltIn))
            continue;
        const auto location = module.Decoration(o[1], spv::DecorationLocation);
        const Instruction* pointer = module.Definition(o[0]);
        if (!location || !pointer || pointer->op != spv::OpTypePointer ||
            pointer->operands.size() < 3)
            continue;
        auto readAt = [&](uint32_t at) {
            return std::find_if(reads.begin(), reads.end(),
                                [&](const OutputRead& r) { return r.location == at; });
        };
        const auto read = readAt(*location);
        const uint32_t span = LocationsOf(module, pointer->operands[2]);
        if (span > 1) {
            // A matrix or an array of vectors or scalars: gone when none of its locations is
            // read, else a new Output for each location read, of what is read of it.
            const Instruction* type = module.Definition(pointer->operands[2]);
            if (!type || (type->op != spv::OpTypeMatrix && type->op != spv::OpTypeArray) ||
                LocationsOf(module, type->operands[1]) != 1 || span > 64)
                continue;
            const uint32_t rowType = type->operands[1];
            const Instruction* row = module.Definition(rowType);
            const uint32_t width = row && row->op == spv::OpTypeVector && row->operands.size() >= 3
                                       ? row->operands[2]
                                       : 1;
            Trimmed cut;
            cut.pointee = pointer->operands[2];
            bool changes = false;
            for (uint32_t i = 0; i < span; ++i) {
                const auto r = readAt(*location + i);
                if (r == reads.end()) {
                    cut.rows.push_back({i, 0, rowType, rowType, 0});
                    continue;
                }
                if (r->components >= width) {
                    cut.rows.push_back({i, 0, rowType, rowType, 0});
                    continue;
                }
                changes = true;
                if (r->components > 0) cut.rows.push_back({i, r->components, rowType, 0, 0});
            }
            if (changes) trimmed.emplace(o[1], std::move(cut));
            continue;
        }
        if (read == reads.end()) continue;
        Trimmed cut;
        cut.components = read->components;
        cut.pointee = pointer->operands[2];
        if (cut.components > 0) {
            const Instruction* type = module.Definition(cut.pointee);
            if (!type || type->op != spv::OpTypeVector || type->operands.size() < 3 ||
                type->operands[2] <= cut.components)
                continue;  // all of it is read
        }
        trimmed.emplace(o[1], cut);
    }
    std::unordered_map<uint32_t, uint32_t> rootOf;
    for (const auto& [variable, cut] : trimmed) rootOf.emplace(variable, variable);
    std::unordered_set<uint32_t> kept;  // variables used where the pass does not follow them
    for (size_t i = firstFunction; i < all.size(); ++i) {
        const Instruction& inst = all[i];
        for (size_t at = FirstUseOperand(inst); at < inst.operands.size(); ++at) {
            const auto root = rootOf.find(inst.operands[at]);
            if (root == rootOf.end()) continue;
            if (!FollowedUse(inst, at)) kept.insert(root->second);
            if (MakesPointer(inst.op) && at == 2) rootOf.emplace(inst.operands[1], root->second);
        }
    }
    for (uint32_t variable : kept) trimmed.erase(variable);
    std::erase_if(rootOf, [&](const auto& entry) { return kept.count(entry.second) > 0; });
    if (trimmed.empty()) return true;

    // New types: Private pointers for the variables and the pointers made from them; for the
    // outputs read in part, the shorter vector or scalar and its Output pointer.
    GlobalBuilder globals(module);
    std::vector<uint32_t> retyped(all.size(), 0);
    for (size_t i = 0; i < all.size(); ++i) {
        const uint32_t result = Module::ResultId(all[i]);
        if (!result || !rootOf.count(result)) continue;
        const Instruction* type = module.Definition(all[i].operands[0]);
        if (!type || type->op != spv::OpTypePointer || type->operands.size() < 3)
            return true;  // not a module this pass understands: left as it was
        retyped[i] = globals.Pointer(spv::StorageClassPrivate, type->operands[2]);
    }
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> vectors;  // (component, count)
    for (size_t i = 0; i < firstFunction; ++i) {
        const std::vector<uint32_t>& o = all[i].operands;
        if (all[i].op == spv::OpTypeVector && o.size() == 3)
            vectors.emplace(std::pair{o[1], o[2]}, o[0]);
    }
    std::vector<Instruction> outputs;
    auto shorter = [&](uint32_t component, uint32_t count) {
        if (count == 1) return component;
        auto [it, fresh] = vectors.emplace(std::pair{component, count}, 0);
        if (fresh) {
            it->second = globals.NewId();
            globals.Add({spv::OpTypeVector, {it->second, component, count}});
        }
        return it->second;
    };
    for (auto& [variable, cut] : trimmed) {
        for (Row& row : cut.rows) {
            if (row.components > 0)
                row.shortType =
                    shorter(module.Definition(row.rowType)->operands[1], row.components);
            row.output = globals.NewId();
            outputs.push_back({spv::OpVariable,
                               {globals.Pointer(spv::StorageClassOutput, row.shortType), row.output,
                                spv::StorageClassOutput}});
        }
        if (cut.components == 0) continue;
        cut.shortType = shorter(module.Definition(cut.pointee)->operands[1], cut.components);
        cut.output = globals.NewId();
        outputs.push_back({spv::OpVariable,
                           {globals.Pointer(spv::StorageClassOutput, cut.shortType), cut.output,
                            spv::StorageClassOutput}});
    }

    auto isVariable = [&](uint32_t id) { return trimmed.count(id) > 0; };
    std::vector<Instruction> variables;
    std::vector<Instruction> rest;
    rest.reserve(all.size());
    bool inEntry = false;
    for (size_t i = 0; i < all.size(); ++i) {
        Instruction& inst = all[i];
        std::vector<uint32_t>& o = inst.operands;
        if (IsDecoration(inst.op) && !o.empty() && isVariable(o[0]) &&
            !trimmed.at(o[0]).rows.empty()) {
            // Each location read gets the variable's interpolation and a location of its own.
            for (const Row& row : trimmed.at(o[0]).rows) {
                Instruction copy = inst;
                copy.operands[0] = row.output;
                if (inst.op == spv::OpDecorate && o.size() >= 3 && o[1] == spv::DecorationLocation)
                    copy.operands[2] = o[2] + row.index;
                rest.push_back(std::move(copy));
            }
            continue;
        }
        if (IsDecoration(inst.op) && !o.empty() && isVariable(o[0])) {
            // Location and interpolation go to the shorter output, if there is one.
            const Trimmed& cut = trimmed.at(o[0]);
            if (!cut.output) continue;
            o[0] = cut.output;
        }
        if (&inst == &*entry) {
            size_t interface = 0;
            LiteralString(o, 2, &interface);
            // Before SPIR-V 1.4 an entry point lists only its inputs and outputs.
            if (module.header[1] < kVersion14)
                o.erase(
                    std::remove_if(o.begin() + std::min(interface, o.size()), o.end(), isVariable),
                    o.end());
            for (const auto& [variable, cut] : trimmed) {
                if (cut.output) o.push_back(cut.output);
                for (const Row& row : cut.rows) o.push_back(row.output);
            }
        }
        if (inst.op == spv::OpFunction) inEntry = Module::ResultId(inst) == entryFunction;
        if (inEntry && inst.op == spv::OpReturn) {
            for (const auto& [variable, cut] : trimmed) {
                if (!cut.rows.empty()) {
                    const uint32_t whole = globals.NewId();
                    rest.push_back({spv::OpLoad, {cut.pointee, whole, variable}});
                    for (const Row& row : cut.rows) {
                        const uint32_t value = globals.NewId();
                        rest.push_back(
                            {spv::OpCompositeExtract, {row.rowType, value, whole, row.index}});
                        StoreComponents(globals, rest, value, row.shortType, row.components,
                                        row.output);
                    }
                }
                if (!cut.output) continue;
                const uint32_t whole = globals.NewId();
                rest.push_back({spv::OpLoad, {cut.pointee, whole, variable}});
                StoreComponents(globals, rest, whole, cut.shortType, cut.components, cut.output);
            }
        }
        if (retyped[i]) {
            o[0] = retyped[i];
            if (inst.op == spv::OpVariable) {
                o[2] = spv::StorageClassPrivate;
                variables.push_back(std::move(inst));
                continue;
            }
        }
        rest.push_back(std::move(inst));
    }
    all = std::move(rest);
    for (Instruction& variable : variables) globals.Add(std::move(variable));
    for (Instruction& output : outputs) globals.Add(std::move(output));
    globals.Finish();
    spirv = module.Serialize();
    if (changed) *changed = trimmed.size();
    return true;
}

}  // namespace gw::spirv
