// The reflection of a compiled shader, read from its module. The compiler's layout pass has
// already given every constant-buffer member its Direct3D offset, so offsets are read from the
// Offset decorations; sizes follow Direct3D's packing (a member covers bytes up to the end of
// its last component, an array's elements start on 16-byte registers).
//
// glslang keeps an HLSL matrix transposed: floatRxC is a SPIR-V matrix of R columns of
// C-vectors, and its RowMajor decoration means the HLSL matrix is column_major.
#include "d3dx/reflection_model.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "d3dx/integer_matrices.h"
#include "spirv/module.h"

namespace gw::d3dx {
namespace {

// Rounds up to the next multiple of 16 and leaves exact multiples alone: 12 becomes 16, 16 stays
// 16, 20 becomes 32. ReadKind uses it for the distance between array elements.
uint32_t RoundUp16(uint32_t bytes) { return (bytes + 15) & ~15u; }

// The defaults double as the answer for a type that is no scalar: ScalarOf returns them unchanged,
// so such a type is reported as a 4-byte void.
struct ScalarInfo {
    D3D_SHADER_VARIABLE_TYPE type = D3D_SVT_VOID;
    uint32_t bytes = 4;
    const char* name = "void";
};

// Operand 0 of a SPIR-V type instruction is its own result id, so a float's width is operand 1,
// and an int has its width at 1 and its signedness at 2. A bool has no size in SPIR-V; it takes 4
// bytes here, as in an HLSL constant buffer.
ScalarInfo ScalarOf(const spirv::Instruction& scalar) {
    if (scalar.op == spv::OpTypeFloat) {
        if (!scalar.operands.empty() && scalar.operands.size() > 1 && scalar.operands[1] == 64)
            return {D3D_SVT_DOUBLE, 8, "double"};
        return {D3D_SVT_FLOAT, 4, "float"};
    }
    if (scalar.op == spv::OpTypeInt) {
        const bool isSigned = scalar.operands.size() > 2 && scalar.operands[2] != 0;
        return isSigned ? ScalarInfo{D3D_SVT_INT, 4, "int"} : ScalarInfo{D3D_SVT_UINT, 4, "uint"};
    }
    if (scalar.op == spv::OpTypeBool) return {D3D_SVT_BOOL, 4, "bool"};
    return {};
}

// Turns a SPIR-V type id into a ReflectedType by recursion: Read calls ReadKind, which calls Read
// again for array elements and struct members. Matrix layout and offsets are decorations of the
// struct member and not of its type, so the struct case looks them up and hands the layout down.
class TypeReader {
  public:
    explicit TypeReader(const spirv::Module& module) : module_(module) {
        // Integer matrices held as float matrices of the same memory (integer_matrices.h).
        const std::string mark = kIntegerMatrixMark;
        for (const spirv::Instruction& inst : module_.instructions) {
            if (inst.op != spv::OpModuleProcessed) continue;
            const std::string text = spirv::LiteralString(inst.operands, 0);
            if (text.compare(0, mark.size(), mark) != 0) continue;
            // The entry is read from its right end: the last word is the element type, the one
            // before it the member index, and what lies between the mark and that index is the
            // struct's name. With "Lights 2 uint" after the mark, the key is {"Lights", 2} and the
            // value "uint". A name that itself holds spaces still comes out whole.
            const size_t space = text.rfind(' '), before = text.rfind(' ', space - 1);
            // An entry with too few words is passed over; without this test the substr below would
            // start or end at a position that does not exist.
            if (space == std::string::npos || before == std::string::npos || before < mark.size())
                continue;
            heldMatrices_[{text.substr(mark.size(), before - mark.size()),
                           uint32_t(std::atoi(text.c_str() + before + 1))}] =
                text.substr(space + 1);
        }
    }

    // The type of a struct member (or of a whole block); columnMajorInSpirv is the member's
    // ColMajor decoration, which makes an HLSL matrix row_major.
    bool Read(uint32_t typeId, bool spirvColMajor, ReflectedType* out, int depth = 0) {
        // An element size equal to the whole size is set while the type is not yet an array. For
        // an array, the inner Read sets it first and the outer one sees elements != 0 and leaves
        // it, so it keeps the size of one innermost element.
        if (!ReadKind(typeId, spirvColMajor, out, depth)) return false;
        if (out->elements == 0) out->elementSize = out->size;
        return true;
    }

