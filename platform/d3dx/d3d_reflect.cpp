// D3DReflect and the calls that take a compiled shader apart: D3DGetBlobPart (the signature
// parts), D3DStripShader and D3DDisassemble. The reflection interfaces are a thin skin over
// ReflectedShader (reflection_model.h): every object that a lookup can hand out is made when
// the reflection is, and a lookup that finds nothing hands out an object whose GetDesc fails.
#include <d3dcompiler.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <spirv-tools/libspirv.h>

#include "d3dx/blob.h"
#include "d3dx/reflection_model.h"
#include "shader/shader_blob.h"
#include "spirv/module.h"

namespace gw::d3dx {
namespace {

// Answers questions about a compiled shader by parsing its container into a ShaderInfo and making
// a reflection, a smaller container or a text from that. D3DReflect gives the model it builds to a
// ShaderReflection, which owns it and sets up a tree of buffer, variable and type objects pointing
// into it. Only the root is reference counted, so objects and names taken from the tree die with
// its last Release. Stripping and disassembling edit the SPIR-V words through DropInstructions.
// The parts bits tie the calls together: D3DStripShader clears the reflection bit, and D3DReflect
// refuses a container without it.
constexpr const char* kCreator = "Glintwork HLSL compiler (glslang to SPIR-V)";

// A null name matches nothing; the test has to come first, because comparing a std::string with a
// null pointer is undefined. The comparison is case-sensitive.
bool SameName(LPCSTR a, const std::string& b) { return a && b == a; }

class ConstantBufferReflection;

// A view of one ReflectedType and, recursively, of its members. It copies nothing from the model,
// so the model must stay in place for as long as the view is used.
class TypeReflection final : public ID3D11ShaderReflectionType {
  public:
    TypeReflection() = default;  // the type of nothing: GetDesc fails
    // Builds the whole subtree at once, so later lookups allocate nothing and return the same
    // pointer each time. A struct with two float4 members gets two children, in the model's order.
    explicit TypeReflection(const ReflectedType* type) : type_(type) {
        for (const ReflectedType& member : type->members)
            members_.push_back(std::make_unique<TypeReflection>(&member));
    }

    HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_TYPE_DESC* desc) override {
        // The missing type is tested before the argument, so the invalid object answers E_FAIL
        // even when desc is null.
        if (!type_) return E_FAIL;
        if (!desc) return E_INVALIDARG;
        desc->Class = type_->variableClass;
        desc->Type = type_->type;
        desc->Rows = type_->rows;
        desc->Columns = type_->columns;
        desc->Elements = type_->elements;
        desc->Members = static_cast<UINT>(type_->members.size());
        desc->Offset = type_->offset;
        // The caller gets a pointer into the model's string, not a copy: it must not free it or
        // use it after the reflection is gone.
        desc->Name = type_->name.c_str();
        return S_OK;
    }
    ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT index) override {
        return index < members_.size() ? members_[index].get() : Invalid();
    }
    ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR name) override {
        if (type_) {
            // members_ and memberNames run in parallel, so position i in one must describe
            // position i in the other. With duplicate names the first wins.
            for (size_t i = 0; i < members_.size(); ++i)
                if (SameName(name, type_->memberNames[i])) return members_[i].get();
        }
        return Invalid();
    }
    LPCSTR STDMETHODCALLTYPE GetMemberTypeName(UINT index) override {
        // An index out of range gives a null string here, unlike the type lookups, which give the
        // invalid object.
        return type_ && index < type_->memberNames.size() ? type_->memberNames[index].c_str()
                                                          : nullptr;
    }
    HRESULT STDMETHODCALLTYPE IsEqual(ID3D11ShaderReflectionType* other) override {
        if (!other) return E_INVALIDARG;
        // The downcast takes the other type to be a TypeReflection too; an
        // ID3D11ShaderReflectionType implemented elsewhere must not be passed in.
        auto* theirs = static_cast<TypeReflection*>(other);
        // An invalid type equals nothing, not even itself.
        if (!type_ || !theirs->type_) return S_FALSE;
        return Equal(*type_, *theirs->type_) ? S_OK : S_FALSE;
    }
    ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetSubType() override { return nullptr; }
    ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetBaseClass() override { return nullptr; }
    UINT STDMETHODCALLTYPE GetNumInterfaces() override { return 0; }
    ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetInterfaceByIndex(UINT) override {
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE IsOfType(ID3D11ShaderReflectionType* other) override {
        // Without base classes or interfaces, being of a type comes down to being equal to it.
        return IsEqual(other);
    }
    HRESULT STDMETHODCALLTYPE ImplementsInterface(ID3D11ShaderReflectionType* base) override {
        return base ? S_FALSE : E_INVALIDARG;
    }

    // One shared object stands for every failed type lookup, so callers can chain calls without
    // null checks and find out from GetDesc. It holds no state that a call could change.
    static TypeReflection* Invalid() {
        static TypeReflection invalid;
        return &invalid;
    }

  private:
    // Structural comparison: shape, type names, member names and then the members in order.
    static bool Equal(const ReflectedType& a, const ReflectedType& b) {
        if (a.variableClass != b.variableClass || a.type != b.type || a.rows != b.rows ||
            a.columns != b.columns || a.elements != b.elements || a.name != b.name ||
            a.members.size() != b.members.size() || a.memberNames != b.memberNames)
            return false;
        for (size_t i = 0; i < a.members.size(); ++i) {
            // Offsets are compared for members only, not for the two types first passed in. Two
            // equal structs at offsets 0 and 64 of a buffer are therefore the same type, while a
            // member moved inside one of them makes them differ.
            if (a.members[i].offset != b.members[i].offset || !Equal(a.members[i], b.members[i]))
                return false;
        }
        return true;
    }

    const ReflectedType* type_ = nullptr;
    std::vector<std::unique_ptr<TypeReflection>> members_;
};

// A view of one variable in a constant buffer, with its type view held by value and a plain
// pointer back to the buffer that owns it.
class VariableReflection final : public ID3D11ShaderReflectionVariable {
  public:
    VariableReflection() = default;
    VariableReflection(const ReflectedVariable* variable, ID3D11ShaderReflectionConstantBuffer* buffer)
        : variable_(variable), buffer_(buffer), type_(&variable->type) {}

    HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_VARIABLE_DESC* desc) override {
        if (!variable_) return E_FAIL;
        if (!desc) return E_INVALIDARG;
        *desc = D3D11_SHADER_VARIABLE_DESC{};
        desc->Name = variable_->name.c_str();
        desc->StartOffset = variable_->startOffset;
        desc->Size = variable_->size;
        desc->uFlags = variable_->flags;
        desc->StartTexture = desc->StartSampler = 0xFFFFFFFFu;  // no texture or sampler in it
        return S_OK;
    }
    ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetType() override {
        // The shared invalid type is returned for the invalid variable, so a chain such as
        // GetVariableByName, GetType, GetDesc ends in E_FAIL and not in a null dereference.
        return variable_ ? static_cast<ID3D11ShaderReflectionType*>(&type_)
                         : TypeReflection::Invalid();
    }
    ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetBuffer() override;
    // All ones means no slot; 0 would read as a real one.
    UINT STDMETHODCALLTYPE GetInterfaceSlot(UINT) override { return 0xFFFFFFFFu; }

    // Callers inside this code compare against this address to tell a failed lookup from a found
    // variable, so there must be just one such object.
    static VariableReflection* Invalid() {
        static VariableReflection invalid;
        return &invalid;
    }

  private:
    const ReflectedVariable* variable_ = nullptr;
    ID3D11ShaderReflectionConstantBuffer* buffer_ = nullptr;
    TypeReflection type_;
};

