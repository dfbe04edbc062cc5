// Integer and bool matrices as arrays of row vectors, in glslang's tree after linking. glslang
// keeps an HLSL RxC matrix as R "columns" of C components, so m[i] is already row i; the array
// of R C-vectors indexes the same way and its constants are laid out alike. Each operation on
// such a matrix becomes an array built from the operation on each row; an operand used once per
// row is evaluated into a temporary first unless it is a plain variable or constant.
#include "d3dx/integer_matrices.h"

#include "d3dx/integer_matrix_lowering.h"
#include "spirv/module.h"

namespace gw::d3dx {
namespace integer_matrix {
namespace {

bool NamesIntegerMatrix(const TType& t, std::set<const TTypeList*>* seen) {
    if (t.isMatrix() && IsIntegerBasic(t.getBasicType())) return true;
    if (!t.isStruct() || !seen->insert(t.getStruct()).second) return false;
    for (const TTypeLoc& member : *t.getStruct()) {
        if (NamesIntegerMatrix(*member.type, seen)) return true;
    }
    return false;
}

// Finds whether any node of the tree has an integer matrix in its type.
class Finder : public TIntermTraverser {
  public:
    bool found = false;
    std::set<const TTypeList*> seen;
    void visitSymbol(TIntermSymbol* node) override { Look(node); }
    void visitConstantUnion(TIntermConstantUnion* node) override { Look(node); }
    bool visitBinary(TVisit, TIntermBinary* node) override { return Look(node); }
    bool visitUnary(TVisit, TIntermUnary* node) override { return Look(node); }
    bool visitAggregate(TVisit, TIntermAggregate* node) override { return Look(node); }
    bool visitSelection(TVisit, TIntermSelection* node) override { return Look(node); }

  private:
    bool Look(TIntermTyped* node) {
        if (!found) {
            seen.clear();
            found = NamesIntegerMatrix(node->getType(), &seen);
        }
        return !found;
    }
};

}  // namespace

bool Lowering::Run() {
    TIntermNode* root = tree_.getTreeRoot();
    if (!root) return true;
    // Buffers first, so that a struct they hold is lowered as buffer memory before any
    // local of that struct is met.
    if (TIntermAggregate* top = root->getAsAggregate()) {
        for (TIntermNode* child : top->getSequence()) {
            TIntermAggregate* objects = child ? child->getAsAggregate() : nullptr;
            if (!objects || objects->getOp() != EOpLinkerObjects) continue;
            for (TIntermNode* object : objects->getSequence()) {
                if (TIntermSymbol* symbol = object ? object->getAsSymbolNode() : nullptr)
                    LowerType(symbol->getWritableType());
            }
        }
    }
    Statement(root);
    return !failed_;
}

void Lowering::Fail(const TSourceLoc& loc, const std::string& construct, const std::string& why) {
    if (failed_) return;
    failed_ = true;
    *log_ += "ERROR: " + fileName_ + ":" + std::to_string(loc.line) + ": '" + construct +
             "' : " + why + "\n";
}

}  // namespace integer_matrix

bool LowerIntegerMatrices(glslang::TIntermediate& tree, const std::string& fileName,
                          std::string* log, std::vector<std::string>* heldMembers) {
    TIntermNode* root = tree.getTreeRoot();
    if (!root) return true;
    integer_matrix::Finder finder;
    root->traverse(&finder);
    if (!finder.found) return true;
    return integer_matrix::Lowering(tree, fileName, log, heldMembers).Run();
}

void AddIntegerMatrixMarks(std::vector<uint32_t>* spirv, const std::vector<std::string>& marks) {
    if (marks.empty()) return;
    spirv::Module module;
    std::string error;
    if (!spirv::Module::Parse(*spirv, &module, &error)) return;
    // Processed strings come last among the debug instructions, before the decorations.
    auto& list = module.instructions;
    size_t at = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        switch (list[i].op) {
            case spv::OpCapability:
            case spv::OpExtension:
            case spv::OpExtInstImport:
            case spv::OpMemoryModel:
            case spv::OpEntryPoint:
            case spv::OpExecutionMode:
            case spv::OpExecutionModeId:
            case spv::OpString:
            case spv::OpSourceExtension:
            case spv::OpSource:
            case spv::OpSourceContinued:
            case spv::OpName:
            case spv::OpMemberName:
            case spv::OpModuleProcessed:
                at = i + 1;
                continue;
            default:
                break;
        }
        break;
    }
    std::vector<spirv::Instruction> added;
    for (const std::string& mark : marks) {
        spirv::Instruction processed;
        processed.op = spv::OpModuleProcessed;
        // A literal string: its bytes and a terminating zero, four to a word, low byte first.
        processed.operands.assign(mark.size() / 4 + 1, 0);
        for (size_t b = 0; b < mark.size(); ++b)
            processed.operands[b / 4] |= uint32_t(uint8_t(mark[b])) << (8 * (b % 4));
        added.push_back(std::move(processed));
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    *spirv = module.Serialize();
}

}  // namespace gw::d3dx
