// The source pass before glslang: rewrites over the shared token scan (comments, strings and
// preprocessor lines kept apart, #line numbers followed), each applied to the previous one's
// output. A rewrite whose keyword is not in the text costs one search.
#include "d3dx/hlsl_dialect.h"

#include "d3dx/class_lowering.h"
#include "d3dx/hlsl_tokens.h"
#include "d3dx/matrix_forms.h"
#include "d3dx/matrix_parameters.h"
#include "d3dx/source_edits.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace gw::d3dx {
namespace {

// The tokens of a text, read by index.
class Tokens {
  public:
    explicit Tokens(const std::string& text) : tokens_(ScanHlsl(text)) {}

    size_t size() const { return tokens_.size(); }
    const HlslToken& operator[](size_t i) const { return tokens_[i]; }
    std::string Text(size_t i) const { return std::string(tokens_[i].text); }
    bool Is(size_t i, const char* spelling) const {
        return i < tokens_.size() && tokens_[i].text == spelling;
    }

  private:
    std::vector<HlslToken> tokens_;
};

// The code tokens (no preprocessor lines), with the partner of every bracket.
class Code {
  public:
    // Indices used outside this class count code tokens only; index_ maps them to positions in the
    // full token list.
    explicit Code(const std::string& text) : all_(text) {
        for (size_t i = 0; i < all_.size(); ++i) {
            if (!all_[i].directive) index_.push_back(i);
        }
        const size_t n = index_.size();
        // The value n stands for "no partner" in match_ and for "file scope" in block_.
        match_.assign(n, n);
        block_.assign(n, n);
        std::vector<size_t> open;
        std::vector<size_t> braces;
        for (size_t i = 0; i < n; ++i) {
            // Recorded before the brace is pushed or popped, so a "{" belongs to the block around
            // it, while a "}" still belongs to the block it closes.
            block_[i] = braces.empty() ? n : braces.back();
            if (Is(i, "(") || Is(i, "[") || Is(i, "{")) {
                open.push_back(i);
                if (Is(i, "{")) braces.push_back(i);
            } else if (Is(i, ")") || Is(i, "]") || Is(i, "}")) {
                // A closing bracket with nothing open is ignored and keeps n as its partner. The
                // kinds are not compared: a closer pairs with the latest opener.
                if (!open.empty()) {
                    match_[open.back()] = i;
                    match_[i] = open.back();
                    if (Is(open.back(), "{") && !braces.empty()) braces.pop_back();
                    open.pop_back();
                }
            }
        }
    }

    size_t size() const { return index_.size(); }
    const HlslToken& operator[](size_t i) const { return all_[index_[i]]; }
    bool Is(size_t i, const char* spelling) const {
        return i < size() && all_.Is(index_[i], spelling);
    }
    bool Word(size_t i) const { return i < size() && (*this)[i].IsWord(); }
    std::string Text(size_t i) const { return all_.Text(index_[i]); }
    // The partner of the bracket at i (size() when there is none).
    size_t Match(size_t i) const { return i < size() ? match_[i] : size(); }
    // The innermost { around i (size() at file scope).
    size_t Block(size_t i) const { return i < size() ? block_[i] : size(); }

    // The first token after the statement that starts at i.
    size_t SkipStatement(size_t i) const {
        const size_t n = size();
        while (i < n && Is(i, "[")) i = After(i);  // attributes
        if (i >= n) return n;
        if (Is(i, "{")) return After(i);
        // The body is a statement in its own right, so recursion finds its end: for "for (...) s
        // += i; t = s;" the answer is the token t. A header without its parenthesis gives n.
        if (Is(i, "for") || Is(i, "while") || Is(i, "switch"))
            return Is(i + 1, "(") ? SkipStatement(After(i + 1)) : n;
        if (Is(i, "if")) {
            if (!Is(i + 1, "(")) return n;
            // The nested call consumes any else that belongs to an inner if, so an else found at k
            // is this one's.
            const size_t k = SkipStatement(After(i + 1));
            return Is(k, "else") ? SkipStatement(k + 1) : k;
        }
        // The trailing while is taken here as part of the do; otherwise it would look like a loop
        // of its own.
        if (Is(i, "do")) {
            size_t k = SkipStatement(i + 1);
            if (Is(k, "while") && Is(k + 1, "(")) k = After(k + 1);
            return Is(k, ";") ? k + 1 : k;
        }
        // A plain statement runs to its ";". Brackets are jumped over whole, so a semicolon within
        // them does not end it. A "}" ends the enclosing block and is left for the caller.
        while (i < n) {
            if (Is(i, "(") || Is(i, "[") || Is(i, "{")) {
                i = After(i);
            } else if (Is(i, ";")) {
                return i + 1;
            } else if (Is(i, "}")) {
                return i;
            } else {
                ++i;
            }
        }
        return n;
    }