  private:
    // Fills *out for one type, and returns false with error set when the type cannot be described.
    // On failure *out may be partly filled, so callers have to drop it.
    bool ReadKind(uint32_t typeId, bool spirvColMajor, ReflectedType* out, int depth) {
        const spirv::Instruction* type = module_.Definition(typeId);
        // The depth grows by one for each array or struct level, so the limit ends the recursion
        // on a module whose types refer to themselves.
        if (!type || depth > 32) return Fail("a constant-buffer type the reflection cannot read");
        switch (type->op) {
            case spv::OpTypeFloat:
            case spv::OpTypeInt:
            case spv::OpTypeBool: {
                const ScalarInfo scalar = ScalarOf(*type);
                out->variableClass = D3D_SVC_SCALAR;
                out->type = scalar.type;
                out->rows = out->columns = 1;
                out->size = scalar.bytes;
                out->name = scalar.name;
                return true;
            }
            case spv::OpTypeVector: {
                // Operand 1 is the component type's id, looked up as an instruction; operand 2 is
                // the component count as a plain number.
                const spirv::Instruction* component = Operand(*type, 1);
                if (!component || type->operands.size() < 3) return Fail("a bad vector type");
                const ScalarInfo scalar = ScalarOf(*component);
                const uint32_t count = type->operands[2];
                out->variableClass = D3D_SVC_VECTOR;
                out->type = scalar.type;
                out->rows = 1;
                out->columns = count;
                out->size = scalar.bytes * count;
                out->name = std::string(scalar.name) + std::to_string(count);
                return true;
            }
            case spv::OpTypeMatrix: {
                const spirv::Instruction* column = Operand(*type, 1);
                if (!column || column->op != spv::OpTypeVector || column->operands.size() < 3 ||
                    type->operands.size() < 3)
                    return Fail("a bad matrix type");
                const spirv::Instruction* component = Operand(*column, 1);
                if (!component) return Fail("a bad matrix type");
                const ScalarInfo scalar = ScalarOf(*component);
                const uint32_t rows = type->operands[2];      // HLSL rows: SPIR-V columns
                const uint32_t columns = column->operands[2];  // HLSL columns: vector size
                // A matrix with neither layout decoration is treated as column_major, since just
                // ColMajor is looked up. The flag has meaning for matrices alone; scalars and
                // vectors ignore it.
                const bool rowMajor = spirvColMajor;
                // The last register counts only up to its last component. A float3x4 that is
                // column_major fills four registers of three floats, 3 * 16 + 12 = 60 bytes; as
                // row_major it fills three registers of four floats, 2 * 16 + 16 = 48 bytes.
                out->variableClass = rowMajor ? D3D_SVC_MATRIX_ROWS : D3D_SVC_MATRIX_COLUMNS;
                out->type = scalar.type;
                out->rows = rows;
                out->columns = columns;
                // Each register holds one row (row_major) or one column (column_major).
                out->size = rowMajor ? (rows - 1) * 16 + columns * scalar.bytes
                                     : (columns - 1) * 16 + rows * scalar.bytes;
                out->name = std::string(scalar.name) + std::to_string(rows) + "x" +
                            std::to_string(columns);
                return true;
            }
            case spv::OpTypeArray: {
                if (type->operands.size() < 3) return Fail("a bad array type");
                // An array's length is the id of a constant and not a literal, unlike a vector's
                // count, so it has to be resolved through the module. Zero is refused because the
                // size below subtracts one from the element count.
                const std::optional<uint32_t> length = module_.ConstantValue(type->operands[2]);
                if (!length || *length == 0) return Fail("an array without a constant length");
                // The element is read into the same *out, so the array keeps the element's class,
                // name, rows and columns, and only elements and size change afterwards. The layout
                // flag is passed on because the decoration of a matrix array sits on the struct
                // member that holds it.
                if (!Read(type->operands[1], spirvColMajor, out, depth + 1)) return false;
                // Nested arrays are reported as one array of all their elements.
                const uint32_t inner = out->elements == 0 ? 1 : out->elements;
                // For float2 a[3][2] the inner array leaves elements = 2 and elementSize = 8; here
                // elements becomes 6 and size 5 * 16 + 8 = 88. The last element is not padded, so
                // a following member may start in the rest of its register.
                out->elements = inner * *length;
                out->size = (out->elements - 1) * RoundUp16(out->elementSize) + out->elementSize;
                return true;
            }
            case spv::OpTypeStruct: {
                out->variableClass = D3D_SVC_STRUCT;
                out->type = D3D_SVT_VOID;
                out->rows = 1;
                // For a struct, columns is a running total of the scalar components in its
                // members, built up in the loop below.
                out->columns = 0;
                out->name = module_.Name(typeId);
                out->members.clear();
                out->memberNames.clear();
                // Operand 0 is the struct's own id, so the member types start at operand 1 and
                // member m is operand 1 + m.
                const size_t count = type->operands.size() - 1;
                for (uint32_t m = 0; m < count; ++m) {
                    ReflectedType member;
                    const bool colMajor =
                        module_.MemberDecoration(typeId, m, spv::DecorationColMajor).has_value();
                    if (!Read(type->operands[1 + m], colMajor, &member, depth + 1)) return false;
                    // The lookup uses the struct's name and the member index, the same pair the
                    // constructor stored. The test for "float" guards the substr(5) below, which
                    // swaps the prefix: "float2x2" held for "uint" becomes "uint2x2". An array
                    // carries its element's name, so arrays of such matrices are renamed too.
                    // Sizes need no change, as both element types take 4 bytes.
                    if (auto held = heldMatrices_.find({module_.Name(typeId), m});
                        held != heldMatrices_.end() && member.name.compare(0, 5, "float") == 0) {
                        member.type = held->second == "int"    ? D3D_SVT_INT
                                      : held->second == "uint" ? D3D_SVT_UINT
                                                               : D3D_SVT_BOOL;
                        member.name = held->second + member.name.substr(5);
                    }
                    // Read does not set the offset, because it belongs to the member's place in
                    // this struct and not to its type. It is relative to the start of the struct
                    // that holds the member.
                    member.offset =
                        module_.MemberDecoration(typeId, m, spv::DecorationOffset).value_or(0);
                    // A struct of a float3 and a float4x4 ends with columns = 3 + 16 = 19. This
                    // must come before the push_back below, which moves member away.
                    out->columns += Components(member);
                    out->memberNames.push_back(MemberName(typeId, m));
                    out->members.push_back(std::move(member));
                }
                // The size ends with the last declared member and is not rounded up: a float3 at
                // offset 16 gives 28. Where the struct is an array's element, the array case does
                // the rounding between elements.
                out->size = out->members.empty()
                                ? 0
                                : out->members.back().offset + out->members.back().size;
                return true;
            }
            default:
                return Fail("a constant-buffer member of a kind the reflection cannot read");
        }
    }