// A view of one constant buffer that owns the views of its variables, kept in the same order as
// the model's list.
class ConstantBufferReflection final : public ID3D11ShaderReflectionConstantBuffer {
  public:
    ConstantBufferReflection() = default;
    // The variables store this as their way back to the buffer, so the object must not move after
    // construction. ShaderReflection holds it through a unique_ptr for that reason: growth of its
    // vector moves the pointers, not the buffers.
    explicit ConstantBufferReflection(const ReflectedConstantBuffer* buffer) : buffer_(buffer) {
        for (const ReflectedVariable& v : buffer->variables)
            variables_.push_back(std::make_unique<VariableReflection>(&v, this));
    }

    HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_BUFFER_DESC* desc) override {
        if (!buffer_) return E_FAIL;
        if (!desc) return E_INVALIDARG;
        desc->Name = buffer_->name.c_str();
        desc->Type = D3D_CT_CBUFFER;
        desc->Variables = static_cast<UINT>(buffer_->variables.size());
        desc->Size = buffer_->size;
        desc->uFlags = buffer_->flags;
        return S_OK;
    }
    ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT index) override {
        return index < variables_.size() ? variables_[index].get() : VariableReflection::Invalid();
    }
    ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) override {
        return Find(name);
    }
    // The variable of that name, or the invalid one.
    ID3D11ShaderReflectionVariable* Find(LPCSTR name) {
        if (buffer_) {
            for (size_t i = 0; i < variables_.size(); ++i)
                if (SameName(name, buffer_->variables[i].name)) return variables_[i].get();
        }
        return VariableReflection::Invalid();
    }

    static ConstantBufferReflection* Invalid() {
        static ConstantBufferReflection invalid;
        return &invalid;
    }

  private:
    const ReflectedConstantBuffer* buffer_ = nullptr;
    std::vector<std::unique_ptr<VariableReflection>> variables_;
};

// Defined down here because it needs the complete ConstantBufferReflection for the invalid object.
ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE VariableReflection::GetBuffer() {
    return buffer_ ? buffer_ : ConstantBufferReflection::Invalid();
}