  private:
    // An unmatched bracket has size() as its partner; the limit turns size() + 1 back into size(),
    // which ends the loops that advance with this.
    size_t After(size_t open) const { return std::min(size(), Match(open) + 1); }

    Tokens all_;
    std::vector<size_t> index_;
    std::vector<size_t> match_;
    std::vector<size_t> block_;
};

bool IsIntName(const std::string& word) {
    // int, int1..int4, int1x1..int4x4
    if (word.compare(0, 3, "int") != 0) return false;
    const std::string rest = word.substr(3);
    if (rest.empty()) return true;
    auto dim = [](char c) { return c >= '1' && c <= '4'; };
    if (rest.size() == 1) return dim(rest[0]);
    return rest.size() == 3 && dim(rest[0]) && rest[1] == 'x' && dim(rest[2]);
}

// "unsigned int" -> "uint", in macros too.
std::string RewriteUnsigned(const std::string& text) {
    if (text.find("unsigned") == std::string::npos) return text;
    Tokens tokens(text);
    std::vector<SourceEdit> edits;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!tokens.Is(i, "unsigned") || !tokens[i + 1].IsWord() || !IsIntName(tokens.Text(i + 1)))
            continue;
        edits.push_back({tokens[i].offset, tokens[i].end(), ""});
        edits.push_back({tokens[i + 1].offset, tokens[i + 1].offset, "u"});
    }
    return edits.empty() ? text : ApplyEdits(text, std::move(edits));
}

// static declarations out of cbuffer and tbuffer blocks, each to just after its block, at its
// own line number.
bool MayHaveBufferStatics(const std::string& text) {
    return text.find("static") != std::string::npos &&
           (text.find("cbuffer") != std::string::npos || text.find("tbuffer") != std::string::npos);
}

std::string MoveBufferStatics(const std::string& text, const Code& code) {
    std::vector<SourceEdit> edits;
    const size_t n = code.size();
    for (size_t i = 0; i < n; ++i) {
        if (!(code.Is(i, "cbuffer") || code.Is(i, "tbuffer")) || code.Block(i) != n) continue;
        size_t open = i + 1;
        while (open < n && !code.Is(open, "{") && !code.Is(open, ";")) ++open;
        if (!code.Is(open, "{") || code.Match(open) >= n) continue;
        const size_t close = code.Match(open);
        const size_t after = code.Is(close + 1, ";") ? close + 1 : close;
        std::string moved;
        bool statementStart = true;
        for (size_t k = open + 1; k < close; ++k) {
            if (statementStart && code.Is(k, "static")) {
                size_t end = k;
                while (end < close && !code.Is(end, ";")) {
                    end = (code.Is(end, "{") || code.Is(end, "(") || code.Is(end, "["))
                              ? code.Match(end) + 1
                              : end + 1;
                }
                if (end >= close) break;
                const size_t begin = code[k].offset;
                const size_t stop = code[end].end();
                moved += "\n#line " + std::to_string(code[k].line) + "\n" +
                         text.substr(begin, stop - begin);
                edits.push_back({begin, stop, NewlinesOf(text, begin, stop)});
                k = end;
                statementStart = true;
                continue;
            }
            if (code.Is(k, "{") || code.Is(k, "(") || code.Is(k, "[")) {
                k = code.Match(k);
                statementStart = false;
                continue;
            }
            statementStart = code.Is(k, ";");
        }
        if (moved.empty()) continue;
        // The rest of the buffer's last line follows, numbered as it was.
        moved += "\n#line " + std::to_string(code[after].line) + "\n";
        edits.push_back({code[after].end(), code[after].end(), moved});
        i = close;
    }
    return edits.empty() ? text : ApplyEdits(text, std::move(edits));
}