  public:
    // Searches the module's instructions for the OpMemberName of this struct and index; the name's
    // characters start at operand 2. A module without debug names gives an empty string.
    std::string MemberName(uint32_t structId, uint32_t member) const {
        for (const spirv::Instruction& inst : module_.instructions) {
            if (inst.op == spv::OpMemberName && inst.operands.size() >= 3 &&
                inst.operands[0] == structId && inst.operands[1] == member)
                return spirv::LiteralString(inst.operands, 2);
        }
        return {};
    }

    // Why the last Read failed. The recursive callers return false without calling Fail again, so
    // the innermost reason survives up to ReadConstantBuffer, which puts the buffer's name before
    // it.
    std::string error;

  private:
    // Struct name and member index, to the element type the matrix had in the source. Filled by
    // the constructor and not changed afterwards.
    std::map<std::pair<std::string, uint32_t>, std::string> heldMatrices_;

    // The definition of the id held in an operand, or null when the instruction is too short to
    // have that operand. Callers test the result before they use it.
    const spirv::Instruction* Operand(const spirv::Instruction& inst, size_t index) const {
        return index < inst.operands.size() ? module_.Definition(inst.operands[index]) : nullptr;
    }
    bool Fail(const char* why) {
        error = why;
        return false;
    }
    // Scalar components in a member, arrays included: a float4x4[2] gives 4 * 4 * 2 = 32. A
    // struct's columns already holds its total, so its rows are left out of the product.
    static uint32_t Components(const ReflectedType& type) {
        const uint32_t count = type.elements == 0 ? 1 : type.elements;
        if (type.variableClass == D3D_SVC_STRUCT) return type.columns * count;
        return type.rows * type.columns * count;
    }

