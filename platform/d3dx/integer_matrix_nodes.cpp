// The lowering's tools: integer matrix types as arrays of rows, the nodes it builds (rows,
// temporaries, constructors, conversions), values read twice without being evaluated twice,
// and buffer memory that keeps a float matrix's bits.
#include "d3dx/integer_matrix_lowering.h"

#include "d3dx/integer_matrices.h"

namespace gw::d3dx::integer_matrix {
namespace {

// A member's name is kept when its type changes.
struct TypeFields : TType {
    // fieldName is protected in TType. Naming it through a derived struct is allowed, and the
    // pointer then works on any TType.
    static constexpr TString* TType::*kFieldName = &TypeFields::fieldName;
};

}  // namespace

// Rewrites the type in place. A lowered type is no longer a matrix, so lowering it again changes
// nothing.
void Lowering::LowerType(TType& type) {
    if (type.isStruct()) {
        const bool buffer =
            type.getBasicType() == EbtBlock &&
            (type.getQualifier().storage == EvqUniform || type.getQualifier().storage == EvqBuffer);
        LowerList(
            type.getWritableStruct(), buffer,
            buffer && type.getQualifier().storage == EvqUniform ? &type.getTypeName() : nullptr);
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
    // The row count becomes the innermost dimension, so the outer arrays are still indexed first:
    // int2x3 m[4] becomes 3-component vectors with dimensions [4][2].
    sizes->addInnerSize(rows);
    lowered.transferArraySizes(sizes);
    // shallowCopy overwrites the member name too, so it is taken out before the copy and put back
    // after it.
    TString* const name = type.*TypeFields::kFieldName;
    type.shallowCopy(lowered);
    type.*TypeFields::kFieldName = name;
}

void Lowering::LowerList(TTypeList* list, bool buffer, const TString* blockName) {
    // Types that use the same struct share one list, so the first visit rewrites it and later ones
    // stop here. The list's address is also the key under which Binary looks up stored members.
    if (!loweredLists_.insert(list).second) return;
    for (size_t i = 0; i < list->size(); ++i) {
        TType& member = *(*list)[i].type;
        if (buffer && member.isMatrix() && IsIntegerBasic(member.getBasicType())) {
            // Same memory as a float matrix of this shape, reinterpreted on access.
            storedMembers_[{list, static_cast<int>(i)}] = member.getBasicType();
            // An entry is the mark, then the block or struct name, the member's index and its
            // type: member 2 of block B holding int gives the mark and "B 2 int". Direct members
            // of a storage buffer come without a name and are not listed.
            if (blockName) {
                const TBasicType b = member.getBasicType();
                heldMembers_->push_back(std::string(kIntegerMatrixMark) + blockName->c_str() + " " +
                                        std::to_string(i) + " " +
                                        (b == EbtInt    ? "int"
                                         : b == EbtUint ? "uint"
                                                        : "bool"));
            }
            // This comes last because it erases the integer type that the records above take from
            // the member. Only the basic type changes; the matrix shape stays.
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

TIntermTyped* Lowering::Int(int value, const TSourceLoc& loc) {
    return tree_.addConstantUnion(value, loc, true);
}

// Goes one level into base: from a lowered matrix to a row, from a row to a component.
// addBinaryNode works out no type, so it is set here.
TIntermTyped* Lowering::Index(TIntermTyped* base, int i, const TSourceLoc& loc) {
    TIntermBinary* node = tree_.addBinaryNode(EOpIndexDirect, base, Int(i, loc), loc);
    TType element(base->getType(), 0);
    element.getQualifier().makeTemporary();
    node->setType(element);
    return node;
}

TIntermTyped* Lowering::Aggregate(TOperator op, const TType& type, std::vector<TIntermTyped*> args,
                                  const TSourceLoc& loc) {
    auto* node = new TIntermAggregate(op);
    node->setType(type);
    node->getWritableType().getQualifier().makeTemporary();
    node->setLoc(loc);
    for (TIntermTyped* arg : args) node->getSequence().push_back(arg);
    return node;
}

TIntermTyped* Lowering::Construct(const TType& type, std::vector<TIntermTyped*> parts,
                                  const TSourceLoc& loc) {
    // A lone scalar needs no constructor. It is returned without conversion, so parts must already
    // have the wanted basic type.
    if (!type.isArray() && !type.isVector() && !type.isMatrix() && parts.size() == 1 &&
        parts[0]->getType().isScalar())
        return parts[0];
    return Aggregate(tree_.mapTypeToConstructorOp(type), type, std::move(parts), loc);
}

TIntermTyped* Lowering::Convert(TIntermTyped* node, TBasicType to) {
    if (node->getBasicType() == to) return node;
    TIntermTyped* converted = tree_.addConversion(to, node);
    // addConversion returns null when it has no such conversion; the node then keeps its old type.
    return converted ? converted : node;
}

TIntermTyped* Lowering::Smear(TIntermTyped* scalar, int size, const TSourceLoc& loc) {
    if (size <= 1) return scalar;
    return Construct(Temporary(scalar->getBasicType(), size), {scalar}, loc);
}

// The qualifier is cleared so that a temporary made from a uniform's type can be written to. All
// temporaries share one name, and the id, one higher at each call, tells them apart.
TIntermSymbol* Lowering::NewTemporary(const TType& type, const TSourceLoc& loc) {
    TType t;
    t.shallowCopy(type);
    t.getQualifier().clear();
    t.getQualifier().makeTemporary();
    auto* symbol = new TIntermSymbol(nextId_++, *NewPoolTString("@matrix"), t);
    symbol->setLoc(loc);
    return symbol;
}

// a[i] passes, since reading it changes nothing. a[i++] or a call does not, since every further
// reading would run it again.
bool Lowering::Rereadable(const TIntermTyped* node) const {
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

// Each use needs its own nodes, because the walk edits nodes in place and stored_ is keyed by node
// address. A copied symbol still names the same variable.
TIntermTyped* Lowering::Clone(TIntermTyped* node) {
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
    // The mark goes with the copy; without it Value would take the buffer's bits for real floats.
    if (auto it = stored_.find(node); it != stored_.end()) stored_[copy] = it->second;
    return copy;
}

// The result can be given to Clone once per reading. The caller must pass setup to Finish, or the
// temporary is never assigned.
TIntermTyped* Lowering::Hold(TIntermTyped* value, Setup* setup) {
    if (Rereadable(value)) return value;
    TIntermSymbol* temporary = NewTemporary(value->getType(), value->getLoc());
    TIntermBinary* assign = tree_.addBinaryNode(EOpAssign, temporary, value, value->getLoc());
    assign->setType(temporary->getType());
    setup->steps.push_back(assign);
    return temporary;
}

bool Lowering::Pin(TIntermTyped* place, Setup* setup) {
    if (place->getAsSymbolNode()) return true;
    TIntermBinary* binary = place->getAsBinaryNode();
    if (!binary) return false;
    switch (binary->getOp()) {
        case EOpIndexDirect:
        case EOpIndexDirectStruct:
            // A direct index is a constant, so only the base can hold something to evaluate.
            return Pin(binary->getLeft(), setup);
        case EOpIndexIndirect:
            // The base comes first, so a[f()][g()] runs f before g. When Pin returns true, the
            // place has become Rereadable.
            if (!Pin(binary->getLeft(), setup)) return false;
            if (!Rereadable(binary->getRight())) binary->setRight(Hold(binary->getRight(), setup));
            return true;
        default:
            return false;
    }
}

TIntermTyped* Lowering::Comma(TIntermTyped* first, TIntermTyped* second) {
    auto* comma = new TIntermAggregate(EOpComma);
    comma->setType(second->getType());
    comma->setLoc(second->getLoc());
    comma->getSequence().push_back(first);
    comma->getSequence().push_back(second);
    return comma;
}

TIntermTyped* Lowering::Finish(Setup& setup, TIntermTyped* result) {
    // Wrapping from last to first makes the steps run in order: steps s1, s2 and result r give
    // (s1, (s2, r)).
    for (auto it = setup.steps.rbegin(); it != setup.steps.rend(); ++it)
        result = Comma(*it, result);
    return result;
}

// held must be something Clone can copy, as Hold returns. For three columns the scalar 5 gives (5,
// 5, 5), while a vector is used whole for every row.
TIntermTyped* Lowering::Row(TIntermTyped* held, int i, int columns, const TSourceLoc& loc) {
    const TType& t = held->getType();
    if (t.isArray() || t.isMatrix()) return Index(Clone(held), i, loc);
    if (t.isScalar()) return Smear(Clone(held), columns, loc);
    return Clone(held);
}

TypeCopy Lowering::MatrixType(TBasicType basic, int rows, int columns) {
    TypeCopy t(Temporary(basic, columns));
    auto* sizes = new TArraySizes;
    sizes->addInnerSize(rows);
    t.transferArraySizes(sizes);
    return t;
}

TIntermTyped* Lowering::Value(TIntermTyped* node) {
    auto it = stored_.find(node);
    if (it == stored_.end()) return node;
    const TBasicType basic = it->second;
    // The mark is removed before any Clone could copy it: from here on the node is a plain float
    // operand of the bit casts.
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
        // Every row reads the matrix, so it is held first. An int2x3 becomes two 3-vectors, each
        // the bit cast of one float row.
        TIntermTyped* held = Hold(node, &setup);
        TIntermTyped* rows = Rows(basic, t.getMatrixCols(), t.getMatrixRows(), loc, [&](int i) {
            TIntermTyped* row = Index(Clone(held), i, loc);
            return Bits(row, basic);
        });
        return Finish(setup, rows);
    }
    return Bits(node, basic);
}

TIntermTyped* Lowering::Bits(TIntermTyped* floats, TBasicType basic) {
    const int size = floats->getType().getVectorSize();
    TIntermUnary* bits =
        tree_.addUnaryNode(basic == EbtInt ? EOpFloatBitsToInt : EOpFloatBitsToUint, floats,
                           floats->getLoc(), Temporary(basic == EbtInt ? EbtInt : EbtUint, size));
    // A bool is tested as a uint, so any nonzero bits are true, even 0x80000000, which as a float
    // would be -0.0 and equal zero.
    if (basic != EbtBool) return bits;
    return Convert(bits, EbtBool);
}

TIntermTyped* Lowering::Floats(TIntermTyped* value, const TType& storedType) {
    const TSourceLoc loc = value->getLoc();
    // The reverse of Value: each row goes through Floats again with the row's type, and the float
    // rows are joined into a matrix.
    if (storedType.isMatrix()) {
        Setup setup;
        TIntermTyped* held = Hold(value, &setup);
        std::vector<TIntermTyped*> rows;
        for (int i = 0; i < storedType.getMatrixCols(); ++i)
            rows.push_back(Floats(Index(Clone(held), i, loc), TType(storedType, 0)));
        TypeCopy matrix(storedType);
        matrix.getQualifier().makeTemporary();
        matrix.getQualifier().layoutMatrix = ElmNone;
        return Finish(setup, Aggregate(tree_.mapTypeToConstructorOp(matrix), matrix, rows, loc));
    }
    // There is no bit cast from bool, so true is stored as the bits of uint 1 and false as 0,
    // which Bits reads back the same way.
    if (value->getBasicType() == EbtBool) value = Convert(value, EbtUint);
    const int size = value->getType().getVectorSize();
    return tree_.addUnaryNode(
        value->getBasicType() == EbtInt ? EOpIntBitsToFloat : EOpUintBitsToFloat, value, loc,
        Temporary(EbtFloat, size));
}

}  // namespace gw::d3dx::integer_matrix