// Takes scalars only, since the helper functions build vector<type, count> from the name; "uint2"
// is therefore refused.
bool IsScalarTypeName(const std::string& word) {
    static const char* const kNames[] = {"bool",       "int",      "uint",     "dword",
                                         "float",      "half",     "double",   "min16float",
                                         "min10float", "min16int", "min12int", "min16uint"};
    for (const char* name : kNames) {
        if (word == name) return true;
    }
    return false;
}

// The first token after the operand of a cast that ends just before at: unary operators, a
// primary (a name, a literal or a parenthesised expression) and its postfix parts.
size_t SkipCastOperand(const Code& code, size_t at) {
    // A cast binds tighter than a binary operator, so in "(uint[4])v.xyzw + w" the operand ends
    // after xyzw. When nothing that can be an operand follows, the result is at itself, which the
    // caller takes as "not a cast".
    const size_t n = code.size();
    while (code.Is(at, "-") || code.Is(at, "+") || code.Is(at, "!") || code.Is(at, "~")) ++at;
    if (code.Is(at, "(")) {
        at = code.Match(at) + 1;
    } else if (at < n && !code.Is(at, ";") && !code.Is(at, ")") && !code.Is(at, ",")) {
        ++at;
    } else {
        return at;
    }
    // Calls, subscripts and member names may follow one another in any number, as in
    // "f(x).rows[1]".
    for (;;) {
        if (code.Is(at, "(") || code.Is(at, "[")) {
            at = code.Match(at) + 1;
        } else if (code.Is(at, ".") && code.Word(at + 1)) {
            at += 2;
        } else {
            return std::min(at, n);
        }
    }
}

// The first token of the declaration at file scope that holds token i: the one after the last
// ";" or "}" at file scope before it.
size_t FileScopeStart(const Code& code, size_t i) {
    const size_t n = code.size();
    size_t outer = i;
    while (code.Block(outer) < n) outer = code.Block(outer);
    size_t start = outer;
    while (start > 0 &&
           !((code.Is(start - 1, ";") || code.Is(start - 1, "}")) && code.Block(start - 1) == n))
        --start;
    return start;
}

// "(uint[4])value": a vector's components (or a scalar repeated, or an array) as an array,
// through a function made for the element type and count, defined once before the first
// declaration that needs it.
// "[digits])" somewhere: what every cast to an array has.
bool MayHaveArrayCasts(const std::string& text) {
    // A cheap test on the raw text, comments included. A false hit such as "f(a[2])" costs a token
    // scan and changes nothing, because RewriteArrayCasts checks the type name.
    for (size_t at = text.find("])"); at != std::string::npos; at = text.find("])", at + 1)) {
        size_t digits = at;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
        if (digits < at && digits > 0 && text[digits - 1] == '[') return true;
    }
    return false;
}

std::string RewriteArrayCasts(const std::string& text, const Code& code) {
    std::vector<SourceEdit> edits;
    const size_t n = code.size();
    std::map<size_t, std::string> helpersBefore;  // declaration start -> functions
    std::map<std::string, bool> defined;
    for (size_t i = 0; i + 5 < n; ++i) {
        if (!code.Is(i, "(") || !code.Word(i + 1) || !code.Is(i + 2, "[") || !code.Is(i + 4, "]") ||
            !code.Is(i + 5, ")"))
            continue;
        const std::string type = code.Text(i + 1);
        const std::string count = code.Text(i + 3);
        const int elements = std::atoi(count.c_str());
        if (!IsScalarTypeName(type) || elements < 1 || elements > 4 ||
            count != std::to_string(elements))
            continue;
        const size_t end = SkipCastOperand(code, i + 6);
        if (end == i + 6) continue;
        const std::string name = type + "_" + count;
        edits.push_back({code[i].offset, code[i + 5].end(), "gw_array_cast_" + name + "("});
        edits.push_back({code[end - 1].end(), code[end - 1].end(), ")"});
        if (defined[name]) continue;
        defined[name] = true;
        const size_t start = FileScopeStart(code, i);
        std::string components;
        for (int c = 0; c < elements; ++c)
            components += (c ? ", v[" : "v[") + std::to_string(c) + "]";
        const std::string array = "gw_array_" + name;
        std::string& helpers = helpersBefore[start];
        helpers += "\n#ifndef GW_ARRAY_CAST_" + name + "\n#define GW_ARRAY_CAST_" + name +
                   "\ntypedef " + type + " " + array + "[" + count + "];\n" + array +
                   " gw_array_cast_" + name + "(vector<" + type + ", " + count + "> v) { " + array +
                   " a = { " + components + " }; return a; }\n" + array + " gw_array_cast_" + name +
                   "(" + type + " v[" + count + "]) { return v; }" + "\n#endif";
    }
    for (const auto& [start, helpers] : helpersBefore) {
        edits.push_back({code[start].offset, code[start].offset,
                         helpers + "\n#line " + std::to_string(code[start].line) + "\n"});
    }
    return edits.empty() ? text : ApplyEdits(text, std::move(edits));
}