// The root object that D3DReflect returns. It owns the model and the views over it, and it is the
// only one here with a reference count.
class ShaderReflection final : public ID3D11ShaderReflection {
  public:
    // The views must be built from the member shader_, not from the parameter, which has been
    // moved from by then. They keep addresses of elements in its vectors, so shader_ must not be
    // changed afterwards.
    explicit ShaderReflection(ReflectedShader shader) : shader_(std::move(shader)) {
        for (const ReflectedConstantBuffer& b : shader_.constantBuffers)
            buffers_.push_back(std::make_unique<ConstantBufferReflection>(&b));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Only these two interfaces are known. The output is already null at this point, as COM
        // asks for a refused interface.
        if (riid != IID_IUnknown && riid != IID_ID3D11ShaderReflection) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<ID3D11ShaderReflection*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object may be deleted on the next line, after
        // which references_ can no longer be read.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_DESC* desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = shader_.desc;
        // Set after the copy, which would otherwise overwrite it. The string is a constant and
        // outlives the reflection.
        desc->Creator = kCreator;
        return S_OK;
    }
    ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE
    GetConstantBufferByIndex(UINT index) override {
        return index < buffers_.size() ? buffers_[index].get() : ConstantBufferReflection::Invalid();
    }
    ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE
    GetConstantBufferByName(LPCSTR name) override {
        // buffers_ was filled from constantBuffers in order, so one index serves both.
        for (size_t i = 0; i < buffers_.size(); ++i)
            if (SameName(name, shader_.constantBuffers[i].name)) return buffers_[i].get();
        return ConstantBufferReflection::Invalid();
    }
    HRESULT STDMETHODCALLTYPE GetResourceBindingDesc(UINT index,
                                                     D3D11_SHADER_INPUT_BIND_DESC* desc) override {
        if (!desc || index >= shader_.bindings.size()) return E_INVALIDARG;
        *desc = shader_.bindings[index].desc;
        // The name is pointed at the string the model owns when the caller asks, and stays valid
        // until the last Release.
        desc->Name = shader_.bindings[index].name.c_str();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) override {
        return Parameter(shader_.inputs, index, desc);
    }
    HRESULT STDMETHODCALLTYPE
    GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) override {
        return Parameter(shader_.outputs, index, desc);
    }
    HRESULT STDMETHODCALLTYPE
    GetPatchConstantParameterDesc(UINT, D3D11_SIGNATURE_PARAMETER_DESC*) override {
        return E_INVALIDARG;  // no hull or domain shaders here
    }
    ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) override {
        // Searches the buffers in declaration order of the model, so a name that occurs in two of
        // them gives the variable of the first.
        for (const auto& buffer : buffers_) {
            ID3D11ShaderReflectionVariable* found = buffer->Find(name);
            // Find reports a miss with the invalid object, so a null test here would stop at the
            // first buffer every time.
            if (found != VariableReflection::Invalid()) return found;
        }
        return VariableReflection::Invalid();
    }
    HRESULT STDMETHODCALLTYPE
    GetResourceBindingDescByName(LPCSTR name, D3D11_SHADER_INPUT_BIND_DESC* desc) override {
        // The index version does the filling and also rejects a null desc.
        for (UINT i = 0; i < shader_.bindings.size(); ++i)
            if (SameName(name, shader_.bindings[i].name)) return GetResourceBindingDesc(i, desc);
        return E_INVALIDARG;
    }
    UINT STDMETHODCALLTYPE GetMovInstructionCount() override { return 0; }
    UINT STDMETHODCALLTYPE GetMovcInstructionCount() override { return shader_.movcInstructions; }
    UINT STDMETHODCALLTYPE GetConversionInstructionCount() override {
        return shader_.conversionInstructions;
    }
    UINT STDMETHODCALLTYPE GetBitwiseInstructionCount() override {
        return shader_.bitwiseInstructions;
    }
    D3D_PRIMITIVE STDMETHODCALLTYPE GetGSInputPrimitive() override {
        return D3D_PRIMITIVE_UNDEFINED;
    }
    BOOL STDMETHODCALLTYPE IsSampleFrequencyShader() override {
        // Decided by the inputs alone: the answer is yes when one of them carries the sample index
        // system value.
        for (const ReflectedParameter& p : shader_.inputs)
            if (p.desc.SystemValueType == D3D_NAME_SAMPLE_INDEX) return TRUE;
        return FALSE;
    }
    UINT STDMETHODCALLTYPE GetNumInterfaceSlots() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetMinFeatureLevel(D3D_FEATURE_LEVEL* level) override {
        if (!level) return E_INVALIDARG;
        *level = shader_.minFeatureLevel;
        return S_OK;
    }
    UINT STDMETHODCALLTYPE GetThreadGroupSize(UINT* x, UINT* y, UINT* z) override {
        // Each output may be null when the caller does not want it. The product is returned either
        // way: 8, 8 and 1 give 64.
        if (x) *x = shader_.threadGroupSize[0];
        if (y) *y = shader_.threadGroupSize[1];
        if (z) *z = shader_.threadGroupSize[2];
        return shader_.threadGroupSize[0] * shader_.threadGroupSize[1] *
               shader_.threadGroupSize[2];
    }
    UINT64 STDMETHODCALLTYPE GetRequiresFlags() override { return 0; }

  private:
    // Private, so that the object can only end through Release and never on the stack or by an
    // outside delete.
    ~ShaderReflection() override = default;

    // Shared by the input and output signatures. An index at or past the end is an error here,
    // since a plain struct has no invalid object to stand in for it.
    static HRESULT Parameter(const std::vector<ReflectedParameter>& list, UINT index,
                             D3D11_SIGNATURE_PARAMETER_DESC* desc) {
        if (!desc || index >= list.size()) return E_INVALIDARG;
        *desc = list[index].desc;
        desc->SemanticName = list[index].semantic.c_str();
        return S_OK;
    }

    // Starts at one: that reference belongs to the caller of D3DReflect, which therefore does not
    // call AddRef.
    std::atomic<ULONG> references_{1};
    // Declared before buffers_, so it is destroyed after the views that point into it.
    ReflectedShader shader_;
    std::vector<std::unique_ptr<ConstantBufferReflection>> buffers_;
};

