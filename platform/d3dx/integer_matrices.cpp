// Integer and bool matrices as arrays of row vectors, in glslang's tree after linking. glslang
// keeps an HLSL RxC matrix as R "columns" of C components, so m[i] is already row i; the array
// of R C-vectors indexes the same way and its constants are laid out alike. Each operation on
// such a matrix becomes an array built from the operation on each row; an operand used once per
// row is evaluated into a temporary first unless it is a plain variable or constant.
#include "d3dx/integer_matrices.h"

#include "d3dx/hlsl_tokens.h"
#include "spirv/module.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace gw::d3dx {
namespace {

using namespace glslang;

bool IsIntegerBasic(TBasicType b) { return b == EbtInt || b == EbtUint || b == EbtBool; }

// An integer or bool matrix value (arrays of them are lowered as arrays).
bool IsIntegerMatrix(const TType& t) {
    return t.isMatrix() && !t.isArray() && !t.isStruct() && IsIntegerBasic(t.getBasicType());
}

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

// A member's name is kept when its type changes.
struct TypeFields : TType {
    static constexpr TString* TType::*kFieldName = &TypeFields::fieldName;
};

// The loop node has no setters for its parts.
struct LoopParts : TIntermLoop {
    static constexpr TIntermTyped* TIntermLoop::*kTest = &LoopParts::test;
    static constexpr TIntermTyped* TIntermLoop::*kTerminal = &LoopParts::terminal;
    static constexpr TIntermNode* TIntermLoop::*kBody = &LoopParts::body;
};

bool IsConstructor(TOperator op) {
    return op > EOpConstructGuardStart && op < EOpConstructGuardEnd;
}

// Operations done component by component, on two operands.
bool IsComponentwiseBinary(TOperator op) {
    switch (op) {
        case EOpAdd:
        case EOpSub:
        case EOpMul:
        case EOpDiv:
        case EOpMod:
        case EOpRightShift:
        case EOpLeftShift:
        case EOpAnd:
        case EOpInclusiveOr:
        case EOpExclusiveOr:
        case EOpMatrixTimesScalar:
        case EOpVectorTimesScalar:
        case EOpMatrixTimesMatrix:  // "*" on integer matrices, which is per component
        case EOpLogicalAnd:
        case EOpLogicalOr:
        case EOpLogicalXor:
            return true;
        default:
            return false;
    }
}

bool IsCompare(TOperator op) {
    switch (op) {
        case EOpLessThan:
        case EOpGreaterThan:
        case EOpLessThanEqual:
        case EOpGreaterThanEqual:
        case EOpEqual:
        case EOpNotEqual:
        case EOpVectorEqual:
        case EOpVectorNotEqual:
            return true;
        default:
            return false;
    }
}

// The operation of a compound assignment ("a += b" is "a = a + b").
TOperator AssignedOperation(TOperator op) {
    switch (op) {
        case EOpAddAssign:
            return EOpAdd;
        case EOpSubAssign:
            return EOpSub;
        case EOpMulAssign:
        case EOpMatrixTimesScalarAssign:
        case EOpVectorTimesScalarAssign:
            return EOpMul;
        case EOpDivAssign:
            return EOpDiv;
        case EOpModAssign:
            return EOpMod;
        case EOpAndAssign:
            return EOpAnd;
        case EOpInclusiveOrAssign:
            return EOpInclusiveOr;
        case EOpExclusiveOrAssign:
            return EOpExclusiveOr;
        case EOpLeftShiftAssign:
            return EOpLeftShift;
        case EOpRightShiftAssign:
            return EOpRightShift;
        default:
            return EOpNull;
    }
}

bool IsComponentwiseUnary(TOperator op) {
    switch (op) {
        case EOpNegative:
        case EOpBitwiseNot:
        case EOpLogicalNot:
        case EOpAbs:
        case EOpSign:
        case EOpBitCount:
        case EOpFindLSB:
        case EOpFindMSB:
        case EOpBitFieldReverse:
            return true;
        default:
            return false;
    }
}

bool IsComponentwiseBuiltIn(TOperator op) { return op == EOpMin || op == EOpMax || op == EOpClamp; }

bool IsConversion(TOperator op) { return op >= EOpConvInt8ToBool && op <= EOpConvDoubleToFloat; }

// glslang's types are copied with shallowCopy only.
class TypeCopy : public TType {
  public:
    explicit TypeCopy(const TType& t) { shallowCopy(t); }
    TypeCopy(const TypeCopy& t) : TType() { shallowCopy(t); }
};

TType Temporary(TBasicType basic, int size) {
    return size > 1 ? TType(basic, EvqTemporary, size) : TType(basic, EvqTemporary);
}

class Lowering {
  public:
    Lowering(TIntermediate& tree, const std::string& fileName, std::string* log,
             std::vector<std::string>* heldMembers)
        : tree_(tree), fileName_(fileName), log_(log), heldMembers_(heldMembers) {}