// A for loop's header declaration: "type name [= ...], name [= ...]".
struct LoopDeclaration {
    size_t typeBegin = 0;  // code token indices
    size_t typeEnd = 0;    // first token after the type
    std::vector<size_t> names;
    std::string type;  // its text
};

bool ReadLoopDeclaration(const Code& code, const std::string& text, size_t forToken,
                         LoopDeclaration* declaration) {
    const size_t open = forToken + 1;
    if (!code.Is(open, "(")) return false;
    const size_t close = code.Match(open);
    size_t semicolon = open + 1;
    while (semicolon < close && !code.Is(semicolon, ";")) {
        semicolon = (code.Is(semicolon, "(") || code.Is(semicolon, "{") || code.Is(semicolon, "["))
                        ? code.Match(semicolon) + 1
                        : semicolon + 1;
    }
    if (semicolon >= close) return false;
    size_t k = open + 1;
    declaration->typeBegin = k;
    while (code.Is(k, "const") || code.Is(k, "precise")) ++k;
    if (!code.Word(k)) return false;
    ++k;
    if (code.Is(k, "<")) {  // vector<float, 3> and the like
        while (k < semicolon && !code.Is(k, ">")) ++k;
        ++k;
    }
    if (!code.Word(k) || k >= semicolon) return false;
    declaration->typeEnd = k;
    declaration->type = text.substr(code[declaration->typeBegin].offset,
                                    code[k - 1].end() - code[declaration->typeBegin].offset);
    // Declarators, split at the commas outside brackets.
    bool expectName = true;
    for (; k < semicolon; ++k) {
        if (expectName) {
            if (!code.Word(k) || code.Is(k + 1, "[")) return false;  // arrays left alone
            declaration->names.push_back(k);
            expectName = false;
        } else if (code.Is(k, "(") || code.Is(k, "{") || code.Is(k, "[")) {
            k = code.Match(k);
        } else if (code.Is(k, ",")) {
            expectName = true;
        }
    }
    return !declaration->names.empty();
}

// Whether the name is read after the loop in its block, other than inside a later loop that
// declares it again (in that block or deeper), where the name is that loop's own.
bool UsedAfter(const Code& code, const std::string& text, size_t loopEnd, size_t block,
               const std::string& name) {
    // A name lives no longer than its enclosing block, so the search stops at that block's closing
    // brace.
    const size_t end = block < code.size() ? code.Match(block) : code.size();
    for (size_t k = loopEnd; k < end && k < code.size(); ++k) {
        if (code.Is(k, "for")) {
            LoopDeclaration later;
            if (ReadLoopDeclaration(code, text, k, &later)) {
                bool redeclares = false;
                for (size_t at : later.names) redeclares |= code.Is(at, name.c_str());
                if (redeclares) {
                    // One back, because the loop's own increment then lands on the first token
                    // after the skipped loop.
                    k = code.SkipStatement(k) - 1;
                    continue;
                }
            }
        }
        // After a "." the word is a member or swizzle, not the variable.
        if (code.Word(k) && code.Is(k, name.c_str()) && !code.Is(k - 1, ".")) return true;
    }
    return false;
}