    // Held by reference: the module has to outlive the reader.
    const spirv::Module& module_;
};

// Members of each block variable that the shader reads: access chains that start at the
// variable name their member by a constant; a load of the whole block reads every member.
std::unordered_map<uint32_t, std::unordered_set<uint32_t>> UsedMembers(
    const spirv::Module& module, std::unordered_set<uint32_t>* wholeBlocks) {
    // Keyed by the id each access chain starts from. That id may also be a local variable or
    // another pointer; such entries do no harm, because ReadConstantBuffer looks up block
    // variables alone.
    std::unordered_map<uint32_t, std::unordered_set<uint32_t>> used;
    for (const spirv::Instruction& inst : module.instructions) {
        // The operands are result type, result id, base pointer and then the indices, so operand 3
        // is the first index. For a block it selects the member; deeper indices into an array or a
        // nested struct still count as use of that outer member.
        if ((inst.op == spv::OpAccessChain || inst.op == spv::OpInBoundsAccessChain) &&
            inst.operands.size() >= 4) {
            if (const auto member = module.ConstantValue(inst.operands[3]))
                used[inst.operands[2]].insert(*member);
        } else if (inst.op == spv::OpLoad && inst.operands.size() >= 3) {
            // The pointer of every load goes in, including results of access chains. Only a load
            // straight from a block variable matches the later lookup by variable id.
            wholeBlocks->insert(inst.operands[2]);
        } else if (inst.op == spv::OpCopyMemory && inst.operands.size() >= 2) {
            // Operand 0 is the target and operand 1 the source; only the source is read.
            wholeBlocks->insert(inst.operands[1]);
        }
    }
    return used;
}

// The variable bound at a binding number, and the type its pointer points to.
bool VariableAt(const spirv::Module& module, uint32_t binding, uint32_t* variable,
                uint32_t* pointee) {
    // An OpVariable holds its pointer type, its id and its storage class in that order, and the
    // pointer type holds the pointee at operand 2. Both outputs are written together, just before
    // the true return, so after false they keep what the caller put there.
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op != spv::OpVariable || inst.operands.size() < 3) continue;
        const uint32_t id = inst.operands[1];
        if (module.Decoration(id, spv::DecorationBinding) != binding) continue;
        const spirv::Instruction* pointer = module.Definition(inst.operands[0]);
        if (!pointer || pointer->op != spv::OpTypePointer || pointer->operands.size() < 3)
            return false;
        *variable = id;
        *pointee = pointer->operands[2];
        return true;
    }
    return false;
}

// Looks through a combined image-sampler to the image inside, then maps the image's sampled type.
// Whatever cannot be followed to a known scalar is reported as float.
D3D_RESOURCE_RETURN_TYPE ReturnTypeOf(const spirv::Module& module, uint32_t imageType) {
    const spirv::Instruction* image = module.Definition(imageType);
    if (image && image->op == spv::OpTypeSampledImage && image->operands.size() >= 2)
        image = module.Definition(image->operands[1]);
    if (!image || image->op != spv::OpTypeImage || image->operands.size() < 2)
        return D3D_RETURN_TYPE_FLOAT;
    const spirv::Instruction* sampled = module.Definition(image->operands[1]);
    if (!sampled) return D3D_RETURN_TYPE_FLOAT;
    switch (ScalarOf(*sampled).type) {
        case D3D_SVT_INT: return D3D_RETURN_TYPE_SINT;
        case D3D_SVT_UINT: return D3D_RETURN_TYPE_UINT;
        case D3D_SVT_DOUBLE: return D3D_RETURN_TYPE_DOUBLE;
        default: return D3D_RETURN_TYPE_FLOAT;
    }
}

// In OpTypeImage, operand 2 is the dimension and operand 4 the arrayed flag. A 3D image or a
// buffer has no array form in Direct3D 11, so the flag is not consulted for those.
D3D_SRV_DIMENSION ImageDimensionOf(const spirv::Module& module, uint32_t imageType) {
    const spirv::Instruction* image = module.Definition(imageType);
    if (!image || image->op != spv::OpTypeImage || image->operands.size() < 5)
        return D3D_SRV_DIMENSION_UNKNOWN;
    const bool arrayed = image->operands[4] != 0;
    switch (static_cast<spv::Dim>(image->operands[2])) {
        case spv::Dim1D: return arrayed ? D3D_SRV_DIMENSION_TEXTURE1DARRAY : D3D_SRV_DIMENSION_TEXTURE1D;
        case spv::Dim2D: return arrayed ? D3D_SRV_DIMENSION_TEXTURE2DARRAY : D3D_SRV_DIMENSION_TEXTURE2D;
        case spv::Dim3D: return D3D_SRV_DIMENSION_TEXTURE3D;
        case spv::DimCube: return arrayed ? D3D_SRV_DIMENSION_TEXTURECUBEARRAY : D3D_SRV_DIMENSION_TEXTURECUBE;
        case spv::DimBuffer: return D3D_SRV_DIMENSION_BUFFER;
        default: return D3D_SRV_DIMENSION_UNKNOWN;
    }
}