// Writes the info out as a container and puts the bytes in a new blob, which the caller must
// release.
HRESULT ReturnContainer(const shader::ShaderInfo& info, ID3DBlob** out) {
    const std::vector<uint8_t> bytes = shader::SerializeShaderBlob(info);
    return CreateBlob(bytes.data(), bytes.size(), out);
}

// The instructions that carry line information and source text.
bool IsDebugInstruction(spv::Op op) {
    return op == spv::OpLine || op == spv::OpNoLine || op == spv::OpSource ||
           op == spv::OpSourceContinued || op == spv::OpSourceExtension || op == spv::OpString ||
           op == spv::OpModuleProcessed;
}

// Names have no effect on what a shader does, so they can go. Decorations such as bindings and
// offsets are not matched, because the module needs them.
bool IsNameInstruction(spv::Op op) { return op == spv::OpName || op == spv::OpMemberName; }

// Removes the instructions whose opcode drop picks, by parsing the module, filtering it and
// writing it back in place.
template <typename Drop>
bool DropInstructions(std::vector<uint32_t>* words, Drop drop) {
    spirv::Module module;
    std::string error;
    // On a parse failure the words are left as they were, and the reason in error is discarded.
    if (!spirv::Module::Parse(*words, &module, &error)) return false;
    std::erase_if(module.instructions, [&](const spirv::Instruction& i) { return drop(i.op); });
    *words = module.Serialize();
    return true;
}

}  // namespace
}  // namespace gw::d3dx

using gw::d3dx::IsDebugInstruction;
using gw::d3dx::IsNameInstruction;

// The checks run from cheap to costly: arguments, interface, container, then the model. Malformed
// bytes give E_INVALIDARG, while a readable container that cannot be reflected gives E_FAIL.
HRESULT WINAPI D3DReflect(LPCVOID pSrcData, SIZE_T SrcDataSize, REFIID pInterface,
                          void** ppReflector) {
    if (!ppReflector) return E_INVALIDARG;
    *ppReflector = nullptr;
    if (!pSrcData) return E_INVALIDARG;
    if (pInterface != IID_ID3D11ShaderReflection) return E_NOINTERFACE;
    gw::shader::ShaderInfo info;
    if (!gw::shader::ParseShaderBlob(pSrcData, SrcDataSize, &info)) return E_INVALIDARG;
    // Stripped of its reflection, a shader no longer says what it declares.
    if (!(info.parts & gw::shader::kReflectionPart)) return E_FAIL;
    gw::d3dx::ReflectedShader shader;
    std::string error;
    // The API has no place for a message, so the error text goes no further than this.
    if (!gw::d3dx::BuildReflection(info, &shader, &error)) return E_FAIL;
    *ppReflector = static_cast<ID3D11ShaderReflection*>(
        new (std::nothrow) gw::d3dx::ShaderReflection(std::move(shader)));
    return *ppReflector ? S_OK : E_OUTOFMEMORY;
}