std::string KeepLoopVariables(const std::string& text, const Code& code,
                              const std::string& fileName, std::string* warnings) {
    std::vector<SourceEdit> edits;
    const size_t n = code.size();
    // Per block: the names a loop header declared so far, with the type of each, and whether
    // it now lives in the block (declared before its loop).
    struct Declared {
        std::string type;
        bool inBlock = false;
    };
    std::map<size_t, std::map<std::string, Declared>> declared;
    for (size_t f = 0; f < n; ++f) {
        if (!code.Is(f, "for")) continue;
        LoopDeclaration decl;
        if (!ReadLoopDeclaration(code, text, f, &decl)) continue;
        const size_t block = code.Block(f);
        if (block >= n) continue;
        std::map<std::string, Declared>& names = declared[block];
        // Attributes belong to the loop: a declaration goes before them.
        size_t first = f;
        while (first > 0 && code.Is(first - 1, "]") && code.Match(first - 1) < first - 1)
            first = code.Match(first - 1);
        const bool atStatement = first == 0 || code.Is(first - 1, ";") || code.Is(first - 1, "{") ||
                                 code.Is(first - 1, "}");
        const size_t loopEnd = code.SkipStatement(f);
        bool anyUsedAfter = false, allInBlock = true, sameType = true;
        for (size_t at : decl.names) {
            const std::string name = code.Text(at);
            auto seen = names.find(name);
            if (seen != names.end()) {
                *warnings += fileName + "(" + std::to_string(code[at].line) + "," +
                             std::to_string(code[at].column) + "): warning X3078: '" + name +
                             "': loop control variable conflicts with a previous declaration "
                             "in the outer scope; most recent declaration will be used\n";
                allInBlock &= seen->second.inBlock;
                sameType &= seen->second.type == decl.type;
            } else {
                allInBlock = false;
            }
            anyUsedAfter |= UsedAfter(code, text, loopEnd, block, name);
        }
        const bool reuse = allInBlock && sameType;
        const bool hoist = !reuse && anyUsedAfter && atStatement && sameType;
        if (reuse || hoist) {
            std::string declaration;
            for (size_t at : decl.names) {
                Declared& d = names[code.Text(at)];
                if (d.inBlock) continue;
                declaration += (declaration.empty() ? decl.type + " " : ", ") + code.Text(at);
                d = {decl.type, true};
            }
            if (!declaration.empty())
                edits.push_back({code[first].offset, code[first].offset, declaration + "; "});
            // The header now assigns: "for (i = 0; ...".
            edits.push_back({code[decl.typeBegin].offset, code[decl.typeEnd].offset, ""});
        } else {
            for (size_t at : decl.names) names.emplace(code.Text(at), Declared{decl.type, false});
        }
    }
    return edits.empty() ? text : ApplyEdits(text, std::move(edits));
}

// "#pragma once": the file's text goes between a guard named for the file, so that it is read
// once however often it is included. The directive's line stays, empty; the guard's lines
// before the text are numbered away with #line.
bool MayHavePragmaOnce(const std::string& text) {
    return text.find("once") != std::string::npos && text.find("pragma") != std::string::npos;
}

std::string GuardName(const std::string& fileName) {
    // The same file by another spelling of its path ("./a.hlsli") gets the same guard.
    const std::string name = std::filesystem::path(fileName).lexically_normal().string();
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("GW_PRAGMA_ONCE_") + digits;
}

std::string RewritePragmaOnce(const std::string& text, const std::string& fileName) {
    Tokens tokens(text);
    std::vector<SourceEdit> onceLines;
    for (size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (!tokens[i].directive || !tokens.Is(i, "#") || !tokens.Is(i + 1, "pragma") ||
            !tokens.Is(i + 2, "once") || tokens[i + 1].line != tokens[i].line ||
            tokens[i + 2].line != tokens[i].line)
            continue;
        if (i + 3 < tokens.size() && tokens[i + 3].directive &&
            tokens[i + 3].line == tokens[i].line)
            continue;  // "#pragma once something": not this directive
        onceLines.push_back({tokens[i].offset, tokens[i + 2].end(), ""});
    }
    if (onceLines.empty()) return text;
    const std::string guard = GuardName(fileName);
    std::vector<SourceEdit> edits = {
        {0, 0, "#ifndef " + guard + "\n#define " + guard + "\n#line 1\n"}};
    edits.insert(edits.end(), onceLines.begin(), onceLines.end());
    edits.push_back({text.size(), text.size(),
                     std::string(text.empty() || text.back() == '\n' ? "" : "\n") + "#endif\n"});
    return ApplyEdits(text, std::move(edits));
}

