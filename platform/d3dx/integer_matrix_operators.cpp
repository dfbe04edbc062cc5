// The walk over the tree and the operators on integer matrices: each operation on a matrix
// becomes the same operation row by row, compound assignments and increments included, and a
// comparison of matrices gives a bool matrix.
#include "d3dx/integer_matrix_lowering.h"

namespace gw::d3dx::integer_matrix {
namespace {

// The loop node has no setters for its parts.
struct LoopParts : TIntermLoop {
    // These members are protected in TIntermLoop; pointers named through a derived struct reach
    // them on any loop node.
    static constexpr TIntermTyped* TIntermLoop::*kTest = &LoopParts::test;
    static constexpr TIntermTyped* TIntermLoop::*kTerminal = &LoopParts::terminal;
    static constexpr TIntermNode* TIntermLoop::*kBody = &LoopParts::body;
};

// Operations done component by component, on two operands.
bool IsComponentwiseBinary(TOperator op) {
    // Binary lets only these operators and the comparisons reach RowByRow with a matrix operand.
    // An operator added here must mean the same thing on single rows as on the whole matrix.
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
        // The three forms become one plain product, because RowByRow spreads a scalar operand over
        // the row before multiplying.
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
            // EOpNull tells Binary that the operator is not a compound assignment handled here.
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

// A range test, which depends on the order in which glslang's enum lists its conversion operators.
// Check it when that enum changes.
bool IsConversion(TOperator op) { return op >= EOpConvInt8ToBool && op <= EOpConvDoubleToFloat; }

}  // namespace

// Null is accepted, as for a loop without a body. Blocks and if statements are typed nodes to
// glslang, so they go through Expression, not through the branches below.
void Lowering::Statement(TIntermNode* node) {
    if (!node) return;
    if (TIntermTyped* typed = node->getAsTyped()) {
        Expression(typed);
        return;
    }
    if (TIntermLoop* loop = node->getAsLoopNode()) {
        // The parts are written back because lowering may return a new node. The test must stay a
        // single bool, hence Scalar, while the terminal expression may have any type.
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

TIntermTyped* Lowering::Scalar(TIntermTyped* node) {
    // The type is copied first because Expression changes types in place, and the check below
    // compares the old type with the new one.
    const TypeCopy before(node->getType());
    TIntermTyped* lowered = Value(Expression(node));
    if (!before.isArray() && !before.isMatrix() && IsLowered(lowered->getType()) &&
        !before.isStruct()) {
        const TSourceLoc loc = lowered->getLoc();
        // For two int2x3 operands, a == b lowers to two rows of three bools, and the result here
        // is component 0 of row 0. With one column the row is already a scalar.
        TIntermTyped* row = Index(lowered, 0, loc);
        return row->getType().isVector() ? Index(row, 0, loc) : row;
    }
    return lowered;
}

// The returned node may still be marked in stored_ as float memory. Callers that need its value
// pass it to Value; indexing, swizzles and assignments keep the mark so that they can work on the
// memory itself.
TIntermTyped* Lowering::Expression(TIntermTyped* node) {
    // After a failure nodes are returned untouched, so the rest of the walk ends without building
    // on a half-lowered tree.
    if (failed_) return node;
    if (TIntermSymbol* symbol = node->getAsSymbolNode()) {
        LowerType(symbol->getWritableType());
        return symbol;
    }
    // Only the type changes. glslang keeps a matrix constant column by column, and its columns are
    // the rows here, so the components already lie in the order of an array of rows.
    if (node->getAsConstantUnion()) {
        LowerType(node->getWritableType());
        return node;
    }
    if (TIntermBinary* binary = node->getAsBinaryNode()) return Binary(binary);
    if (TIntermUnary* unary = node->getAsUnaryNode()) return Unary(unary);
    if (TIntermAggregate* aggregate = node->getAsAggregate()) return AggregateNode(aggregate);
    // This serves both ?: and if statements, so an arm may be missing or may be a node without a
    // type.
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
        // The arms may now be arrays of rows, and the type of the selection has to match them.
        LowerType(selection->getWritableType());
        return selection;
    }
    return node;
}

TIntermTyped* Lowering::Binary(TIntermBinary* node) {
    const TOperator op = node->getOp();
    const TSourceLoc loc = node->getLoc();
    // Kept from before the operands are lowered; the cases below still need the type and storage
    // glslang gave this node.
    const TypeCopy before(node->getType());
    switch (op) {
        case EOpIndexDirect:
        case EOpIndexIndirect: {
            // The left side is not passed to Value, so b.m[1] on buffer memory reads one row
            // instead of converting the whole matrix.
            TIntermTyped* left = Expression(node->getLeft());
            node->setLeft(left);
            node->setRight(Scalar(node->getRight()));
            // The element of float memory is float memory too: a row of a stored int2x3 is a float
            // 3-vector marked as int. The mark moves on to this node, where Value or Assign will
            // find it.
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
            // The left side is lowered first, since lowering a block's type is what fills
            // storedMembers_ for the lookup below.
            TIntermTyped* left = Value(Expression(node->getLeft()));
            node->setLeft(left);
            LowerType(node->getWritableType());
            const TTypeList* list =
                left->getType().isStruct() ? left->getType().getStruct() : nullptr;
            const TIntermConstantUnion* member = node->getRight()->getAsConstantUnion();
            if (list && member) {
                const int index = member->getConstArray()[0].getIConst();
                // The node's own type has just become an array of rows, but the memory is a float
                // matrix. The member's type from the list replaces it, and the mark records what
                // the bits hold.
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
            // A swizzle of a stored row picks float components, so it stays float and carries the
            // mark on.
            if (auto it = stored_.find(left); it != stored_.end()) {
                TType t = Temporary(EbtFloat, before.getVectorSize());
                t.getQualifier().storage = before.getQualifier().storage;
                node->setType(t);
                stored_[node] = it->second;
            }
            return node;
        }
        case EOpMatrixSwizzle: {
            // Components may come from several rows, so a stored matrix is turned into its value
            // first. A float matrix keeps its swizzle.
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
            // The pairs (0, 1) and (1, 2) give a 2-vector of row 0's component 1 and row 1's
            // component 2. A one-column row is already the component.
            for (size_t i = 0; pairs && i + 1 < pairs->getSequence().size(); i += 2) {
                const int row =
                    pairs->getSequence()[i]->getAsConstantUnion()->getConstArray()[0].getIConst();
                const int column = pairs->getSequence()[i + 1]
                                       ->getAsConstantUnion()
                                       ->getConstArray()[0]
                                       .getIConst();
                TIntermTyped* r = Index(Clone(held), row, loc);
                parts.push_back(r->getType().isVector() ? Index(r, column, loc) : r);
            }
            return Finish(setup, Construct(Temporary(before.getBasicType(), before.getVectorSize()),
                                           parts, loc));
        }
        case EOpAssign:
            // The left side keeps its mark, which tells Assign to write float bits; the right side
            // is read as a value.
            return Assign(node, Expression(node->getLeft()), Value(Expression(node->getRight())));
        default:
            break;
    }
    if (const TOperator operation = AssignedOperation(op); operation != EOpNull) {
        TIntermTyped* left = Expression(node->getLeft());
        TIntermTyped* right = Value(Expression(node->getRight()));
        // Neither a lowered matrix nor float memory: the compound operator can stay as it is.
        if (!IsLowered(left->getType()) && !stored_.count(left)) {
            node->setLeft(left);
            node->setRight(right);
            return node;
        }
        // The place is both read and written below, so in a[f()] += b the index must go into a
        // temporary, or f would run twice.
        Setup pins;
        if (!Rereadable(left) && !Pin(left, &pins)) {
            Fail(loc, "assign",
                 "a compound assignment to an integer matrix whose place has side effects is "
                 "not supported");
            return node;
        }
        // Value works on a clone and uses up the clone's mark only. left keeps its own, which
        // Assign needs for the write.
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
        // The pinned indexes are evaluated before the assignment that uses them: (t = f(), a[t] =
        // a[t] + b).
        return Finish(pins, Assign(node, left, result));
    }
    // All other operators take values, so operands in float memory are converted here.
    TIntermTyped* left = Value(Expression(node->getLeft()));
    TIntermTyped* right = Value(Expression(node->getRight()));
    const bool matrices = IsLowered(left->getType()) || IsLowered(right->getType());
    if (matrices && (IsComponentwiseBinary(op) || IsCompare(op))) {
        return RowByRow(op, left, right, before, loc);
    }
    // Products such as matrix times vector combine rows with columns and cannot be done row by
    // row, so they are reported.
    if (matrices) {
        Fail(loc, OperatorName(op), "not supported on integer or bool matrices");
        return node;
    }
    node->setLeft(left);
    node->setRight(right);
    LowerType(node->getWritableType());
    return node;
}

const char* Lowering::OperatorName(TOperator op) {
    switch (op) {
        case EOpMatrixTimesMatrix:
        case EOpMatrixTimesVector:
        case EOpVectorTimesMatrix:
            return "mul";
        default:
            return "operator";
    }
}

// Works on a copy, so the type of the node itself is left alone.
TypeCopy Lowering::Logical(const TType& t) {
    TypeCopy copy(t);
    LowerType(copy);
    return copy;
}

TIntermTyped* Lowering::RowByRow(TOperator op, TIntermTyped* left, TIntermTyped* right,
                                 const TType& before, const TSourceLoc& loc) {
    // Either operand may be the matrix, as in 2 * m; the lowered one gives the shape, the left one
    // if both are.
    const TType& shape = IsLowered(left->getType()) ? left->getType() : right->getType();
    const int rows = shape.getOuterArraySize();
    const int columns = std::max(shape.getVectorSize(), 1);
    const bool compare = IsCompare(op);
    // glslang types a comparison of matrices as one bool, so a comparison's component type is set
    // here and not taken from before.
    TBasicType basic = compare ? EbtBool : before.getBasicType();
    if (before.isArray() && !compare) basic = before.getBasicType();
    TOperator rowOp = op;
    // On vectors EOpEqual gives a single bool for the whole row, while EOpVectorEqual gives one
    // per component. Scalar rows need the plain operator.
    if (op == EOpEqual) rowOp = columns > 1 ? EOpVectorEqual : EOpEqual;
    if (op == EOpNotEqual) rowOp = columns > 1 ? EOpVectorNotEqual : EOpNotEqual;
    if (op == EOpMatrixTimesScalar || op == EOpVectorTimesScalar || op == EOpMatrixTimesMatrix)
        rowOp = EOpMul;
    Setup setup;
    // left is held before right, so when both need temporaries, they are evaluated in source
    // order.
    TIntermTyped* a = Hold(left, &setup);
    TIntermTyped* b = Hold(right, &setup);
    TIntermTyped* result = Rows(basic, rows, columns, loc, [&](int i) {
        TIntermTyped* x = Row(a, i, columns, loc);
        TIntermTyped* y = Row(b, i, columns, loc);
        // For a comparison basic is bool, and converting the operands to it would make 2 == 3
        // true. A shift count may have another type than the value it shifts, so shifts are left
        // alone too.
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

// Reuses node for the assignment. For a compound assignment right must already contain the
// operation, since the operator is replaced: m += n becomes m = rows of m[i] + n[i].
TIntermTyped* Lowering::Assign(TIntermBinary* node, TIntermTyped* left, TIntermTyped* right) {
    if (auto it = stored_.find(left); it != stored_.end()) {
        // The mark is dropped because the memory is now written as what it is, with the right side
        // turned into float bits of the same shape.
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

TIntermTyped* Lowering::Unary(TIntermUnary* node) {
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
        // An int 1 is enough: RowByRow spreads it over each row and converts it to the matrix's
        // type, such as uint.
        TIntermTyped* one = Int(1, loc);
        const TOperator step = op == EOpPreIncrement || op == EOpPostIncrement ? EOpAdd : EOpSub;
        TIntermTyped* old = nullptr;
        if (op == EOpPostIncrement || op == EOpPostDecrement) {
            // The value before the step, in a temporary of its own.
            TIntermTyped* current = Value(Clone(place));
            TIntermSymbol* temporary = NewTemporary(current->getType(), loc);
            TIntermBinary* keep = tree_.addBinaryNode(EOpAssign, temporary, current, loc);
            keep->setType(temporary->getType());
            // Added after the steps from Pin, because this read of the place uses the indexes they
            // evaluate.
            setup.steps.push_back(keep);
            old = temporary;
        }
        TIntermTyped* next = RowByRow(step, Value(Clone(place)), one, logical, loc);
        TIntermBinary* assign = tree_.addBinaryNode(EOpAssign, place, next, loc);
        TIntermTyped* stored = Assign(assign, place, next);
        // The postfix form yields the old value: m++ becomes (t = m, (m = m + 1, t)). The prefix
        // form yields the assignment itself.
        if (old) return Finish(setup, Comma(stored, Clone(old)));
        return Finish(setup, stored);
    }
    TIntermTyped* operand = Value(Expression(node->getOperand()));
    const bool fromMatrix = IsLowered(operand->getType());
    // Checked on the type from before lowering: a float matrix converted to int has an operand
    // that is not lowered, yet still needs Reshape.
    const bool toMatrix = IsIntegerMatrix(before);
    if (!fromMatrix && !toMatrix) {
        node->setOperand(operand);
        return node;
    }
    // The operator is applied to each row: -m for an int2x3 gives the rows -m[0] and -m[1].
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
    // Each row is reduced to one bool and the rows are then joined, so all(m) with two rows is
    // all(m[0]) && all(m[1]), and any uses ||. Rows of a one-column matrix are scalars and need no
    // reduction.
    if ((op == EOpAny || op == EOpAll) && fromMatrix) {
        Setup setup;
        TIntermTyped* held = Hold(operand, &setup);
        TIntermTyped* result = nullptr;
        for (int i = 0; i < RowsOf(operand->getType()); ++i) {
            TIntermTyped* row = Index(Clone(held), i, loc);
            if (row->getType().isVector())
                row = tree_.addUnaryNode(op, row, loc, TType(EbtBool, EvqTemporary));
            // The first row starts the chain, so no neutral starting value is needed.
            if (!result) {
                result = row;
                continue;
            }
            TIntermBinary* both =
                tree_.addBinaryNode(op == EOpAll ? EOpLogicalAnd : EOpLogicalOr, result, row, loc);
            both->setType(TType(EbtBool, EvqTemporary));
            result = both;
        }
        return Finish(setup, result);
    }
    if (op == EOpTranspose && fromMatrix) {
        Setup setup;
        TIntermTyped* held = Hold(operand, &setup);
        const int rows = RowsOf(operand->getType()), columns = ColumnsOf(operand->getType());
        // Row and column counts change places. For a 2x3 matrix this makes three rows of two, row
        // j being (m[0][j], m[1][j]).
        return Finish(setup, Rows(before.getBasicType(), columns, rows, loc, [&](int j) {
                          std::vector<TIntermTyped*> parts;
                          for (int i = 0; i < rows; ++i) parts.push_back(Element(held, i, j, loc));
                          return Construct(Temporary(before.getBasicType(), rows), parts, loc);
                      }));
    }
    // Any other operator that takes an integer matrix or gives one is reported, and the node is
    // returned without its lowered operand.
    Fail(loc, "operator", "not supported on integer or bool matrices");
    return node;
}

}  // namespace gw::d3dx::integer_matrix