// Makes a new container that holds only the requested signatures, along with the stage, entry
// point, profile and compile flags.
HRESULT WINAPI D3DGetBlobPart(LPCVOID pSrcData, SIZE_T SrcDataSize, D3D_BLOB_PART Part,
                              UINT /*Flags*/, ID3DBlob** ppPart) {
    if (!ppPart) return E_INVALIDARG;
    *ppPart = nullptr;
    if (!pSrcData) return E_INVALIDARG;
    gw::shader::ShaderInfo info;
    if (!gw::shader::ParseShaderSignature(pSrcData, SrcDataSize, &info)) return E_INVALIDARG;
    // Started empty and filled by hand, not copied from info and cut down, so the SPIR-V and the
    // bindings do not come along.
    gw::shader::ShaderInfo part;
    part.stage = info.stage;
    part.entryPoint = info.entryPoint;
    part.profile = info.profile;
    part.compileFlags = info.compileFlags;
    // With no bits set, the part does not claim the reflection data that D3DReflect asks for.
    part.parts = 0;
    switch (Part) {
        case D3D_BLOB_INPUT_SIGNATURE_BLOB:
            part.inputs = info.inputs;
            break;
        case D3D_BLOB_OUTPUT_SIGNATURE_BLOB:
            part.outputs = info.outputs;
            break;
        case D3D_BLOB_INPUT_AND_OUTPUT_SIGNATURE_BLOB:
        // With no patch-constant signature here, all signatures means the same two as input and
        // output.
        case D3D_BLOB_ALL_SIGNATURE_BLOB:
            part.inputs = info.inputs;
            part.outputs = info.outputs;
            break;
        default:
            return E_FAIL;  // a part this container does not hold
    }
    return gw::d3dx::ReturnContainer(part, ppPart);
}

// This and the next two calls only choose the part; argument checks and clearing the output happen
// in D3DGetBlobPart.
HRESULT WINAPI D3DGetInputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize,
                                        ID3DBlob** ppSignatureBlob) {
    return D3DGetBlobPart(pSrcData, SrcDataSize, D3D_BLOB_INPUT_SIGNATURE_BLOB, 0,
                          ppSignatureBlob);
}

HRESULT WINAPI D3DGetOutputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize,
                                         ID3DBlob** ppSignatureBlob) {
    return D3DGetBlobPart(pSrcData, SrcDataSize, D3D_BLOB_OUTPUT_SIGNATURE_BLOB, 0,
                          ppSignatureBlob);
}

HRESULT WINAPI D3DGetInputAndOutputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize,
                                                 ID3DBlob** ppSignatureBlob) {
    return D3DGetBlobPart(pSrcData, SrcDataSize, D3D_BLOB_INPUT_AND_OUTPUT_SIGNATURE_BLOB, 0,
                          ppSignatureBlob);
}

// Returns a new container and leaves the caller's bytes alone. The two flags work independently,
// and with neither set the container is just parsed and written again.
HRESULT WINAPI D3DStripShader(LPCVOID pShaderBytecode, SIZE_T BytecodeLength, UINT uStripFlags,
                              ID3DBlob** ppStrippedBlob) {
    if (!ppStrippedBlob) return E_INVALIDARG;
    *ppStrippedBlob = nullptr;
    if (!pShaderBytecode) return E_INVALIDARG;
    gw::shader::ShaderInfo info;
    if (!gw::shader::ParseShaderBlob(pShaderBytecode, BytecodeLength, &info)) return E_INVALIDARG;
    if (uStripFlags & D3DCOMPILER_STRIP_DEBUG_INFO) {
        if (!gw::d3dx::DropInstructions(&info.spirv, IsDebugInstruction)) return E_FAIL;
        // The bit has to go together with the instructions, or the container would claim data it
        // no longer has.
        info.parts &= ~gw::shader::kDebugPart;
    }
    if (uStripFlags & D3DCOMPILER_STRIP_REFLECTION_DATA) {
        if (!gw::d3dx::DropInstructions(&info.spirv, IsNameInstruction)) return E_FAIL;
        // This is the bit that makes D3DReflect answer E_FAIL. The signatures in info are not
        // touched.
        info.parts &= ~gw::shader::kReflectionPart;
    }
    // Test blobs, private data and root signatures: this container holds none.
    return gw::d3dx::ReturnContainer(info, ppStrippedBlob);
}