// Atomics, two rewrites:
//  - "buffer.InterlockedAdd(0, 1, old)": a byte-address buffer's atomics take uint values,
//    where glslang keeps each argument's own type (an int literal then gives an atomic that
//    the validator refuses). Each value argument becomes uint(...); the out argument stays.
//  - InterlockedCompareStore, method or function, is dropped by glslang without a word; it
//    becomes InterlockedCompareExchange into a static of the file's own, declared on the line
//    of the declaration that first needs it.
size_t AtomicMethodInputs(const std::string& name) {
    if (name == "InterlockedCompareExchange" || name == "InterlockedCompareStore") return 3;
    for (const char* twoInputs :
         {"InterlockedAdd", "InterlockedAnd", "InterlockedOr", "InterlockedXor", "InterlockedMin",
          "InterlockedMax", "InterlockedExchange"}) {
        if (name == twoInputs) return 2;
    }
    return 0;
}

std::string RewriteAtomics(const std::string& text, const Code& code, const std::string& fileName) {
    std::vector<SourceEdit> edits;
    const size_t n = code.size();
    const std::string original = "gw_compare_store_" + GuardName(fileName).substr(15);
    bool declared = false;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (!code.Word(i) || !code.Is(i + 1, "(") || code.Match(i + 1) >= n) continue;
        const std::string name = code.Text(i);
        const bool method = i > 0 && code.Is(i - 1, ".");
        const size_t close = code.Match(i + 1);
        const size_t inputs = method ? AtomicMethodInputs(name) : 0;
        size_t argument = 0, begin = i + 2;
        for (size_t k = i + 2; k <= close && argument < inputs; ++k) {
            if (k < close && (code.Is(k, "(") || code.Is(k, "[") || code.Is(k, "{"))) {
                k = code.Match(k);
                continue;
            }
            if (k < close && !code.Is(k, ",")) continue;
            if (k > begin) {
                edits.push_back({code[begin].offset, code[begin].offset, "uint("});
                edits.push_back({code[k - 1].end(), code[k - 1].end(), ")"});
            }
            ++argument;
            begin = k + 1;
        }
        if (name == "InterlockedCompareStore") {
            // After the last argument's ")" above, at the same place.
            edits.push_back({code[i].offset, code[i].end(), "InterlockedCompareExchange"});
            edits.push_back({code[close].offset, code[close].offset, ", " + original});
            if (!declared) {
                const size_t start = FileScopeStart(code, i);
                edits.push_back(
                    {code[start].offset, code[start].offset, "static uint " + original + "; "});
                declared = true;
            }
        }
    }
    return edits.empty() ? text : ApplyEdits(text, std::move(edits));
}

}  // namespace

std::string RewriteHlslDialect(const std::string& text, const std::string& fileName,
                               std::string* warnings) {
    std::string out = LowerClasses(RewriteUnsigned(text), fileName, warnings);
    if (MayHavePragmaOnce(out)) out = RewritePragmaOnce(out, fileName);
    // The code tokens are read again only after a rewrite changed the text.
    std::optional<Code> code;
    auto codeOf = [&]() -> const Code& {
        if (!code) code.emplace(out);
        return *code;
    };
    auto apply = [&](std::string rewritten) {
        if (rewritten == out) return;
        out = std::move(rewritten);
        code.reset();
    };
    apply(RewriteMatrixForms(out));
    apply(AddMatrixParameterOverloads(out));
    if (MayHaveBufferStatics(out)) apply(MoveBufferStatics(out, codeOf()));
    if (MayHaveArrayCasts(out)) apply(RewriteArrayCasts(out, codeOf()));
    if (out.find("Interlocked") != std::string::npos)
        apply(RewriteAtomics(out, codeOf(), fileName));
    if (out.find("for") != std::string::npos)
        apply(KeepLoopVariables(out, codeOf(), fileName, warnings));
    return out;
}

}  // namespace gw::d3dx
