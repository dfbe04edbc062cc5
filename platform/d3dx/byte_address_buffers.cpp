// The tree's buffer blocks keep the kind they were declared as (declaredBuiltIn); the module's
// variables keep their names.
#include "d3dx/byte_address_buffers.h"

#include "spirv/module.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>

#include <algorithm>
#include <map>
#include <string>

namespace gw::d3dx {
namespace {

class ByteAddressFinder : public glslang::TIntermTraverser {
  public:
    void visitSymbol(glslang::TIntermSymbol* symbol) override {
        const glslang::TQualifier& q = symbol->getType().getQualifier();
        if (q.storage != glslang::EvqBuffer) return;
        if (q.declaredBuiltIn == glslang::EbvByteAddressBuffer)
            userTypes[symbol->getName().c_str()] = kByteAddressUserType;
        else if (q.declaredBuiltIn == glslang::EbvRWByteAddressBuffer)
            userTypes[symbol->getName().c_str()] = kReadWriteByteAddressUserType;
    }
    std::map<std::string, const char*> userTypes;  // by variable name
};

// A literal string's words: its bytes and a terminating zero, four to a word, low byte first.
std::vector<uint32_t> StringWords(const std::string& text) {
    std::vector<uint32_t> words(text.size() / 4 + 1, 0);
    for (size_t b = 0; b < text.size(); ++b)
        words[b / 4] |= uint32_t(uint8_t(text[b])) << (8 * (b % 4));
    return words;
}

}  // namespace

void MarkByteAddressBuffers(const glslang::TIntermediate& tree, std::vector<uint32_t>* spirv) {
    ByteAddressFinder finder;
    if (TIntermNode* root = tree.getTreeRoot()) root->traverse(&finder);
    if (finder.userTypes.empty()) return;
    spirv::Module module;
    std::string error;
    if (!spirv::Module::Parse(*spirv, &module, &error)) return;
    std::vector<spirv::Instruction> marks;
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op != spv::OpVariable || inst.operands.size() < 3 ||
            (inst.operands[2] != spv::StorageClassStorageBuffer &&
             inst.operands[2] != spv::StorageClassUniform))
            continue;
        const auto found = finder.userTypes.find(module.Name(inst.operands[1]));
        if (found == finder.userTypes.end()) continue;
        spirv::Instruction mark{spv::OpDecorateString,
                                {inst.operands[1], spv::DecorationUserTypeGOOGLE}};
        const std::vector<uint32_t> text = StringWords(found->second);
        mark.operands.insert(mark.operands.end(), text.begin(), text.end());
        marks.push_back(std::move(mark));
    }
    if (marks.empty()) return;
    // Decorations go before the first type, constant or global; the decoration's extension
    // after the capabilities, if the module does not declare it yet.
    auto& all = module.instructions;
    all.insert(all.begin() + spirv::FirstDeclaration(all), marks.begin(), marks.end());
    constexpr const char* kExtension = "SPV_GOOGLE_user_type";
    const bool declared = std::any_of(all.begin(), all.end(), [&](const spirv::Instruction& i) {
        return i.op == spv::OpExtension && spirv::LiteralString(i.operands, 0) == kExtension;
    });
    if (!declared) {
        const auto after = std::find_if(all.begin(), all.end(), [](const spirv::Instruction& i) {
            return i.op != spv::OpCapability;
        });
        all.insert(after, spirv::Instruction{spv::OpExtension, StringWords(kExtension)});
    }
    *spirv = module.Serialize();
}

}  // namespace gw::d3dx
