// Scratch folders and the compile call shared by the compiler tests.
#include "compiler_test_support.h"

#include <cctype>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace gw::test {

// Wraps the compile call for the tests and helps them look into the resulting SPIR-V. CompileFile
// copies both returned blobs into a plain Compiled and releases them, so tests hold no COM
// references. The fixture moves the process into a fresh scratch folder, where Compile writes the
// source under a relative name before compiling it.
Compiled CompileFile(const std::wstring& fileName, const char* entry, const char* profile,
                     UINT flags) {
    Compiled result;
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    result.hr = D3DX11CompileFromFileW(fileName.c_str(), nullptr, nullptr, entry, profile, flags, 0,
                                       nullptr, &code, &errors, nullptr);
    if (code) {
        result.hasCode = true;
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        result.code.assign(bytes, bytes + code->GetBufferSize());
        EXPECT_TRUE(shader::ParseShaderBlob(bytes, code->GetBufferSize(), &result.info));
        // A count of 0 shows that the caller held the only reference. The bytes were copied and
        // parsed before this, as the pointer is dead afterwards.
        EXPECT_EQ(code->Release(), 0u);
    }
    if (errors) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        const size_t size = errors->GetBufferSize();
        // The order of the tests matters: the size guards the index, and the final zero bounds
        // strlen. "abc" with its zero has size 4 and length 3, while an earlier zero would give a
        // shorter length and false.
        result.textTerminated = size > 0 && text[size - 1] == '\0' && std::strlen(text) == size - 1;
        result.text.assign(text, size > 0 ? size - 1 : 0);
        EXPECT_EQ(errors->Release(), 0u);
    }
    return result;
}

void CompilerTest::SetUp() {
    previous_ = std::filesystem::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("compiler-") + info->test_suite_name() + "-" + info->name();
    // Parameterised tests have a slash in their names, which would otherwise create nested
    // folders.
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    }
    // The process id keeps two builds' runs of the same test apart.
    scratch_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left.
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(scratch_);
    std::filesystem::current_path(scratch_);
}

void CompilerTest::TearDown() {
    // Leaves the folder before deleting it, so the process does not stay in a removed directory.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(scratch_);
}

Compiled CompilerTest::Compile(const std::string& name, const std::string& source,
                               const char* entry, const char* profile, UINT flags) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // compiler opens it.
    std::ofstream(name, std::ios::binary) << source;
    // Widens byte by byte, which is right for ASCII names only.
    return CompileFile(std::wstring(name.begin(), name.end()), entry, profile, flags);
}

spirv::Module ModuleOf(const shader::ShaderInfo& info) {
    spirv::Module module;
    std::string error;
    EXPECT_TRUE(spirv::Module::Parse(info.spirv, &module, &error)) << error;
    return module;
}

uint32_t BoundType(const spirv::Module& module, uint32_t binding) {
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op != spv::OpVariable ||
            module.Decoration(inst.operands[1], spv::DecorationBinding) != binding)
            continue;
        // OpVariable lists its pointer type first and its own id second. The pointer type's third
        // operand, after its id and storage class, is the type pointed to.
        return module.Definition(inst.operands[0])->operands[2];
    }
    ADD_FAILURE() << "nothing bound at " << binding;
    // SPIR-V ids start at 1, so 0 cannot be mistaken for a type.
    return 0;
}

size_t CountOps(const spirv::Module& module, spv::Op op) {
    size_t count = 0;
    for (const spirv::Instruction& inst : module.instructions) count += inst.op == op;
    return count;
}

}  // namespace gw::test