// Gives a text blob: an optional header of // lines made from the container's own data, then the
// SPIR-V assembly.
HRESULT WINAPI D3DDisassemble(LPCVOID pSrcData, SIZE_T SrcDataSize, UINT Flags,
                              LPCSTR szComments, ID3DBlob** ppDisassembly) {
    if (!ppDisassembly) return E_INVALIDARG;
    *ppDisassembly = nullptr;
    if (!pSrcData) return E_INVALIDARG;
    gw::shader::ShaderInfo info;
    if (!gw::shader::ParseShaderBlob(pSrcData, SrcDataSize, &info)) return E_INVALIDARG;
    // A copy, so that dropping debug instructions does not alter the parsed info.
    std::vector<uint32_t> words = info.spirv;
    if ((Flags & D3D_DISASM_DISABLE_DEBUG_INFO) &&
        !gw::d3dx::DropInstructions(&words, IsDebugInstruction))
        return E_FAIL;

    std::string text;
    if (!(Flags & D3D_DISASM_INSTRUCTION_ONLY)) {
        if (szComments) {
            std::string comments = szComments;
            size_t start = 0;
            while (start <= comments.size()) {
                // Each line of the caller's comment gets its own // so that none can run into the
                // assembly: "a\nb" becomes "// a" and "// b". On the last line end is npos, and
                // substr cuts the resulting huge length down to what is left.
                const size_t end = comments.find('\n', start);
                text += "// " + comments.substr(start, end - start) + "\n";
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        text += "// " + (info.profile.empty() ? std::string("shader") : info.profile) +
                ", entry point " + info.entryPoint + "\n";
        for (const gw::shader::ResourceBinding& b : info.bindings) {
            // Indexed by the numeric value of registerClass, so the letters must keep the order of
            // that enum. Value 2 with slot 3 prints as register t3.
            static const char kClasses[] = {'b', 's', 't', 'u'};
            text += "// " + b.name + ": register " +
                    kClasses[static_cast<uint32_t>(b.registerClass)] + std::to_string(b.slot) +
                    ", binding " + std::to_string(b.binding) + "\n";
        }
        if (info.stage == gw::shader::Stage::Compute) {
            text += "// numthreads(" + std::to_string(info.threadGroupSize[0]) + ", " +
                    std::to_string(info.threadGroupSize[1]) + ", " +
                    std::to_string(info.threadGroupSize[2]) + ")\n";
        }
        text += "\n";
    }
    // Friendly names use the module's OpName entries where it has them, so a shader without them
    // disassembles to generated names.
    uint32_t options = SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES | SPV_BINARY_TO_TEXT_OPTION_INDENT;
    // Both flags lead to the same output, byte offsets: an instruction number is not among the
    // options used here.
    if (Flags & (D3D_DISASM_ENABLE_INSTRUCTION_OFFSET | D3D_DISASM_ENABLE_INSTRUCTION_NUMBERING))
        options |= SPV_BINARY_TO_TEXT_OPTION_SHOW_BYTE_OFFSET;
    spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_2);
    // Both start as null so that the destroy calls below are harmless when the conversion produces
    // no text or no diagnostic.
    spv_text module = nullptr;
    spv_diagnostic diagnostic = nullptr;
    const spv_result_t result =
        spvBinaryToText(context, words.data(), words.size(), options, &module, &diagnostic);
    // Copied before spvTextDestroy, which frees the characters.
    if (result == SPV_SUCCESS) text.append(module->str, module->length);
    spvTextDestroy(module);
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    // Tested only after the clean-up, so a failed conversion frees its objects as well.
    if (result != SPV_SUCCESS) return E_FAIL;
    // The extra byte is the terminating zero, so the caller can read the blob as a C string; its
    // size is one more than the text's length.
    return gw::CreateBlob(text.c_str(), text.size() + 1, ppDisassembly);
}