// Fills the binding description from the binding table, and asks the module just for what the
// table does not hold, the return type and the dimension. A resource whose variable is not found
// in the module still gets an entry, with the fallbacks below.
bool ReadResource(const spirv::Module& module, const shader::ResourceBinding& binding,
                  ReflectedBinding* out) {
    out->name = binding.name;
    D3D11_SHADER_INPUT_BIND_DESC& desc = out->desc;
    desc.BindPoint = binding.slot;
    desc.BindCount = 1;
    uint32_t variable = 0;
    uint32_t pointee = 0;
    const bool found = VariableAt(module, binding.binding, &variable, &pointee);
    switch (binding.kind) {
        case shader::DescriptorKind::UniformBuffer:
            desc.Type = D3D_SIT_CBUFFER;
            break;
        case shader::DescriptorKind::Sampler:
            desc.Type = D3D_SIT_SAMPLER;
            break;
        case shader::DescriptorKind::SampledImage:
            desc.Type = D3D_SIT_TEXTURE;
            desc.ReturnType = found ? ReturnTypeOf(module, pointee) : D3D_RETURN_TYPE_FLOAT;
            desc.Dimension = found ? ImageDimensionOf(module, pointee) : D3D_SRV_DIMENSION_TEXTURE2D;
            desc.NumSamples = 0xFFFFFFFFu;
            desc.uFlags = D3D_SIF_TEXTURE_COMPONENTS;
            break;
        case shader::DescriptorKind::UniformTexelBuffer:
            desc.Type = D3D_SIT_TEXTURE;
            desc.ReturnType = found ? ReturnTypeOf(module, pointee) : D3D_RETURN_TYPE_FLOAT;
            desc.Dimension = D3D_SRV_DIMENSION_BUFFER;
            desc.NumSamples = 0xFFFFFFFFu;
            desc.uFlags = D3D_SIF_TEXTURE_COMPONENTS;
            break;
        case shader::DescriptorKind::StorageTexelBuffer:
        case shader::DescriptorKind::StorageImage:
            desc.Type = D3D_SIT_UAV_RWTYPED;
            desc.ReturnType = found ? ReturnTypeOf(module, pointee) : D3D_RETURN_TYPE_FLOAT;
            desc.Dimension = binding.kind == shader::DescriptorKind::StorageImage
                                 ? D3D_SRV_DIMENSION_TEXTURE2D
                                 : D3D_SRV_DIMENSION_BUFFER;
            desc.NumSamples = 0xFFFFFFFFu;
            desc.uFlags = D3D_SIF_TEXTURE_COMPONENTS;
            break;
        case shader::DescriptorKind::StorageBuffer: {
            // A byte-address buffer is the one storage buffer without an element size.
            const bool unordered = binding.registerClass == shader::RegisterClass::UnorderedAccess;
            if (binding.elementStride == 0)
                desc.Type = unordered ? D3D_SIT_UAV_RWBYTEADDRESS : D3D_SIT_BYTEADDRESS;
            else
                desc.Type = unordered ? D3D_SIT_UAV_RWSTRUCTURED : D3D_SIT_STRUCTURED;
            desc.ReturnType = D3D_RETURN_TYPE_MIXED;
            desc.Dimension = D3D_SRV_DIMENSION_BUFFER;
            // For structured buffers this field carries the element stride: a buffer of 16-byte
            // elements reports 16. A byte-address buffer reports 0.
            desc.NumSamples = binding.elementStride;
            break;
        }
    }
    return true;
}

