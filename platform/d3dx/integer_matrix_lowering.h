// The lowering of integer and bool matrices in glslang's tree, shared by the files that hold
// its parts: integer_matrix_nodes (types, building and reading nodes, buffer memory held as
// float), integer_matrix_operators (the walk and the operators), integer_matrix_constructors
// (constructors, reshapes and intrinsic calls), and integer_matrices (the entry points).
// Built without RTTI, as glslang is.
#pragma once

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gw::d3dx::integer_matrix {

// glslang's names, in this namespace only: every part reads and builds its tree.
using namespace glslang;

inline bool IsIntegerBasic(TBasicType b) { return b == EbtInt || b == EbtUint || b == EbtBool; }

// An integer or bool matrix value (arrays of them are lowered as arrays).
inline bool IsIntegerMatrix(const TType& t) {
    return t.isMatrix() && !t.isArray() && !t.isStruct() && IsIntegerBasic(t.getBasicType());
}

// glslang's types are copied with shallowCopy only.
class TypeCopy : public TType {
  public:
    explicit TypeCopy(const TType& t) { shallowCopy(t); }
    TypeCopy(const TypeCopy& t) : TType() { shallowCopy(t); }
};

inline TType Temporary(TBasicType basic, int size) {
    return size > 1 ? TType(basic, EvqTemporary, size) : TType(basic, EvqTemporary);
}

class Lowering {
  public:
    Lowering(TIntermediate& tree, const std::string& fileName, std::string* log,
             std::vector<std::string>* heldMembers)
        : tree_(tree), fileName_(fileName), log_(log), heldMembers_(heldMembers) {}

    bool Run();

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

    void Fail(const TSourceLoc& loc, const std::string& construct, const std::string& why);

    // ---- Types ----

    // RxC (glslang: R columns of C) -> array of R C-vectors, arrays kept outside.
    void LowerType(TType& type);

    void LowerList(TTypeList* list, bool buffer, const TString* blockName = nullptr);

    // ---- Building nodes ----

    TIntermTyped* Int(int value, const TSourceLoc& loc);

    TIntermTyped* Index(TIntermTyped* base, int i, const TSourceLoc& loc);

    TIntermTyped* Aggregate(TOperator op, const TType& type, std::vector<TIntermTyped*> args,
                            const TSourceLoc& loc);

    // An array or vector (or matrix) made of parts.
    TIntermTyped* Construct(const TType& type, std::vector<TIntermTyped*> parts,
                            const TSourceLoc& loc);

    TIntermTyped* Convert(TIntermTyped* node, TBasicType to);

    // A size-component vector (or scalar) of a scalar.
    TIntermTyped* Smear(TIntermTyped* scalar, int size, const TSourceLoc& loc);

    TIntermSymbol* NewTemporary(const TType& type, const TSourceLoc& loc);

    // A value that is a variable or constant (possibly indexed by constants or variables) can
    // be read again; Clone makes another node reading it.
    bool Rereadable(const TIntermTyped* node) const;

    TIntermTyped* Clone(TIntermTyped* node);

    // Readings of a value, one per use: its temporary's assignment is added to setup when the
    // value cannot be read twice.
    struct Setup {
        std::vector<TIntermTyped*> steps;
    };

    TIntermTyped* Hold(TIntermTyped* value, Setup* setup);

    // Makes a place (a variable indexed by expressions) readable twice: each index that is
    // not a plain variable or constant is evaluated once into a temporary, in setup. False for
    // places of another kind.
    bool Pin(TIntermTyped* place, Setup* setup);

    // first, then the value of second.
    TIntermTyped* Comma(TIntermTyped* first, TIntermTyped* second);

    TIntermTyped* Finish(Setup& setup, TIntermTyped* result);

    // Row i of an operand of a row-by-row operation: a row of a lowered matrix, a float
    // matrix's row, or a scalar or vector spread over the row.
    TIntermTyped* Row(TIntermTyped* held, int i, int columns, const TSourceLoc& loc);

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
    TypeCopy MatrixType(TBasicType basic, int rows, int columns);

    // Builds an array of rows with make(i) for each row.
    template <typename Make>
    TIntermTyped* Rows(TBasicType basic, int rows, int columns, const TSourceLoc& loc, Make make) {
        std::vector<TIntermTyped*> parts;
        for (int i = 0; i < rows; ++i) parts.push_back(make(i));
        return Construct(MatrixType(basic, rows, columns), parts, loc);
    }

    // ---- Buffer memory held as float ----

    // A read of buffer memory held as float, as the value it holds.
    TIntermTyped* Value(TIntermTyped* node);

    // Float bits as an int, uint or bool scalar or vector.
    TIntermTyped* Bits(TIntermTyped* floats, TBasicType basic);

    // A value as the float bits a buffer holds it in.
    TIntermTyped* Floats(TIntermTyped* value, const TType& storedType);

    // ---- Walking the tree ----

    void Statement(TIntermNode* node);

    // A child whose value the parent uses as it was typed: a comparison of matrices, which
    // glslang types as one bool, stands for its first component there.
    TIntermTyped* Scalar(TIntermTyped* node);

    // Lowers node and returns what replaces it (node itself when only types changed).
    TIntermTyped* Expression(TIntermTyped* node);

    TIntermTyped* Binary(TIntermBinary* node);

    static const char* OperatorName(TOperator op);

    // The type as the tree means it: the lowered form of an integer matrix.
    TypeCopy Logical(const TType& t);

    // op applied to each row of two operands, at least one of them a lowered matrix.
    TIntermTyped* RowByRow(TOperator op, TIntermTyped* left, TIntermTyped* right,
                           const TType& before, const TSourceLoc& loc);

    // left = right, where left may be buffer memory held as float.
    TIntermTyped* Assign(TIntermBinary* node, TIntermTyped* left, TIntermTyped* right);

    TIntermTyped* Unary(TIntermUnary* node);

    // Component (i, j) of a lowered or float matrix.
    TIntermTyped* Element(TIntermTyped* held, int i, int j, const TSourceLoc& loc);

    // A matrix as another matrix type: each row of the result from the same row of the
    // source, shortened or converted; matrix to float matrix included.
    TIntermTyped* Reshape(TIntermTyped* operand, const TType& to, const TSourceLoc& loc);

    // A constructor from the components of its arguments in order, as the platform builds
    // matrices and vectors from scalars, vectors and matrices.
    TIntermTyped* Flatten(std::vector<TIntermTyped*> args, const TType& to, const TSourceLoc& loc);

    TIntermTyped* AggregateNode(TIntermAggregate* node);
};

}  // namespace gw::d3dx::integer_matrix
