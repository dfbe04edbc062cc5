// Direct3D layout for storage buffers (tight) and cbuffers (16-byte registers), computed over
// the types of the module and written back as Offset / ArrayStride / MatrixStride.
#include "spirv/direct3d_layout.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace gw::spirv {
namespace {

// Replaces the buffer layout in a SPIR-V module with Direct3D's. Run finds the buffer variables
// and lays out each block once per packing; StructSize and Size call each other down the type tree
// and collect array strides, member offsets and matrix strides in tables. The module itself is
// changed only after that walk ends without an error, so a failed pass leaves it as it was.
// FixStrideQueries must come before WriteBack, because it recognises the old strides by the
// decorations that WriteBack overwrites.
constexpr uint32_t kRegisterBytes = 16;

// Works for any multiple above zero, not just powers of two: RoundUp(28, 16) is 43 / 16 * 16 = 32,
// and 32 stays 32.
uint32_t RoundUp(uint32_t value, uint32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Part of the key in done_, so a block reached through both kinds of buffer is laid out twice. If
// the two results differ, SetStride or SetMember reports the conflict.
enum class Packing { Tight, Register };

// Good for one run: the tables and the first error stay in the object. It keeps references to the
// module and the name set, so both must outlive it.
class LayoutPass {
  public:
    LayoutPass(Module* module, const std::set<std::string>& userPacked)
        : module_(*module), userPacked_(userPacked) {}

    bool Run(LayoutReport* report, std::string* error) {
        for (const Instruction& inst : module_.instructions) {
            if (inst.op != spv::OpVariable) continue;
            const auto storage = static_cast<spv::StorageClass>(inst.operands[2]);
            // An OpVariable's operands are pointer type, result id and storage class. Variables
            // that do not lead to a struct, such as textures and samplers, give 0 and are passed
            // over.
            const uint32_t block = BlockOf(inst.operands[0]);
            if (!block) continue;
            // SPIR-V has two spellings of a storage buffer: the StorageBuffer storage class, or
            // the older Uniform class with a BufferBlock struct. Both get tight packing; Uniform
            // with Block is a cbuffer.
            const bool bufferBlock = module_.HasDecoration(block, spv::DecorationBufferBlock);
            if (storage == spv::StorageClassStorageBuffer ||
                (storage == spv::StorageClassUniform && bufferBlock)) {
                // Several variables can share one block type, whose layout needs computing only
                // once.
                if (!done_.insert({block, Packing::Tight}).second) continue;
                StructSize(block, Packing::Tight);
                // Reads the stride that StructSize has just recorded, so the two calls cannot be
                // swapped. It is 0 when the block is not a lone runtime array.
                report->structuredStrides[block] = ElementStride(block);
            } else if (storage == spv::StorageClassUniform &&
                       module_.HasDecoration(block, spv::DecorationBlock)) {
                if (!done_.insert({block, Packing::Register}).second) continue;
                // The caller knows packoffset buffers by name, the layout code by id. The id must
                // be stored before StructSize runs, since that is where the choice is made.
                if (userPacked_.count(module_.Name(block))) userPackedBlocks_.insert(block);
                // StructSize ends at the last member's final byte; a cbuffer is counted in whole
                // registers, so 20 bytes become 32.
                report->constantBufferSizes[block] =
                    RoundUp(StructSize(block, Packing::Register), kRegisterBytes);
            }
        }
        // Tested once after the loop, as failures inside the walk only record a message and return
        // a size of 0.
        if (!error_.empty()) {
            *error = error_;
            return false;
        }
        FixStrideQueries();
        WriteBack();
        return true;
    }

  private:
    // The Block/BufferBlock struct behind a variable's pointer type (through descriptor arrays).
    uint32_t BlockOf(uint32_t pointerType) const {
        const Instruction* ptr = module_.Definition(pointerType);
        if (!ptr || ptr->op != spv::OpTypePointer) return 0;
        uint32_t type = ptr->operands[2];
        for (;;) {
            const Instruction* def = module_.Definition(type);
            if (!def) return 0;
            // Operand 1 of both array forms is the element type, so arrays of arrays unwrap one
            // level per turn.
            if (def->op == spv::OpTypeArray || def->op == spv::OpTypeRuntimeArray) {
                type = def->operands[1];
                continue;
            }
            return def->op == spv::OpTypeStruct ? type : 0;
        }
    }

    // Structured buffers are { T data[]; }: the stride of that runtime array.
    uint32_t ElementStride(uint32_t block) const {
        const Instruction* def = module_.Definition(block);
        // Operand 0 is the struct's own id, so two operands mean exactly one member.
        if (def->operands.size() != 2) return 0;
        const Instruction* member = module_.Definition(def->operands[1]);
        if (!member || member->op != spv::OpTypeRuntimeArray) return 0;
        auto it = arrayStrides_.find(def->operands[1]);
        return it == arrayStrides_.end() ? 0 : it->second;
    }

    // Follows operand 1 downwards: a matrix leads to its column vector, that to its component,
    // whose width in bits is divided by 8. float3 gives 4 and a vector of doubles 8. A bool takes
    // the default of 4, the same size that Size gives it.
    uint32_t ScalarBytes(uint32_t type) const {
        const Instruction* def = module_.Definition(type);
        if (!def) return 4;
        switch (def->op) {
            case spv::OpTypeInt:
            case spv::OpTypeFloat:
                return def->operands[1] / 8;
            case spv::OpTypeVector:
            case spv::OpTypeMatrix:
            case spv::OpTypeArray:
            case spv::OpTypeRuntimeArray:
                return ScalarBytes(def->operands[1]);
            default:
                return 4;
        }
    }

    // Largest scalar in a type: its alignment under tight packing.
    uint32_t TightAlignment(uint32_t type) const {
        const Instruction* def = module_.Definition(type);
        if (def && def->op == spv::OpTypeStruct) {
            // Starting from 1 keeps RoundUp from dividing by zero for a struct without members.
            // The loop starts at 1 to skip the result id. { float; double } gives 8.
            uint32_t align = 1;
            for (size_t m = 1; m < def->operands.size(); ++m)
                align = std::max(align, TightAlignment(def->operands[m]));
            return align;
        }
        return ScalarBytes(type);
    }

    // Such members move to a register boundary even where they would fit: a struct of one float
    // that follows a float goes to offset 16, where a second plain float would go to 4.
    bool StartsRegister(uint32_t type) const {
        const Instruction* def = module_.Definition(type);
        return def && (def->op == spv::OpTypeStruct || def->op == spv::OpTypeArray ||
                       def->op == spv::OpTypeRuntimeArray || def->op == spv::OpTypeMatrix);
    }

    // Size in bytes of a type under the packing; records the strides on the way. rowMajor
    // applies to matrices (and arrays of them) and comes from the struct member.
    uint32_t Size(uint32_t type, Packing packing, bool rowMajor, uint32_t* matrixStride) {
        const Instruction* def = module_.Definition(type);
        if (!def) {
            Fail("unknown type id " + std::to_string(type));
            return 0;
        }
        switch (def->op) {
            // OpTypeBool has no width operand to read, so the size is fixed here.
            case spv::OpTypeBool:
                return 4;
            case spv::OpTypeInt:
            case spv::OpTypeFloat:
                return def->operands[1] / 8;
            case spv::OpTypeVector:
                return def->operands[2] * ScalarBytes(def->operands[1]);
            case spv::OpTypeMatrix: {
                // operands: result, column type, column count. Row-major memory holds one
                // vector per row, column-major one per column.
                const Instruction* column = module_.Definition(def->operands[1]);
                const uint32_t rows = column->operands[2];
                const uint32_t columns = def->operands[2];
                const uint32_t scalar = ScalarBytes(def->operands[1]);
                const uint32_t vectors = rowMajor ? rows : columns;
                const uint32_t length = rowMajor ? columns : rows;
                // Example with 3 rows and 4 columns of float. Decorated RowMajor: 3 vectors of 4,
                // stride 16 in either packing, 48 bytes. Otherwise: 4 vectors of 3, with stride 12
                // and 48 bytes when tight, or stride 16 and 3 * 16 + 12 = 60 bytes in registers.
                const uint32_t stride =
                    packing == Packing::Tight ? length * scalar : kRegisterBytes;
                // Handed back to the caller because SPIR-V puts MatrixStride on the struct member,
                // not on the matrix type. Arrays pass the pointer on, so a member that is an array
                // of matrices gets it as well.
                if (matrixStride) *matrixStride = stride;
                return (vectors - 1) * stride + length * scalar;
            }
            case spv::OpTypeArray:
            case spv::OpTypeRuntimeArray: {
                const uint32_t element = Size(def->operands[1], packing, rowMajor, matrixStride);
                // A struct's size has no padding at its end, so the stride has to add it: a tight
                // { double; float } is 12 bytes with alignment 8, giving a stride of 16. In
                // registers even a lone float takes a stride of 16.
                const uint32_t stride = packing == Packing::Tight
                                            ? RoundUp(element, TightAlignment(def->operands[1]))
                                            : RoundUp(element, kRegisterBytes);
                SetStride(type, stride);
                // The length is unknown until run time, so the array counts as one element in the
                // enclosing size.
                if (def->op == spv::OpTypeRuntimeArray) return stride;
                const auto length = module_.ConstantValue(def->operands[2]);
                // A zero length has to stop here, as the subtraction below would wrap around.
                if (!length || *length == 0) {
                    Fail("array length of type " + std::to_string(type) + " is not a constant");
                    return 0;
                }
                // The last element brings no padding. A cbuffer's float[3] is 2 * 16 + 4 = 36
                // bytes, and a float after it may sit at offset 36.
                return (*length - 1) * stride + element;
            }
            case spv::OpTypeStruct:
                // A nested struct records the matrix strides of its own members, so nothing is
                // passed back for the outer member.
                return StructSize(type, packing);
            default:
                Fail("type id " + std::to_string(type) + " cannot be placed in a buffer");
                return 0;
        }
    }

    // Places the members in order and returns the end of the last one, unpadded; array strides and
    // Run do the rounding. The id must name a struct, because the definition is used without a
    // test.
    uint32_t StructSize(uint32_t structId, Packing packing) {
        const Instruction* def = module_.Definition(structId);
        if (packing == Packing::Register && userPackedBlocks_.count(structId))
            return UserPackedSize(structId);
        uint32_t offset = 0;
        uint32_t reservedEnd = 0;  // see below
        // Member m is operand m + 1, after the struct's own id. The numbering from 0 is the one
        // that member decorations use.
        for (uint32_t m = 0; m + 1 < def->operands.size(); ++m) {
            const uint32_t member = def->operands[m + 1];
            const bool rowMajor =
                module_.MemberDecoration(structId, m, spv::DecorationRowMajor).has_value();
            uint32_t matrixStride = 0;
            // The size has to be known before the offset, since the register rule asks whether the
            // member still fits.
            const uint32_t size = Size(member, packing, rowMajor, &matrixStride);
            if (packing == Packing::Tight) {
                // A double after a float moves from offset 4 to 8, while a float3 after a float
                // stays at 4.
                offset = RoundUp(offset, TightAlignment(member));
            } else if (StartsRegister(member) || offset % kRegisterBytes + size > kRegisterBytes) {
                // Direct3D: a vector never straddles a register; arrays, matrices and structs
                // start a new one, but what follows them may use the last one's tail.
                offset = RoundUp(offset, kRegisterBytes);
            }
            // Example: a 3 x 3 float matrix without RowMajor, placed at 0, ends at 44 and reserves
            // up to 48. A float next would land on 44 and is refused; a float2 moves to 48 and is
            // accepted.
            if (offset < reservedEnd) {
                SetUserError(
                    "cbuffer member '" + MemberName(structId, m) +
                    "' would share the last register of the row_major matrix before it, which this "
                    "compiler "
                    "cannot express; move the member or pad the matrix to whole registers");
            }
            SetMember(offsets_, {structId, m}, offset, "Offset");
            // Zero means that the member holds no matrix, directly or through arrays, so there is
            // no stride to write.
            if (matrixStride)
                SetMember(matrixStrides_, {structId, m}, matrixStride, "MatrixStride");
            offset += size;
            // SPIR-V counts a column-major matrix (an HLSL row_major one: glslang stores HLSL
            // matrices transposed) as whole registers, so nothing may sit in its last one.
            reservedEnd = packing == Packing::Register && matrixStride && !rowMajor
                              ? RoundUp(offset, kRegisterBytes)
                              : 0;
        }
        return offset;
    }

    // A cbuffer whose members say where they go (packoffset): glslang has put each at its
    // register and component already, so only the strides inside the members are laid out.
    uint32_t UserPackedSize(uint32_t structId) {
        const Instruction* def = module_.Definition(structId);
        uint32_t end = 0;
        for (uint32_t m = 0; m + 1 < def->operands.size(); ++m) {
            const bool rowMajor =
                module_.MemberDecoration(structId, m, spv::DecorationRowMajor).has_value();
            uint32_t matrixStride = 0;
            // Called for its side effects too: it records array strides and lays out nested
            // structs, whose members are not placed by packoffset.
            const uint32_t size =
                Size(def->operands[m + 1], Packing::Register, rowMajor, &matrixStride);
            // The offset is only read and never entered in offsets_, so WriteBack leaves the
            // existing decoration alone.
            const uint32_t offset =
                module_.MemberDecoration(structId, m, spv::DecorationOffset).value_or(0);
            if (matrixStride)
                SetMember(matrixStrides_, {structId, m}, matrixStride, "MatrixStride");
            // Members may be declared in any register order, so the end is a maximum, not a
            // running sum: a float4 at 32 followed by a float at 0 gives 48.
            end = std::max(end, offset + size);
        }
        return end;
    }

    // An array type has a single ArrayStride for the whole module. If a float array type were
    // shared by a structured buffer (stride 4) and a cbuffer (stride 16), no one value would serve
    // both, so the pass fails instead of letting the last one win.
    void SetStride(uint32_t type, uint32_t stride) {
        auto [it, inserted] = arrayStrides_.insert({type, stride});
        if (!inserted && it->second != stride) {
            Fail("array type " + std::to_string(type) + " needs strides " +
                 std::to_string(it->second) + " and " + std::to_string(stride));
        }
    }

    // The same rule for struct members. A struct { float3; float2 } used in both packings needs
    // offset 12 when tight and 16 in registers for its second member, which is reported as a
    // conflict.
    void SetMember(std::map<std::pair<uint32_t, uint32_t>, uint32_t>& table,
                   std::pair<uint32_t, uint32_t> key, uint32_t value, const char* what) {
        auto [it, inserted] = table.insert({key, value});
        if (!inserted && it->second != value) {
            Fail(std::string("struct ") + module_.Name(key.first) + " member " +
                 std::to_string(key.second) + " needs " + what + " " + std::to_string(it->second) +
                 " and " + std::to_string(value));
        }
    }

    void Fail(const std::string& text) { SetUserError("internal layout error: " + text); }
    void SetUserError(const std::string& text) {
        // Keeps the first message only: after a failure sizes are returned as 0, and later errors
        // may just follow from that.
        if (error_.empty()) error_ = text;
    }

    // Searches the whole instruction list, which is acceptable because only an error message needs
    // it. Without a debug name the result is the index, such as "#2".
    std::string MemberName(uint32_t structId, uint32_t member) const {
        for (const Instruction& inst : module_.instructions) {
            if (inst.op == spv::OpMemberName && inst.operands[0] == structId &&
                inst.operands[1] == member) {
                return LiteralString(inst.operands, 2);
            }
        }
        return "#" + std::to_string(member);
    }

    // GetDimensions(count, stride) on a structured buffer: glslang stores its own stride as a
    // constant right after the OpArrayLength that gives the count. Point that store at the
    // Direct3D stride instead (the module's ArrayStride still holds glslang's value here).
    void FixStrideQueries() {
        std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>>
            strideOfVariable;  // var -> (glslang, Direct3D)
        for (const Instruction& inst : module_.instructions) {
            if (inst.op != spv::OpVariable) continue;
            const uint32_t block = BlockOf(inst.operands[0]);
            if (!block || !done_.count({block, Packing::Tight})) continue;
            const Instruction* def = module_.Definition(block);
            if (def->operands.size() != 2) continue;
            const auto glslangStride =
                module_.Decoration(def->operands[1], spv::DecorationArrayStride);
            const auto d3dStride = arrayStrides_.find(def->operands[1]);
            // Equal strides need no change, so such variables are left out. For float3 elements
            // with a module stride of 16 the entry is {16, 12}.
            if (glslangStride && d3dStride != arrayStrides_.end() &&
                *glslangStride != d3dStride->second) {
                strideOfVariable[inst.operands[1]] = {*glslangStride, d3dStride->second};
            }
        }
        if (strideOfVariable.empty()) return;
        // Positions are collected before anything is edited, because adding a constant shifts the
        // list that the loop below is walking.
        std::vector<std::pair<size_t, uint32_t>>
            stores;  // index of the stride store, Direct3D stride
        const auto& list = module_.instructions;
        for (size_t i = 0; i + 2 < list.size(); ++i) {
            if (list[i].op != spv::OpArrayLength) continue;
            auto it = strideOfVariable.find(list[i].operands[2]);
            // Only the exact sequence counts: the length, a store of that very result, then a
            // store of a constant equal to the old stride. Other uses of OpArrayLength are left
            // unchanged.
            const Instruction& countStore = list[i + 1];
            const Instruction& strideStore = list[i + 2];
            if (it != strideOfVariable.end() && countStore.op == spv::OpStore &&
                countStore.operands[1] == list[i].operands[1] && strideStore.op == spv::OpStore &&
                module_.ConstantValue(strideStore.operands[1]) == it->second.first) {
                stores.emplace_back(i + 2, it->second.second);
            }
        }
        // New constants go before the first function, so every store found moves down by one.
        size_t inserted = 0;
        for (auto [index, stride] : stores) {
            // The new constant takes the type of the one it replaces, so the store's value keeps
            // the type its pointer expects.
            const uint32_t type =
                module_.Definition(module_.instructions[index + inserted].operands[1])->operands[0];
            bool added = false;
            const uint32_t id = Constant(type, stride, &added);
            // Grows only when a constant was really added. With stores at 200 and 300, adding one
            // for the first moves them to 201 and 301; if the second finds the same constant, the
            // shift remains 1.
            inserted += added;
            module_.instructions[index + inserted].operands[1] = id;
        }
    }

    // An OpConstant of this type and value: an existing one, or a new one before the first
    // function.
    uint32_t Constant(uint32_t type, uint32_t value, bool* added) {
        *added = false;
        size_t firstFunction = module_.instructions.size();
        for (size_t i = 0; i < module_.instructions.size(); ++i) {
            const Instruction& inst = module_.instructions[i];
            // Three operands mean a value of one word, so wider constants are never matched by
            // their low half.
            if (inst.op == spv::OpConstant && inst.operands.size() == 3 &&
                inst.operands[0] == type && inst.operands[2] == value) {
                return inst.operands[1];
            }
            // Constants are declared before all functions, so the search can end here, and this is
            // also the last place where a new one may go.
            if (inst.op == spv::OpFunction) {
                firstFunction = i;
                break;
            }
        }
        *added = true;
        // Every id in a module is below the bound, so the old bound is a free id and raising it by
        // one keeps that true.
        const uint32_t id = module_.header[3]++;  // the id bound
        module_.instructions.insert(
            module_.instructions.begin() + static_cast<std::ptrdiff_t>(firstFunction),
            Instruction{spv::OpConstant, {type, id, value}});
        // The insertion has moved the instructions behind it, and the next store is again looked
        // up through Definition.
        module_.Reindex();
        return id;
    }

    // Replaces existing decorations and adds the missing ones after the last annotation.
    void WriteBack() {
        // Working copies: an entry is erased once an existing decoration has taken its value, so
        // what is left at the end has no decoration yet.
        auto strides = arrayStrides_;
        auto offsets = offsets_;
        auto matrixStrides = matrixStrides_;
        size_t lastAnnotation = 0;
        for (size_t i = 0; i < module_.instructions.size(); ++i) {
            Instruction& inst = module_.instructions[i];
            if (inst.op == spv::OpDecorate || inst.op == spv::OpMemberDecorate ||
                inst.op == spv::OpDecorateString || inst.op == spv::OpMemberDecorateString ||
                inst.op == spv::OpDecorateId || inst.op == spv::OpDecorationGroup ||
                inst.op == spv::OpGroupDecorate) {
                lastAnnotation = i;
            }
            if (inst.op == spv::OpDecorate && inst.operands.size() == 3 &&
                inst.operands[1] == spv::DecorationArrayStride) {
                if (auto it = strides.find(inst.operands[0]); it != strides.end()) {
                    inst.operands[2] = it->second;
                    strides.erase(it);
                }
            } else if (inst.op == spv::OpMemberDecorate && inst.operands.size() == 4) {
                // Member decorations other than Offset and MatrixStride, and those without a
                // value, are not touched.
                auto* table = inst.operands[2] == spv::DecorationOffset         ? &offsets
                              : inst.operands[2] == spv::DecorationMatrixStride ? &matrixStrides
                                                                                : nullptr;
                if (!table) continue;
                if (auto it = table->find({inst.operands[0], inst.operands[1]});
                    it != table->end()) {
                    inst.operands[3] = it->second;
                    table->erase(it);
                }
            }
        }
        std::vector<Instruction> added;
        // Only entries without a decoration of their own remain, so nothing is decorated twice
        // with the same kind.
        for (auto [id, stride] : strides)
            added.push_back({spv::OpDecorate, {id, spv::DecorationArrayStride, stride}});
        for (auto [key, value] : offsets)
            added.push_back(
                {spv::OpMemberDecorate, {key.first, key.second, spv::DecorationOffset, value}});
        for (auto [key, value] : matrixStrides) {
            added.push_back({spv::OpMemberDecorate,
                             {key.first, key.second, spv::DecorationMatrixStride, value}});
        }
        if (!added.empty()) {
            // SPIR-V keeps annotations together ahead of the type declarations, so the new ones
            // join the end of that section and are not appended to the module.
            module_.instructions.insert(
                module_.instructions.begin() + static_cast<std::ptrdiff_t>(lastAnnotation + 1),
                added.begin(), added.end());
            module_.Reindex();
        }
    }

    Module& module_;
    const std::set<std::string>& userPacked_;  // names of the cbuffers placed by packoffset
    // Ids of the blocks whose names are in userPacked_; filled by Run and read by StructSize.
    std::set<uint32_t> userPackedBlocks_;
    std::set<std::pair<uint32_t, Packing>> done_;  // blocks already laid out
    // Keyed by array type id, while the two maps below are keyed by struct id and member index,
    // matching where SPIR-V attaches each decoration.
    std::unordered_map<uint32_t, uint32_t> arrayStrides_;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> offsets_;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> matrixStrides_;
    // Empty as long as nothing has failed; Run decides by this whether the module may be changed.
    std::string error_;
};

}  // namespace

// Each call uses a fresh pass, so no layout carries over between modules. On false, *error holds
// the first message and the module is unchanged, but *report may already have entries from blocks
// visited during the walk.
bool ApplyDirect3DLayout(Module* module, LayoutReport* report, std::string* error,
                         const std::set<std::string>& userPackedBuffers) {
    return LayoutPass(module, userPackedBuffers).Run(report, error);
}

}  // namespace gw::spirv