// Lists the buffer's variables, one for each member of its block. The name and the size come from
// the binding table, so the size is the one the rest of the program binds with and not the end of
// the last member.
bool ReadConstantBuffer(const spirv::Module& module, const shader::ResourceBinding& binding,
                        const std::unordered_map<uint32_t, std::unordered_set<uint32_t>>& used,
                        const std::unordered_set<uint32_t>& wholeBlocks,
                        ReflectedConstantBuffer* out, std::string* error) {
    out->name = binding.name;
    out->size = binding.byteSize;
    uint32_t variable = 0;
    uint32_t block = 0;
    // A buffer with no variable in the module is not an error: it is reported with its name and
    // size and no variables.
    if (!VariableAt(module, binding.binding, &variable, &block)) return true;
    TypeReader reader(module);
    ReflectedType whole;
    // The flag is false because the block as a whole has no matrix layout; the struct case reads
    // each member's own decoration.
    if (!reader.Read(block, false, &whole)) {
        *error = "constant buffer '" + binding.name + "': " + reader.error;
        return false;
    }
    const auto usedHere = used.find(variable);
    const bool allUsed = wholeBlocks.count(variable) > 0;
    for (size_t m = 0; m < whole.members.size(); ++m) {
        ReflectedVariable v;
        v.name = whole.memberNames[m];
        v.type = whole.members[m];
        v.startOffset = v.type.offset;
        v.size = v.type.size;
        // The member's place in the buffer moves to startOffset, and its type then starts at 0.
        // Members of a nested struct keep their offsets, which are relative to that struct.
        v.type.offset = 0;
        // Members that the shader does not read are listed too, without the flag.
        if (allUsed || (usedHere != used.end() && usedHere->second.count(uint32_t(m))))
            v.flags |= D3D_SVF_USED;
        out->variables.push_back(std::move(v));
    }
    return true;
}

// The comparison is exact, so semantics have to arrive in upper case and without their index:
// "SV_TARGET" with the index held apart. Other names, such as TEXCOORD, are plain user semantics
// and give UNDEFINED.
D3D_NAME SystemValueOf(const std::string& semantic, shader::Stage stage, bool input) {
    if (semantic == "SV_POSITION") return D3D_NAME_POSITION;
    if (semantic == "SV_TARGET") return D3D_NAME_TARGET;
    if (semantic == "SV_DEPTH") return D3D_NAME_DEPTH;
    if (semantic == "SV_VERTEXID") return D3D_NAME_VERTEX_ID;
    if (semantic == "SV_INSTANCEID") return D3D_NAME_INSTANCE_ID;
    if (semantic == "SV_PRIMITIVEID") return D3D_NAME_PRIMITIVE_ID;
    if (semantic == "SV_ISFRONTFACE") return D3D_NAME_IS_FRONT_FACE;
    if (semantic == "SV_SAMPLEINDEX") return D3D_NAME_SAMPLE_INDEX;
    if (semantic == "SV_COVERAGE") return D3D_NAME_COVERAGE;
    if (semantic == "SV_CLIPDISTANCE") return D3D_NAME_CLIP_DISTANCE;
    if (semantic == "SV_CULLDISTANCE") return D3D_NAME_CULL_DISTANCE;
    (void)stage;
    (void)input;
    return D3D_NAME_UNDEFINED;
}

std::vector<ReflectedParameter> ReadSignature(const std::vector<shader::SignatureElement>& elements,
                                              shader::Stage stage, bool input) {
    // Elements take registers in list order, one each, since out.size() is the number already
    // added. Render targets are the exception: SV_TARGET with index 2 gets register 2 even when it
    // is the sole output.
    std::vector<ReflectedParameter> out;
    for (const shader::SignatureElement& element : elements) {
        ReflectedParameter p;
        p.semantic = element.semantic;
        D3D11_SIGNATURE_PARAMETER_DESC& d = p.desc;
        d.SemanticIndex = element.semanticIndex;
        const D3D_NAME systemValue = SystemValueOf(element.semantic, stage, input);
        // A pixel shader's outputs sit in the register of their render target.
        d.Register = systemValue == D3D_NAME_TARGET ? element.semanticIndex
                                                    : static_cast<UINT>(out.size());
        // The vertex ID and instance ID of a vertex shader's input are system values the
        // runtime fills in; SV_Position as an input of a pixel shader is one too.
        d.SystemValueType = systemValue;
        d.ComponentType = element.componentType == shader::ComponentType::Float
                              ? D3D_REGISTER_COMPONENT_FLOAT32
                          : element.componentType == shader::ComponentType::Int
                              ? D3D_REGISTER_COMPONENT_SINT32
                              : D3D_REGISTER_COMPONENT_UINT32;
        // One bit per component starting from x: three components give (1 << 3) - 1 = 7, which is
        // xyz.
        d.Mask = static_cast<BYTE>((1u << element.componentCount) - 1u);
        // Inputs: the components read; outputs: those never written, none here.
        d.ReadWriteMask = input ? d.Mask : 0;
        out.push_back(std::move(p));
    }
    return out;
}