    bool Run() {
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

  private:
    TIntermediate& tree_;
    const std::string& fileName_;
    std::string* log_;
    std::vector<std::string>* heldMembers_;
    bool failed_ = false;
    long long nextId_ = 1LL << 50;  // above glslang's symbol ids
    std::set<TTypeList*> loweredLists_;
    // Buffer members kept as float matrices: what they hold.
    std::map<std::pair<const TTypeList*, int>, TBasicType> storedMembers_;
    // Nodes that read buffer memory kept as float, with the basic type they hold.
    std::map<const TIntermTyped*, TBasicType> stored_;

    void Fail(const TSourceLoc& loc, const std::string& construct, const std::string& why) {
        if (failed_) return;
        failed_ = true;
        *log_ += "ERROR: " + fileName_ + ":" + std::to_string(loc.line) + ": '" + construct +
                 "' : " + why + "\n";
    }

    // ---- Types ----

    // RxC (glslang: R columns of C) -> array of R C-vectors, arrays kept outside.
    void LowerType(TType& type) {
        if (type.isStruct()) {
            const bool buffer =
                type.getBasicType() == EbtBlock && (type.getQualifier().storage == EvqUniform ||
                                                    type.getQualifier().storage == EvqBuffer);
            LowerList(type.getWritableStruct(), buffer,
                      buffer && type.getQualifier().storage == EvqUniform ? &type.getTypeName()
                                                                          : nullptr);
            return;
        }
        if (!type.isMatrix() || !IsIntegerBasic(type.getBasicType())) return;
        const int rows = type.getMatrixCols();
        const int columns = type.getMatrixRows();
        TType lowered = columns > 1 ? TType(type.getBasicType(), EvqTemporary, columns)
                                    : TType(type.getBasicType(), EvqTemporary);
        lowered.getQualifier() = type.getQualifier();
        lowered.getQualifier().layoutMatrix = ElmNone;
        auto* sizes = new TArraySizes;
        if (type.isArray()) *sizes = *type.getArraySizes();
        sizes->addInnerSize(rows);
        lowered.transferArraySizes(sizes);
        TString* const name = type.*TypeFields::kFieldName;
        type.shallowCopy(lowered);
        type.*TypeFields::kFieldName = name;
    }

    void LowerList(TTypeList* list, bool buffer, const TString* blockName = nullptr) {
        if (!loweredLists_.insert(list).second) return;
        for (size_t i = 0; i < list->size(); ++i) {
            TType& member = *(*list)[i].type;
            if (buffer && member.isMatrix() && IsIntegerBasic(member.getBasicType())) {
                // Same memory as a float matrix of this shape, reinterpreted on access.
                storedMembers_[{list, static_cast<int>(i)}] = member.getBasicType();
                if (blockName) {
                    const TBasicType b = member.getBasicType();
                    heldMembers_->push_back(std::string(kIntegerMatrixMark) + blockName->c_str() +
                                            " " + std::to_string(i) + " " +
                                            (b == EbtInt    ? "int"
                                             : b == EbtUint ? "uint"
                                                            : "bool"));
                }
                member.setBasicType(EbtFloat);
            } else if (buffer && member.isStruct()) {
                // A struct in a buffer holds its matrices the same way, wherever else it is
                // used (its members are shared by every use of the struct).
                LowerList(member.getWritableStruct(), true, &member.getTypeName());
            } else {
                LowerType(member);
            }
        }
    }

    // ---- Building nodes ----

    TIntermTyped* Int(int value, const TSourceLoc& loc) {
        return tree_.addConstantUnion(value, loc, true);
    }

    TIntermTyped* Index(TIntermTyped* base, int i, const TSourceLoc& loc) {
        TIntermBinary* node = tree_.addBinaryNode(EOpIndexDirect, base, Int(i, loc), loc);
        TType element(base->getType(), 0);
        element.getQualifier().makeTemporary();
        node->setType(element);
        return node;
    }

    TIntermTyped* Aggregate(TOperator op, const TType& type, std::vector<TIntermTyped*> args,
                            const TSourceLoc& loc) {
        auto* node = new TIntermAggregate(op);
        node->setType(type);
        node->getWritableType().getQualifier().makeTemporary();
        node->setLoc(loc);
        for (TIntermTyped* arg : args) node->getSequence().push_back(arg);
        return node;
    }

    // An array or vector (or matrix) made of parts.
    TIntermTyped* Construct(const TType& type, std::vector<TIntermTyped*> parts,
                            const TSourceLoc& loc) {
        if (!type.isArray() && !type.isVector() && !type.isMatrix() && parts.size() == 1 &&
            parts[0]->getType().isScalar())
            return parts[0];
        return Aggregate(tree_.mapTypeToConstructorOp(type), type, std::move(parts), loc);
    }

    TIntermTyped* Convert(TIntermTyped* node, TBasicType to) {
        if (node->getBasicType() == to) return node;
        TIntermTyped* converted = tree_.addConversion(to, node);
        return converted ? converted : node;
    }

    // A size-component vector (or scalar) of a scalar.
    TIntermTyped* Smear(TIntermTyped* scalar, int size, const TSourceLoc& loc) {
        if (size <= 1) return scalar;
        return Construct(Temporary(scalar->getBasicType(), size), {scalar}, loc);
    }

    TIntermSymbol* NewTemporary(const TType& type, const TSourceLoc& loc) {
        TType t;
        t.shallowCopy(type);
        t.getQualifier().clear();
        t.getQualifier().makeTemporary();
        auto* symbol = new TIntermSymbol(nextId_++, *NewPoolTString("@matrix"), t);
        symbol->setLoc(loc);
        return symbol;
    }

    // A value that is a variable or constant (possibly indexed by constants or variables) can
    // be read again; Clone makes another node reading it.
    bool Rereadable(const TIntermTyped* node) const {
        if (node->getAsSymbolNode() || node->getAsConstantUnion()) return true;
        const TIntermBinary* binary = node->getAsBinaryNode();
        if (!binary) return false;
        switch (binary->getOp()) {
            case EOpIndexDirect:
            case EOpIndexDirectStruct:
            case EOpIndexIndirect:
                return Rereadable(binary->getLeft()) && Rereadable(binary->getRight());
            default:
                return false;
        }
    }

    TIntermTyped* Clone(TIntermTyped* node) {
        TIntermTyped* copy = nullptr;
        if (TIntermSymbol* symbol = node->getAsSymbolNode()) {
            copy = tree_.addSymbol(*symbol);
        } else if (TIntermConstantUnion* constant = node->getAsConstantUnion()) {
            copy = new TIntermConstantUnion(constant->getConstArray(), constant->getType());
        } else if (TIntermBinary* binary = node->getAsBinaryNode()) {
            TIntermBinary* b = tree_.addBinaryNode(binary->getOp(), Clone(binary->getLeft()),
                                                   Clone(binary->getRight()), binary->getLoc());
            b->setType(binary->getType());
            copy = b;
        } else {
            return node;  // only reached for values Rereadable accepts
        }
        copy->setLoc(node->getLoc());
        if (auto it = stored_.find(node); it != stored_.end()) stored_[copy] = it->second;
        return copy;
    }

    // Readings of a value, one per use: its temporary's assignment is added to setup when the
    // value cannot be read twice.
    struct Setup {
        std::vector<TIntermTyped*> steps;
    };

    TIntermTyped* Hold(TIntermTyped* value, Setup* setup) {
        if (Rereadable(value)) return value;
        TIntermSymbol* temporary = NewTemporary(value->getType(), value->getLoc());
        TIntermBinary* assign = tree_.addBinaryNode(EOpAssign, temporary, value, value->getLoc());
        assign->setType(temporary->getType());
        setup->steps.push_back(assign);
        return temporary;
    }

    // Makes a place (a variable indexed by expressions) readable twice: each index that is
    // not a plain variable or constant is evaluated once into a temporary, in setup. False for
    // places of another kind.
    bool Pin(TIntermTyped* place, Setup* setup) {
        if (place->getAsSymbolNode()) return true;
        TIntermBinary* binary = place->getAsBinaryNode();
        if (!binary) return false;
        switch (binary->getOp()) {
            case EOpIndexDirect:
            case EOpIndexDirectStruct:
                return Pin(binary->getLeft(), setup);
            case EOpIndexIndirect:
                if (!Pin(binary->getLeft(), setup)) return false;
                if (!Rereadable(binary->getRight()))
                    binary->setRight(Hold(binary->getRight(), setup));
                return true;
            default:
                return false;
        }
    }

    // first, then the value of second.
    TIntermTyped* Comma(TIntermTyped* first, TIntermTyped* second) {
        auto* comma = new TIntermAggregate(EOpComma);
        comma->setType(second->getType());
        comma->setLoc(second->getLoc());
        comma->getSequence().push_back(first);
        comma->getSequence().push_back(second);
        return comma;
    }

    TIntermTyped* Finish(Setup& setup, TIntermTyped* result) {
        for (auto it = setup.steps.rbegin(); it != setup.steps.rend(); ++it)
            result = Comma(*it, result);
        return result;
    }

    // Row i of an operand of a row-by-row operation: a row of a lowered matrix, a float
    // matrix's row, or a scalar or vector spread over the row.
    TIntermTyped* Row(TIntermTyped* held, int i, int columns, const TSourceLoc& loc) {
        const TType& t = held->getType();
        if (t.isArray() || t.isMatrix()) return Index(Clone(held), i, loc);
        if (t.isScalar()) return Smear(Clone(held), columns, loc);
        return Clone(held);
    }

    // Rows and columns of a lowered matrix (an array of rows, each a vector or scalar).
    static int RowsOf(const TType& t) {
        return t.isArray() ? t.getOuterArraySize() : t.getMatrixCols();
    }
    static int ColumnsOf(const TType& t) {
        if (t.isMatrix()) return t.getMatrixRows();
        return t.isArray() ? std::max(t.getVectorSize(), 1) : std::max(t.getVectorSize(), 1);
    }
    static bool IsLowered(const TType& t) {
        return t.isArray() && t.getArraySizes()->getNumDims() == 1 && !t.isStruct() &&
               IsIntegerBasic(t.getBasicType());
    }

    // A lowered matrix type of rows x columns.
    TypeCopy MatrixType(TBasicType basic, int rows, int columns) {
        TypeCopy t(Temporary(basic, columns));
        auto* sizes = new TArraySizes;
        sizes->addInnerSize(rows);
        t.transferArraySizes(sizes);
        return t;
    }

    // Builds an array of rows with make(i) for each row.
    template <typename Make>
    TIntermTyped* Rows(TBasicType basic, int rows, int columns, const TSourceLoc& loc, Make make) {
        std::vector<TIntermTyped*> parts;
        for (int i = 0; i < rows; ++i) parts.push_back(make(i));
        return Construct(MatrixType(basic, rows, columns), parts, loc);
    }

    // ---- Buffer memory held as float ----

    // A read of buffer memory held as float, as the value it holds.
    TIntermTyped* Value(TIntermTyped* node) {
        auto it = stored_.find(node);
        if (it == stored_.end()) return node;
        const TBasicType basic = it->second;
        stored_.erase(it);
        const TType& t = node->getType();
        const TSourceLoc loc = node->getLoc();
        if (t.isArray()) {
            Fail(loc, "matrix",
                 "a whole array of integer matrices read from a buffer at once is not supported; "
                 "read its elements");
            return node;
        }
        if (t.isMatrix()) {
            Setup setup;
            TIntermTyped* held = Hold(node, &setup);
            TIntermTyped* rows = Rows(basic, t.getMatrixCols(), t.getMatrixRows(), loc, [&](int i) {
                TIntermTyped* row = Index(Clone(held), i, loc);
                return Bits(row, basic);
            });
            return Finish(setup, rows);
        }
        return Bits(node, basic);
    }

    // Float bits as an int, uint or bool scalar or vector.
    TIntermTyped* Bits(TIntermTyped* floats, TBasicType basic) {
        const int size = floats->getType().getVectorSize();
        TIntermUnary* bits = tree_.addUnaryNode(
            basic == EbtInt ? EOpFloatBitsToInt : EOpFloatBitsToUint, floats, floats->getLoc(),
            Temporary(basic == EbtInt ? EbtInt : EbtUint, size));
        if (basic != EbtBool) return bits;
        return Convert(bits, EbtBool);
    }

    // A value as the float bits a buffer holds it in.
    TIntermTyped* Floats(TIntermTyped* value, const TType& storedType) {
        const TSourceLoc loc = value->getLoc();
        if (storedType.isMatrix()) {
            Setup setup;
            TIntermTyped* held = Hold(value, &setup);
            std::vector<TIntermTyped*> rows;
            for (int i = 0; i < storedType.getMatrixCols(); ++i)
                rows.push_back(Floats(Index(Clone(held), i, loc), TType(storedType, 0)));
            TypeCopy matrix(storedType);
            matrix.getQualifier().makeTemporary();
            matrix.getQualifier().layoutMatrix = ElmNone;
            return Finish(setup,
                          Aggregate(tree_.mapTypeToConstructorOp(matrix), matrix, rows, loc));
        }
        if (value->getBasicType() == EbtBool) value = Convert(value, EbtUint);
        const int size = value->getType().getVectorSize();
        return tree_.addUnaryNode(
            value->getBasicType() == EbtInt ? EOpIntBitsToFloat : EOpUintBitsToFloat, value, loc,
            Temporary(EbtFloat, size));
    }

    // ---- Walking the tree ----

    void Statement(TIntermNode* node) {
        if (!node) return;
        if (TIntermTyped* typed = node->getAsTyped()) {
            Expression(typed);
            return;
        }
        if (TIntermLoop* loop = node->getAsLoopNode()) {
            if (loop->*LoopParts::kTest) loop->*LoopParts::kTest = Scalar(loop->*LoopParts::kTest);
            if (loop->*LoopParts::kTerminal)
                loop->*LoopParts::kTerminal = Value(Expression(loop->*LoopParts::kTerminal));
            Statement(loop->*LoopParts::kBody);
        } else if (TIntermBranch* branch = node->getAsBranchNode()) {
            if (branch->getExpression())
                branch->setExpression(Value(Expression(branch->getExpression())));
        } else if (TIntermSwitch* sw = node->getAsSwitchNode()) {
            Statement(sw->getBody());
        }
    }

    // A child whose value the parent uses as it was typed: a comparison of matrices, which
    // glslang types as one bool, stands for its first component there.
    TIntermTyped* Scalar(TIntermTyped* node) {
        const TypeCopy before(node->getType());
        TIntermTyped* lowered = Value(Expression(node));
        if (!before.isArray() && !before.isMatrix() && IsLowered(lowered->getType()) &&
            !before.isStruct()) {
            const TSourceLoc loc = lowered->getLoc();
            TIntermTyped* row = Index(lowered, 0, loc);
            return row->getType().isVector() ? Index(row, 0, loc) : row;
        }
        return lowered;
    }

    // Lowers node and returns what replaces it (node itself when only types changed).
    TIntermTyped* Expression(TIntermTyped* node) {
        if (failed_) return node;
        if (TIntermSymbol* symbol = node->getAsSymbolNode()) {
            LowerType(symbol->getWritableType());
            return symbol;
        }
        if (node->getAsConstantUnion()) {
            LowerType(node->getWritableType());
            return node;
        }
        if (TIntermBinary* binary = node->getAsBinaryNode()) return Binary(binary);
        if (TIntermUnary* unary = node->getAsUnaryNode()) return Unary(unary);
        if (TIntermAggregate* aggregate = node->getAsAggregate()) return AggregateNode(aggregate);
        if (TIntermSelection* selection = node->getAsSelectionNode()) {
            selection->setCondition(Scalar(selection->getCondition()));
            if (TIntermNode* t = selection->getTrueBlock()) {
                if (t->getAsTyped())
                    selection->setTrueBlock(Value(Expression(t->getAsTyped())));
                else
                    Statement(t);
            }
            if (TIntermNode* f = selection->getFalseBlock()) {
                if (f->getAsTyped())
                    selection->setFalseBlock(Value(Expression(f->getAsTyped())));
                else
                    Statement(f);
            }
            LowerType(selection->getWritableType());
            return selection;
        }
        return node;
    }

    TIntermTyped* Binary(TIntermBinary* node) {
        const TOperator op = node->getOp();
        const TSourceLoc loc = node->getLoc();
        const TypeCopy before(node->getType());
        switch (op) {
            case EOpIndexDirect:
            case EOpIndexIndirect: {
                TIntermTyped* left = Expression(node->getLeft());
                node->setLeft(left);
                node->setRight(Scalar(node->getRight()));
                if (auto it = stored_.find(left); it != stored_.end()) {
                    TType element(left->getType(), 0);
                    element.getQualifier().storage = before.getQualifier().storage;
                    node->setType(element);
                    stored_[node] = it->second;
                } else {
                    LowerType(node->getWritableType());
                }
                return node;
            }
            case EOpIndexDirectStruct: {
                TIntermTyped* left = Value(Expression(node->getLeft()));
                node->setLeft(left);
                LowerType(node->getWritableType());
                const TTypeList* list =
                    left->getType().isStruct() ? left->getType().getStruct() : nullptr;
                const TIntermConstantUnion* member = node->getRight()->getAsConstantUnion();
                if (list && member) {
                    const int index = member->getConstArray()[0].getIConst();
                    if (auto it = storedMembers_.find({list, index}); it != storedMembers_.end()) {
                        TypeCopy t(*(*list)[index].type);
                        t.getQualifier().storage = before.getQualifier().storage;
                        node->setType(t);
                        stored_[node] = it->second;
                    }
                }
                return node;
            }
            case EOpVectorSwizzle: {
                TIntermTyped* left = Expression(node->getLeft());
                node->setLeft(left);
                if (auto it = stored_.find(left); it != stored_.end()) {
                    TType t = Temporary(EbtFloat, before.getVectorSize());
                    t.getQualifier().storage = before.getQualifier().storage;
                    node->setType(t);
                    stored_[node] = it->second;
                }
                return node;
            }
            case EOpMatrixSwizzle: {
                TIntermTyped* left = Value(Expression(node->getLeft()));
                if (!IsLowered(left->getType())) {
                    node->setLeft(left);
                    return node;
                }
                // Pairs of (row, column) constants: one component each.
                TIntermAggregate* pairs = node->getRight()->getAsAggregate();
                Setup setup;
                TIntermTyped* held = Hold(left, &setup);
                std::vector<TIntermTyped*> parts;
                for (size_t i = 0; pairs && i + 1 < pairs->getSequence().size(); i += 2) {
                    const int row = pairs->getSequence()[i]
                                        ->getAsConstantUnion()
                                        ->getConstArray()[0]
                                        .getIConst();
                    const int column = pairs->getSequence()[i + 1]
                                           ->getAsConstantUnion()
                                           ->getConstArray()[0]
                                           .getIConst();
                    TIntermTyped* r = Index(Clone(held), row, loc);
                    parts.push_back(r->getType().isVector() ? Index(r, column, loc) : r);
                }
                return Finish(setup,
                              Construct(Temporary(before.getBasicType(), before.getVectorSize()),
                                        parts, loc));
            }
            case EOpAssign:
                return Assign(node, Expression(node->getLeft()),
                              Value(Expression(node->getRight())));
            default:
                break;
        }
        if (const TOperator operation = AssignedOperation(op); operation != EOpNull) {
            TIntermTyped* left = Expression(node->getLeft());
            TIntermTyped* right = Value(Expression(node->getRight()));
            if (!IsLowered(left->getType()) && !stored_.count(left)) {
                node->setLeft(left);
                node->setRight(right);
                return node;
            }
            Setup pins;
            if (!Rereadable(left) && !Pin(left, &pins)) {
                Fail(loc, "assign",
                     "a compound assignment to an integer matrix whose place has side effects is "
                     "not supported");
                return node;
            }
            TIntermTyped* current = Value(Clone(left));
            TIntermTyped* result = nullptr;
            if (IsLowered(current->getType())) {
                result = RowByRow(operation, current, right, Logical(before), loc);
            } else {
                // A row or element of buffer memory held as float.
                TIntermBinary* plain = tree_.addBinaryNode(
                    operation, current, Convert(right, current->getBasicType()), loc);
                plain->setType(current->getType());
                result = plain;
            }
            return Finish(pins, Assign(node, left, result));
        }
        TIntermTyped* left = Value(Expression(node->getLeft()));
        TIntermTyped* right = Value(Expression(node->getRight()));
        const bool matrices = IsLowered(left->getType()) || IsLowered(right->getType());
        if (matrices && (IsComponentwiseBinary(op) || IsCompare(op))) {
            return RowByRow(op, left, right, before, loc);
        }
        if (matrices) {
            Fail(loc, OperatorName(op), "not supported on integer or bool matrices");
            return node;
        }
        node->setLeft(left);
        node->setRight(right);
        LowerType(node->getWritableType());
        return node;
    }

    static const char* OperatorName(TOperator op) {
        switch (op) {
            case EOpMatrixTimesMatrix:
            case EOpMatrixTimesVector:
            case EOpVectorTimesMatrix:
                return "mul";
            default:
                return "operator";
        }
    }

    // The type as the tree means it: the lowered form of an integer matrix.
    TypeCopy Logical(const TType& t) {
        TypeCopy copy(t);
        LowerType(copy);
        return copy;
    }

    // op applied to each row of two operands, at least one of them a lowered matrix.
    TIntermTyped* RowByRow(TOperator op, TIntermTyped* left, TIntermTyped* right,
                           const TType& before, const TSourceLoc& loc) {
        const TType& shape = IsLowered(left->getType()) ? left->getType() : right->getType();
        const int rows = shape.getOuterArraySize();
        const int columns = std::max(shape.getVectorSize(), 1);
        const bool compare = IsCompare(op);
        TBasicType basic = compare ? EbtBool : before.getBasicType();
        if (before.isArray() && !compare) basic = before.getBasicType();
        TOperator rowOp = op;
        if (op == EOpEqual) rowOp = columns > 1 ? EOpVectorEqual : EOpEqual;
        if (op == EOpNotEqual) rowOp = columns > 1 ? EOpVectorNotEqual : EOpNotEqual;
        if (op == EOpMatrixTimesScalar || op == EOpVectorTimesScalar || op == EOpMatrixTimesMatrix)
            rowOp = EOpMul;
        Setup setup;
        TIntermTyped* a = Hold(left, &setup);
        TIntermTyped* b = Hold(right, &setup);
        TIntermTyped* result = Rows(basic, rows, columns, loc, [&](int i) {
            TIntermTyped* x = Row(a, i, columns, loc);
            TIntermTyped* y = Row(b, i, columns, loc);
            if (!compare && op != EOpLeftShift && op != EOpRightShift) {
                x = Convert(x, basic);
                y = Convert(y, basic);
            }
            TIntermBinary* row = tree_.addBinaryNode(rowOp, x, y, loc);
            row->setType(Temporary(basic, columns));
            return static_cast<TIntermTyped*>(row);
        });
        return Finish(setup, result);
    }

    // left = right, where left may be buffer memory held as float.
    TIntermTyped* Assign(TIntermBinary* node, TIntermTyped* left, TIntermTyped* right) {
        if (auto it = stored_.find(left); it != stored_.end()) {
            stored_.erase(it);
            right = Floats(right, left->getType());
        }
        node->setLeft(left);
        node->setRight(right);
        node->setOp(EOpAssign);
        node->setType(left->getType());
        node->getWritableType().getQualifier().makeTemporary();
        return node;
    }

    TIntermTyped* Unary(TIntermUnary* node) {
        const TOperator op = node->getOp();
        const TSourceLoc loc = node->getLoc();
        const TypeCopy before(node->getType());
        const TypeCopy operandBefore(node->getOperand()->getType());
        if (op == EOpPreIncrement || op == EOpPreDecrement || op == EOpPostIncrement ||
            op == EOpPostDecrement) {
            TIntermTyped* place = Expression(node->getOperand());
            if (!IsLowered(place->getType()) && !stored_.count(place)) {
                node->setOperand(place);
                return node;
            }
            Setup setup;
            if (!Rereadable(place) && !Pin(place, &setup)) {
                Fail(loc, "++",
                     "an increment of an integer matrix whose place has side effects is not "
                     "supported");
                return node;
            }
            const TypeCopy logical = Logical(before);
            TIntermTyped* one = Int(1, loc);
            const TOperator step =
                op == EOpPreIncrement || op == EOpPostIncrement ? EOpAdd : EOpSub;
            TIntermTyped* old = nullptr;
            if (op == EOpPostIncrement || op == EOpPostDecrement) {
                // The value before the step, in a temporary of its own.
                TIntermTyped* current = Value(Clone(place));
                TIntermSymbol* temporary = NewTemporary(current->getType(), loc);
                TIntermBinary* keep = tree_.addBinaryNode(EOpAssign, temporary, current, loc);
                keep->setType(temporary->getType());
                setup.steps.push_back(keep);
                old = temporary;
            }
            TIntermTyped* next = RowByRow(step, Value(Clone(place)), one, logical, loc);
            TIntermBinary* assign = tree_.addBinaryNode(EOpAssign, place, next, loc);
            TIntermTyped* stored = Assign(assign, place, next);
            if (old) return Finish(setup, Comma(stored, Clone(old)));
            return Finish(setup, stored);
        }
        TIntermTyped* operand = Value(Expression(node->getOperand()));
        const bool fromMatrix = IsLowered(operand->getType());
        const bool toMatrix = IsIntegerMatrix(before);
        if (!fromMatrix && !toMatrix) {
            node->setOperand(operand);
            return node;
        }
        if (IsComponentwiseUnary(op) && fromMatrix) {
            const int rows = RowsOf(operand->getType());
            const int columns = ColumnsOf(operand->getType());
            Setup setup;
            TIntermTyped* held = Hold(operand, &setup);
            return Finish(setup, Rows(before.getBasicType(), rows, columns, loc, [&](int i) {
                              return static_cast<TIntermTyped*>(
                                  tree_.addUnaryNode(op, Index(Clone(held), i, loc), loc,
                                                     Temporary(before.getBasicType(), columns)));
                          }));
        }
        if (IsConversion(op)) return Reshape(operand, before, loc);
        if ((op == EOpAny || op == EOpAll) && fromMatrix) {
            Setup setup;
            TIntermTyped* held = Hold(operand, &setup);
            TIntermTyped* result = nullptr;
            for (int i = 0; i < RowsOf(operand->getType()); ++i) {
                TIntermTyped* row = Index(Clone(held), i, loc);
                if (row->getType().isVector())
                    row = tree_.addUnaryNode(op, row, loc, TType(EbtBool, EvqTemporary));
                if (!result) {
                    result = row;
                    continue;
                }
                TIntermBinary* both = tree_.addBinaryNode(
                    op == EOpAll ? EOpLogicalAnd : EOpLogicalOr, result, row, loc);
                both->setType(TType(EbtBool, EvqTemporary));
                result = both;
            }
            return Finish(setup, result);
        }
        if (op == EOpTranspose && fromMatrix) {
            Setup setup;
            TIntermTyped* held = Hold(operand, &setup);
            const int rows = RowsOf(operand->getType()), columns = ColumnsOf(operand->getType());
            return Finish(setup, Rows(before.getBasicType(), columns, rows, loc, [&](int j) {
                              std::vector<TIntermTyped*> parts;
                              for (int i = 0; i < rows; ++i)
                                  parts.push_back(Element(held, i, j, loc));
                              return Construct(Temporary(before.getBasicType(), rows), parts, loc);
                          }));
        }
        Fail(loc, "operator", "not supported on integer or bool matrices");
        return node;
    }

    // Component (i, j) of a lowered or float matrix.
    TIntermTyped* Element(TIntermTyped* held, int i, int j, const TSourceLoc& loc) {
        TIntermTyped* row = Index(Clone(held), i, loc);
        return row->getType().isVector() ? Index(row, j, loc) : row;
    }

    // A matrix as another matrix type: each row of the result from the same row of the
    // source, shortened or converted; matrix to float matrix included.
    TIntermTyped* Reshape(TIntermTyped* operand, const TType& to, const TSourceLoc& loc) {
        const TType& from = operand->getType();
        const bool fromMatrix = IsLowered(from) || from.isMatrix();
        if (!fromMatrix || !(to.isMatrix())) return Flatten({operand}, to, loc);
        const int rows = to.getMatrixCols(), columns = to.getMatrixRows();
        const int fromColumns = from.isMatrix() ? from.getMatrixRows() : ColumnsOf(from);
        Setup setup;
        TIntermTyped* held = Hold(operand, &setup);
        std::vector<TIntermTyped*> parts;
        for (int i = 0; i < rows; ++i) {
            TIntermTyped* row = Index(Clone(held), i, loc);
            if (columns < fromColumns) {
                std::vector<TIntermTyped*> cells;
                for (int j = 0; j < columns; ++j) cells.push_back(Element(held, i, j, loc));
                row = Construct(Temporary(row->getBasicType(), columns), cells, loc);
            }
            parts.push_back(Convert(row, to.getBasicType()));
        }
        if (IsIntegerBasic(to.getBasicType()))
            return Finish(setup,
                          Construct(MatrixType(to.getBasicType(), rows, columns), parts, loc));
        TypeCopy matrix(to);
        matrix.getQualifier().makeTemporary();
        return Finish(setup, Aggregate(tree_.mapTypeToConstructorOp(matrix), matrix, parts, loc));
    }

    // A constructor from the components of its arguments in order, as the platform builds
    // matrices and vectors from scalars, vectors and matrices.
    TIntermTyped* Flatten(std::vector<TIntermTyped*> args, const TType& to, const TSourceLoc& loc) {
        Setup setup;
        std::vector<TIntermTyped*> components;
        const size_t wanted = to.isMatrix() ? size_t(to.getMatrixCols() * to.getMatrixRows())
                                            : size_t(std::max(to.getVectorSize(), 1));
        for (TIntermTyped* arg : args) {
            // glslang repeats a comparison of matrices once per component it should give.
            if (components.size() >= wanted) break;
            TIntermTyped* held = Hold(arg, &setup);
            const TType& t = held->getType();
            if (IsLowered(t) || t.isMatrix()) {
                const int rows = t.isMatrix() ? t.getMatrixCols() : RowsOf(t);
                const int columns = t.isMatrix() ? t.getMatrixRows() : ColumnsOf(t);
                for (int i = 0; i < rows; ++i)
                    for (int j = 0; j < columns; ++j)
                        components.push_back(Element(held, i, j, loc));
            } else if (t.isVector()) {
                for (int j = 0; j < t.getVectorSize(); ++j)
                    components.push_back(Index(Clone(held), j, loc));
            } else if (t.isScalar()) {
                components.push_back(Clone(held));
            } else {
                Fail(loc, "constructor", "an integer matrix cannot be made from this argument");
                return args[0];
            }
        }
        const TBasicType basic = to.getBasicType();
        const int rows = to.isMatrix() ? to.getMatrixCols() : 1;
        const int columns = to.isMatrix() ? to.getMatrixRows() : std::max(to.getVectorSize(), 1);
        const size_t needed = static_cast<size_t>(rows * columns);
        if (components.size() == 1 && needed > 1) {
            TIntermTyped* one = Hold(components[0], &setup);
            components.assign(needed, nullptr);
            for (TIntermTyped*& c : components) c = Clone(one);
        }
        if (components.size() < needed) {
            Fail(loc, "constructor", "not enough data provided for construction");
            return args[0];
        }
        for (TIntermTyped*& c : components) c = Convert(c, basic);
        if (!to.isMatrix()) {
            components.resize(needed);
            return Finish(setup, Construct(Temporary(basic, columns), components, loc));
        }
        std::vector<TIntermTyped*> rowParts;
        for (int i = 0; i < rows; ++i) {
            std::vector<TIntermTyped*> cells(components.begin() + i * columns,
                                             components.begin() + (i + 1) * columns);
            rowParts.push_back(Construct(Temporary(basic, columns), cells, loc));
        }
        if (IsIntegerBasic(basic))
            return Finish(setup, Construct(MatrixType(basic, rows, columns), rowParts, loc));
        TypeCopy matrix(to);
        matrix.getQualifier().makeTemporary();
        return Finish(setup,
                      Aggregate(tree_.mapTypeToConstructorOp(matrix), matrix, rowParts, loc));
    }

    TIntermTyped* AggregateNode(TIntermAggregate* node) {
        const TOperator op = node->getOp();
        const TSourceLoc loc = node->getLoc();
        const TypeCopy before(node->getType());
        TIntermSequence& sequence = node->getSequence();
        if (IsConstructor(op) && !before.isArray() && !before.isStruct()) {
            std::vector<TIntermTyped*> args;
            bool matrices = IsIntegerMatrix(before);
            for (TIntermNode* child : sequence) {
                TIntermTyped* arg = Value(Expression(child->getAsTyped()));
                matrices = matrices || IsLowered(arg->getType());
                args.push_back(arg);
            }
            if (!matrices) {
                for (size_t i = 0; i < args.size(); ++i) sequence[i] = args[i];
                return node;
            }
            if (args.size() == 1 &&
                (IsLowered(args[0]->getType()) || args[0]->getType().isMatrix()) &&
                before.isMatrix())
                return Reshape(args[0], before, loc);
            return Flatten(args, before, loc);
        }
        if (IsComponentwiseBuiltIn(op) && IsIntegerMatrix(before)) {
            Setup setup;
            std::vector<TIntermTyped*> held;
            for (TIntermNode* child : sequence)
                held.push_back(Hold(Value(Expression(child->getAsTyped())), &setup));
            TypeCopy logical = Logical(before);
            const int rows = logical.getOuterArraySize(),
                      columns = std::max(logical.getVectorSize(), 1);
            return Finish(setup, Rows(before.getBasicType(), rows, columns, loc, [&](int i) {
                              TIntermTyped* call =
                                  Aggregate(op, Temporary(before.getBasicType(), columns), {}, loc);
                              for (TIntermTyped* h : held)
                                  call->getAsAggregate()->getSequence().push_back(
                                      Convert(Row(h, i, columns, loc), before.getBasicType()));
                              return call;
                          }));
        }
        for (size_t i = 0; i < sequence.size(); ++i) {
            TIntermNode*& child = sequence[i];
            TIntermTyped* typed = child ? child->getAsTyped() : nullptr;
            if (!typed) {
                Statement(child);
                continue;
            }
            TIntermTyped* lowered = Expression(typed);
            if (stored_.count(lowered)) {
                // Buffer memory held as float is read as a value; an out argument would
                // need it written back in its own form.
                const TQualifierList& qualifiers = node->getQualifierList();
                if (op == EOpFunctionCall && i < qualifiers.size() &&
                    (qualifiers[i] == EvqOut || qualifiers[i] == EvqInOut)) {
                    Fail(loc, "argument",
                         "an integer matrix in a buffer cannot be an out or inout argument; "
                         "copy it to a variable and back");
                    return node;
                }
                lowered = Value(lowered);
            }
            child = lowered;
        }
        const bool passesThrough = IsConstructor(op) || op == EOpFunctionCall ||
                                   op == EOpFunction || op == EOpSequence || op == EOpParameters ||
                                   op == EOpLinkerObjects || op == EOpNull || op == EOpComma;
        if (!passesThrough) {
            for (TIntermNode* child : sequence) {
                if (child && child->getAsTyped() && IsLowered(child->getAsTyped()->getType())) {
                    Fail(loc, "intrinsic", "not supported on integer or bool matrices");
                    return node;
                }
            }
        }
        LowerType(node->getWritableType());
        return node;
    }
};

}  // namespace

bool LowerIntegerMatrices(TIntermediate& tree, const std::string& fileName, std::string* log,
                          std::vector<std::string>* heldMembers) {
    TIntermNode* root = tree.getTreeRoot();
    if (!root) return true;
    Finder finder;
    root->traverse(&finder);
    if (!finder.found) return true;
    return Lowering(tree, fileName, log, heldMembers).Run();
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

namespace {

// The integer matrix shapes a text names, as typeRxC or matrix<type, R, C> (int and uint; bool
// matrices have no mul()). One pass over the tokens, without regular expressions: this runs on
// every compile.
void NamedIntegerMatrixShapes(const std::string& text,
                              std::set<std::tuple<std::string, int, int>>* shapes) {
    auto baseType = [](std::string_view word) -> std::string {
        if (word == "int") return "int";
        if (word == "uint" || word == "dword") return "uint";
        return "";
    };
    const std::vector<HlslToken> tokens = ScanHlsl(text);
    auto is = [&](size_t i, std::string_view spelling) {
        return i < tokens.size() && tokens[i].text == spelling;
    };
    // A dimension: one digit, 1 to 4.
    auto dimension = [&](size_t i) {
        if (i >= tokens.size() || tokens[i].text.size() != 1) return 0;
        const char d = tokens[i].text[0];
        return d >= '1' && d <= '4' ? d - '0' : 0;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].IsWord()) continue;
        const std::string_view word = tokens[i].text;
        const size_t size = word.size();
        if (size >= 6 && word[size - 2] == 'x') {
            const char r = word[size - 3], c = word[size - 1];
            const std::string base = baseType(word.substr(0, size - 3));
            if (!base.empty() && r >= '1' && r <= '4' && c >= '1' && c <= '4')
                shapes->insert({base, r - '0', c - '0'});
        } else if (word == "matrix" && is(i + 1, "<") && i + 2 < tokens.size() &&
                   tokens[i + 2].IsWord() && is(i + 3, ",") && dimension(i + 4) && is(i + 5, ",") &&
                   dimension(i + 6) && is(i + 7, ">")) {
            // matrix < type , R , C >
            const std::string base = baseType(tokens[i + 2].text);
            if (!base.empty()) shapes->insert({base, dimension(i + 4), dimension(i + 6)});
        }
    }
}

}  // namespace

