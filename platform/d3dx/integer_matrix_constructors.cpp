// Integer matrices made from other values: constructors from the components of their
// arguments in order, a matrix as another matrix type, and the intrinsics that apply row by
// row (min, max, clamp).
#include "d3dx/integer_matrix_lowering.h"

namespace gw::d3dx::integer_matrix {
namespace {

// The two guards are markers around glslang's constructor operators, not constructors themselves,
// so both ends are excluded. Struct constructors lie inside the range too, which is why
// AggregateNode tests the type as well.
bool IsConstructor(TOperator op) {
    return op > EOpConstructGuardStart && op < EOpConstructGuardEnd;
}

// Each row of these results depends only on the same row of the operands, so one call per row
// gives the same values as one call on the whole matrix.
bool IsComponentwiseBuiltIn(TOperator op) { return op == EOpMin || op == EOpMax || op == EOpClamp; }

}  // namespace

// Reads component (i, j) of an operand already passed through Hold, cloning it so that each use
// has its own node in the tree. In a matrix of one column the row is already a scalar, and j is
// not used.
TIntermTyped* Lowering::Element(TIntermTyped* held, int i, int j, const TSourceLoc& loc) {
    TIntermTyped* row = Index(Clone(held), i, loc);
    return row->getType().isVector() ? Index(row, j, loc) : row;
}

// Converts matrix to matrix by position, so component (i, j) stays at (i, j). When either side is
// not a matrix there are no positions to keep, and Flatten takes the components in order instead.
TIntermTyped* Lowering::Reshape(TIntermTyped* operand, const TType& to, const TSourceLoc& loc) {
    const TType& from = operand->getType();
    const bool fromMatrix = IsLowered(from) || from.isMatrix();
    if (!fromMatrix || !(to.isMatrix())) return Flatten({operand}, to, loc);
    // glslang counts an HLSL row as a column: for int2x3, getMatrixCols() is 2 and getMatrixRows()
    // is 3. An operand already lowered is an array, so its width comes from ColumnsOf.
    const int rows = to.getMatrixCols(), columns = to.getMatrixRows();
    const int fromColumns = from.isMatrix() ? from.getMatrixRows() : ColumnsOf(from);
    Setup setup;
    TIntermTyped* held = Hold(operand, &setup);
    std::vector<TIntermTyped*> parts;
    for (int i = 0; i < rows; ++i) {
        TIntermTyped* row = Index(Clone(held), i, loc);
        // A narrower target keeps the leading components of each row. From int4x4 to int3x3, row 1
        // is built from (1,0), (1,1) and (1,2), and row 3 is never read.
        if (columns < fromColumns) {
            std::vector<TIntermTyped*> cells;
            for (int j = 0; j < columns; ++j) cells.push_back(Element(held, i, j, loc));
            row = Construct(Temporary(row->getBasicType(), columns), cells, loc);
        }
        parts.push_back(Convert(row, to.getBasicType()));
    }
    if (IsIntegerBasic(to.getBasicType()))
        return Finish(setup, Construct(MatrixType(to.getBasicType(), rows, columns), parts, loc));
    // A float target stays a real glslang matrix, constructed from the rows as its "columns". The
    // copied type drops the qualifier of the original, because the result is a computed value.
    TypeCopy matrix(to);
    matrix.getQualifier().makeTemporary();
    return Finish(setup, Aggregate(tree_.mapTypeToConstructorOp(matrix), matrix, parts, loc));
}

// Lines up the components of all arguments taken, row by row for matrices, then cuts that list
// into the target's shape. Components beyond the target's size are dropped: an int2x2 made into an
// int3 gives four and keeps (0,0), (0,1) and (1,0).
TIntermTyped* Lowering::Flatten(std::vector<TIntermTyped*> args, const TType& to,
                                const TSourceLoc& loc) {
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
                for (int j = 0; j < columns; ++j) components.push_back(Element(held, i, j, loc));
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
    // A single component fills the whole target, so int2x3(x) becomes six clones of x. It is held
    // first so that x is evaluated once.
    if (components.size() == 1 && needed > 1) {
        TIntermTyped* one = Hold(components[0], &setup);
        components.assign(needed, nullptr);
        for (TIntermTyped*& c : components) c = Clone(one);
    }
    // The returned argument only gives the caller a node to go on with; Fail has already made Run
    // return false.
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
        // Row i takes the components from i * columns up to (i + 1) * columns; for int2x3, row 1
        // takes components 3 to 5.
        std::vector<TIntermTyped*> cells(components.begin() + i * columns,
                                         components.begin() + (i + 1) * columns);
        rowParts.push_back(Construct(Temporary(basic, columns), cells, loc));
    }
    if (IsIntegerBasic(basic))
        return Finish(setup, Construct(MatrixType(basic, rows, columns), rowParts, loc));
    TypeCopy matrix(to);
    matrix.getQualifier().makeTemporary();
    return Finish(setup, Aggregate(tree_.mapTypeToConstructorOp(matrix), matrix, rowParts, loc));
}

// Lowers the arguments before deciding about the node, since only then does IsLowered show which
// of them were integer matrices. Constructors and componentwise intrinsics are replaced by new
// nodes; the rest keep their node and get new children.
TIntermTyped* Lowering::AggregateNode(TIntermAggregate* node) {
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
        // The node stays, but its arguments may have been replaced while they were lowered, so
        // they are put back.
        if (!matrices) {
            for (size_t i = 0; i < args.size(); ++i) sequence[i] = args[i];
            return node;
        }
        // One matrix made into another must go by position. Flatten would fill an int3x3 from the
        // first nine components of an int4x4, starting row 1 with (0,3) instead of (1,0).
        if (args.size() == 1 && (IsLowered(args[0]->getType()) || args[0]->getType().isMatrix()) &&
            before.isMatrix())
            return Reshape(args[0], before, loc);
        return Flatten(args, before, loc);
    }
    if (IsComponentwiseBuiltIn(op) && IsIntegerMatrix(before)) {
        Setup setup;
        std::vector<TIntermTyped*> held;
        // Each operand is read once per row, so all are held before the first row is built. A
        // clamp on int2x3 becomes two clamps on int3, with every operand row converted to the
        // result's basic type.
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
    // These operators only carry their operands along, so a lowered matrix may pass as an array.
    // Constructors that get this far build arrays or structs. Any other operator given a lowered
    // operand is reported as an error, because nothing here splits it into rows.
    const bool passesThrough = IsConstructor(op) || op == EOpFunctionCall || op == EOpFunction ||
                               op == EOpSequence || op == EOpParameters || op == EOpLinkerObjects ||
                               op == EOpNull || op == EOpComma;
    if (!passesThrough) {
        for (TIntermNode* child : sequence) {
            if (child && child->getAsTyped() && IsLowered(child->getAsTyped()->getType())) {
                Fail(loc, "intrinsic", "not supported on integer or bool matrices");
                return node;
            }
        }
    }
    // The node's own type follows its children: a call that returns an integer matrix, or a
    // constructor of a struct holding one, must agree with the lowered form.
    LowerType(node->getWritableType());
    return node;
}

}  // namespace gw::d3dx::integer_matrix