// Packs the version as Direct3D does, with the shader type from bit 16, the major version from bit
// 4 and the minor in the lowest bits. A vertex shader (type 1) with "vs_4_1" gives 0x10041. The
// type comes from the stage and not from the profile's letters; a profile of another shape counts
// as 5.0.
uint32_t ShaderVersion(shader::Stage stage, const std::string& profile) {
    const uint32_t type = stage == shader::Stage::Vertex  ? D3D11_SHVER_VERTEX_SHADER
                          : stage == shader::Stage::Pixel ? D3D11_SHVER_PIXEL_SHADER
                                                          : D3D11_SHVER_COMPUTE_SHADER;
    uint32_t major = 5;
    uint32_t minor = 0;
    // "cs_5_0", "vs_4_0_level_9_1": the digits after the stage.
    if (profile.size() >= 6 && profile[2] == '_' && profile[4] == '_') {
        major = static_cast<uint32_t>(profile[3] - '0');
        minor = static_cast<uint32_t>(profile[5] - '0');
    }
    return type << 16 | major << 4 | minor;
}

// The level_9 tests have to come first: "vs_4_0_level_9_3" also has a '4' at index 3 and would
// otherwise be taken for feature level 10_0. Of the rest, "ps_4_1" gives 10_1, "ps_4_0" gives
// 10_0, and a profile that is not version 4 gives 11_0.
D3D_FEATURE_LEVEL FeatureLevelOf(const std::string& profile) {
    if (profile.find("level_9_3") != std::string::npos) return D3D_FEATURE_LEVEL_9_3;
    if (profile.find("level_9_") != std::string::npos) return D3D_FEATURE_LEVEL_9_1;
    if (profile.size() >= 6 && profile[3] == '4') {
        return profile[5] == '1' ? D3D_FEATURE_LEVEL_10_1 : D3D_FEATURE_LEVEL_10_0;
    }
    return D3D_FEATURE_LEVEL_11_0;
}

// Counts SPIR-V instructions by kind, so the numbers describe this module and not Direct3D
// bytecode. It adds to the counters in *out, which have to be zero beforehand; BuildReflection
// resets them.
void CountInstructions(const spirv::Module& module, ReflectedShader* out) {
    D3D11_SHADER_DESC& d = out->desc;
    bool inFunction = false;
    for (const spirv::Instruction& inst : module.instructions) {
        // SPIR-V places types, constants, decorations and global variables before the first
        // function, so the flag never has to be cleared: from the first OpFunction on, only
        // function code follows.
        if (inst.op == spv::OpFunction) inFunction = true;
        if (!inFunction) continue;
        switch (inst.op) {
            case spv::OpFunction:
            case spv::OpFunctionEnd:
            case spv::OpFunctionParameter:
            case spv::OpLabel:
            case spv::OpVariable:
            case spv::OpLine:
            case spv::OpNoLine:
                // Inside this switch, continue goes to the next instruction of the loop, so
                // declarations, labels and line marks are left out of the total as well as of the
                // counts by kind.
                continue;
            default:
                break;
        }
        ++d.InstructionCount;
        switch (inst.op) {
            case spv::OpImageSampleImplicitLod:
            case spv::OpImageSampleExplicitLod:
            case spv::OpImageSampleProjImplicitLod:
            case spv::OpImageSampleProjExplicitLod:
                ++d.TextureNormalInstructions;
                break;
            case spv::OpImageSampleDrefImplicitLod:
            case spv::OpImageSampleDrefExplicitLod:
                ++d.TextureCompInstructions;
                break;
            case spv::OpImageFetch:
            case spv::OpImageRead:
                ++d.TextureLoadInstructions;
                break;
            case spv::OpImageWrite:
                ++d.cTextureStoreInstructions;
                break;
            case spv::OpControlBarrier:
            case spv::OpMemoryBarrier:
                ++d.cBarrierInstructions;
                break;
            // Counts the branch itself and not its targets, so a switch with many cases adds one.
            // A plain OpBranch enters just the total.
            case spv::OpBranchConditional:
            case spv::OpSwitch:
                ++d.DynamicFlowControlCount;
                break;
            case spv::OpSelect:
                ++out->movcInstructions;
                break;
            case spv::OpConvertFToU:
            case spv::OpConvertFToS:
            case spv::OpConvertSToF:
            case spv::OpConvertUToF:
            case spv::OpBitcast:
                ++out->conversionInstructions;
                break;
            case spv::OpBitwiseAnd:
            case spv::OpBitwiseOr:
            case spv::OpBitwiseXor:
            case spv::OpNot:
            case spv::OpShiftLeftLogical:
            case spv::OpShiftRightLogical:
            case spv::OpShiftRightArithmetic:
                ++out->bitwiseInstructions;
                break;
            case spv::OpFAdd:
            case spv::OpFSub:
            case spv::OpFMul:
            case spv::OpFDiv:
            case spv::OpFMod:
            case spv::OpFNegate:
            case spv::OpDot:
            // Calls into an extended instruction set all count as float work, whichever function
            // they name.
            case spv::OpExtInst:
                ++d.FloatInstructionCount;
                break;
            // SPIR-V has one add, subtract and multiply for signed and unsigned integers, so
            // unsigned ones are counted here too. Only division and modulo have unsigned forms to
            // tell apart.
            case spv::OpIAdd:
            case spv::OpISub:
            case spv::OpIMul:
            case spv::OpSDiv:
            case spv::OpSMod:
            case spv::OpSNegate:
                ++d.IntInstructionCount;
                break;
            case spv::OpUDiv:
            case spv::OpUMod:
                ++d.UintInstructionCount;
                break;
            default:
                // The atomic opcodes from OpAtomicLoad to OpAtomicXor are numbered in one run, so
                // a range test covers them, plain atomic loads and stores included.
                if (inst.op >= spv::OpAtomicLoad && inst.op <= spv::OpAtomicXor)
                    ++d.cInterlockedInstructions;
                break;
        }
    }
}

}  // namespace