std::string IntegerMatrixFunctions(const std::string& text) {
    std::set<std::tuple<std::string, int, int>> shapes;
    NamedIntegerMatrixShapes(text, &shapes);
    if (shapes.empty()) return "";
    std::set<std::string> made;
    std::string out;
    auto matrix = [](const std::string& t, int r, int c) {
        return t + std::to_string(r) + "x" + std::to_string(c);
    };
    auto vector = [](const std::string& t, int n) { return n == 1 ? t : t + std::to_string(n); };
    // mul(a, b) for an RxK a (or a K-vector when R is 0) and a KxC b (or a K-vector when C is 0).
    auto add = [&](const std::string& t, int r, int k, int c) {
        const std::string a = r ? matrix(t, r, k) : vector(t, k);
        const std::string b = c ? matrix(t, k, c) : vector(t, k);
        const std::string result = r && c ? matrix(t, r, c) : r ? vector(t, r) : vector(t, c);
        const std::string signature = a + "," + b;
        if (!made.insert(signature).second) return;
        out += result + " mul(" + a + " a, " + b + " b) { " + result + " r; ";
        for (int i = 0; i < std::max(r, 1); ++i) {
            for (int j = 0; j < std::max(c, 1); ++j) {
                out += "r";
                if (r && c)
                    out += "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
                else if (std::max(r, c) > 1)
                    out += "[" + std::to_string(r ? i : j) + "]";
                out += " = ";
                for (int m = 0; m < k; ++m) {
                    if (m) out += " + ";
                    out += "a";
                    if (r)
                        out += "[" + std::to_string(i) + "][" + std::to_string(m) + "]";
                    else if (k > 1)
                        out += "[" + std::to_string(m) + "]";
                    out += " * b";
                    if (c)
                        out += "[" + std::to_string(m) + "][" + std::to_string(j) + "]";
                    else if (k > 1)
                        out += "[" + std::to_string(m) + "]";
                }
                out += "; ";
            }
        }
        out += "return r; }\n";
    };
    for (const auto& [type, rows, columns] : shapes) {
        if (rows == 1 || columns == 1) continue;  // those are vectors to mul()
        add(type, rows, columns, 0);              // matrix times column vector
        add(type, 0, rows, columns);              // row vector times matrix
        for (int other = 2; other <= 4; ++other) {
            add(type, rows, columns, other);
            add(type, other, rows, columns);
        }
    }
    return out;
}

}  // namespace gw::d3dx