// Parses the module, then fills *out from it and from the tables in info. When parsing fails *out
// is left as it was; when a constant buffer cannot be read it is left partly filled, so callers
// should use it only after true.
bool BuildReflection(const shader::ShaderInfo& info, ReflectedShader* out, std::string* error) {
    spirv::Module module;
    if (!spirv::Module::Parse(info.spirv, &module, error)) return false;
    *out = ReflectedShader{};
    out->desc.Version = ShaderVersion(info.stage, info.profile);
    out->minFeatureLevel = FeatureLevelOf(info.profile);
    out->desc.Flags = info.compileFlags;

    std::unordered_set<uint32_t> wholeBlocks;
    const auto used = UsedMembers(module, &wholeBlocks);
    // Samplers, then shader resources, then unordered-access views, then constant buffers,
    // each by register: the order the platform's compiler lists them in.
    std::vector<const shader::ResourceBinding*> ordered;
    // Pointers into info.bindings, so that the sort leaves the caller's list in its order and
    // copies no bindings.
    for (const shader::ResourceBinding& b : info.bindings) ordered.push_back(&b);
    auto rank = [](const shader::ResourceBinding* b) {
        switch (b->registerClass) {
            case shader::RegisterClass::Sampler: return 0;
            case shader::RegisterClass::ShaderResource: return 1;
            case shader::RegisterClass::UnorderedAccess: return 2;
            case shader::RegisterClass::ConstantBuffer: return 3;
        }
        return 4;
    };
    // For example s0, s1, t0, t3, u0, b0. The sort is stable, so two bindings of the same class
    // and slot stay in the order info lists them.
    std::stable_sort(ordered.begin(), ordered.end(), [&](auto* a, auto* b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a->slot < b->slot;
    });
    for (const shader::ResourceBinding* b : ordered) {
        ReflectedBinding binding;
        ReadResource(module, *b, &binding);
        out->bindings.push_back(std::move(binding));
        // Constant buffers appear twice, once among the bindings and once with their variables.
        // Both lists are filled in the same pass, so the buffers stand in the same order in each.
        if (b->kind != shader::DescriptorKind::UniformBuffer) continue;
        ReflectedConstantBuffer buffer;
        if (!ReadConstantBuffer(module, *b, used, wholeBlocks, &buffer, error)) return false;
        out->constantBuffers.push_back(std::move(buffer));
    }
    // A compute shader has no signatures: its thread ids are not parameters.
    if (info.stage != shader::Stage::Compute) {
        out->inputs = ReadSignature(info.inputs, info.stage, true);
        out->outputs = ReadSignature(info.outputs, info.stage, false);
    } else {
        for (int i = 0; i < 3; ++i) out->threadGroupSize[i] = info.threadGroupSize[i];
    }
    // The totals below are taken from the finished lists, so anything that adds a binding, buffer
    // or parameter has to run before them.
    CountInstructions(module, out);
    out->desc.ConstantBuffers = static_cast<UINT>(out->constantBuffers.size());
    out->desc.BoundResources = static_cast<UINT>(out->bindings.size());
    out->desc.InputParameters = static_cast<UINT>(out->inputs.size());
    out->desc.OutputParameters = static_cast<UINT>(out->outputs.size());
    return true;
}

}  // namespace gw::d3dx
