// glslang's log and the layer's own lines, rewritten one message at a time into the
// platform's form. glslang's HLSL parser stops at its first error and then reports every rule
// it was inside as "'rule' : Expected", plus a "HLSL parsing failed" line with the column it
// stopped at and a count: the first error is kept, the rest of that cascade is not.
#include "d3dx/compile_messages.h"

#include "d3dx/hlsl_tokens.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace gw::d3dx {
namespace {

// Owns its text, because Scan is also given temporary strings (a cut-off part of a line) that are
// gone when the tokens are used.
struct Token {
    int line = 0;
    int column = 0;
    std::string text;
};

// The cast matters: isdigit is undefined for the negative values that a plain char can take on
// bytes above 127.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

// Scan takes the first entry that matches, so a longer operator has to stand before its own
// beginning: "<<=" before "<<".
constexpr const char* kOperators[] = {
    "<<=", ">>=", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "++",
    "--",  "+=",  "-=", "*=", "/=", "%=", "&=", "|=", "^=", "::", "->"};

// "#line N" at i (the first thing on its line): N, the number of the line after it; else 0.
int LineDirective(const std::string& text, size_t i) {
    if (text[i] != '#') return 0;
    size_t k = text.find_first_not_of(" \t", i + 1);
    if (k == std::string::npos || text.compare(k, 4, "line") != 0) return 0;
    k = text.find_first_not_of(" \t", k + 4);
    return k != std::string::npos && IsDigit(text[k]) ? std::atoi(text.c_str() + k) : 0;
}

// The shared scan, each operator of two or three characters one token: a message names the
// whole operator.
std::vector<Token> Scan(const std::string& text) {
    std::vector<Token> tokens;
    size_t covered = 0;  // the end of the last token kept
    HlslScanner scanner(text);
    for (HlslToken t; scanner.Next(&t);) {
        // When "<<=" is found at offset 10, covered becomes 13, and scanner tokens that start at
        // 11 and 12 are passed over.
        if (t.offset < covered) continue;  // the rest of an operator
        std::string_view spelling = t.text;
        if (t.kind == TokenKind::Punctuator) {
            for (const char* op : kOperators) {
                if (text.compare(t.offset, std::strlen(op), op) == 0) {
                    spelling = std::string_view(text).substr(t.offset, std::strlen(op));
                    break;
                }
            }
        }
        covered = t.offset + spelling.size();
        tokens.push_back({t.line, t.column, std::string(spelling)});
    }
    return tokens;
}

// Letters are compared through unsigned char, as tolower has the same limits as isdigit. The sizes
// are compared first because std::equal reads as many characters of b as a has.
bool SameWord(const std::string& a, const std::string& b, bool caseless) {
    if (!caseless) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The end column is inclusive: "foo" at column 5 spans 5 to 7. The span's file is left for the
// caller to set.
void SetColumns(const Token& token, SourceSpan* span) {
    span->line = token.line;
    span->column = token.column;
    span->endColumn = token.column + static_cast<int>(token.text.size()) - 1;
}

// Text made up of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// compare shortens its range to the text's length, so a text shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// ---- What a message names ----

// The platform's intrinsic functions of the 4.x and 5.x profiles: a call of one of them with
// arguments that fit none of its forms is X3013, not an undeclared name.
bool IsIntrinsic(const std::string& name) {
    static const std::set<std::string> kNames = {"abort",
                                                 "abs",
                                                 "acos",
                                                 "all",
                                                 "AllMemoryBarrier",
                                                 "AllMemoryBarrierWithGroupSync",
                                                 "any",
                                                 "asdouble",
                                                 "asfloat",
                                                 "asin",
                                                 "asint",
                                                 "asuint",
                                                 "atan",
                                                 "atan2",
                                                 "ceil",
                                                 "clamp",
                                                 "clip",
                                                 "cos",
                                                 "cosh",
                                                 "countbits",
                                                 "cross",
                                                 "ddx",
                                                 "ddx_coarse",
                                                 "ddx_fine",
                                                 "ddy",
                                                 "ddy_coarse",
                                                 "ddy_fine",
                                                 "degrees",
                                                 "determinant",
                                                 "DeviceMemoryBarrier",
                                                 "DeviceMemoryBarrierWithGroupSync",
                                                 "distance",
                                                 "dot",
                                                 "dst",
                                                 "EvaluateAttributeAtCentroid",
                                                 "EvaluateAttributeAtSample",
                                                 "EvaluateAttributeSnapped",
                                                 "exp",
                                                 "exp2",
                                                 "f16tof32",
                                                 "f32tof16",
                                                 "faceforward",
                                                 "firstbithigh",
                                                 "firstbitlow",
                                                 "floor",
                                                 "fma",
                                                 "fmod",
                                                 "frac",
                                                 "frexp",
                                                 "fwidth",
                                                 "GetRenderTargetSampleCount",
                                                 "GetRenderTargetSamplePosition",
                                                 "GroupMemoryBarrier",
                                                 "GroupMemoryBarrierWithGroupSync",
                                                 "InterlockedAdd",
                                                 "InterlockedAnd",
                                                 "InterlockedCompareExchange",
                                                 "InterlockedCompareStore",
                                                 "InterlockedExchange",
                                                 "InterlockedMax",
                                                 "InterlockedMin",
                                                 "InterlockedOr",
                                                 "InterlockedXor",
                                                 "isfinite",
                                                 "isinf",
                                                 "isnan",
                                                 "ldexp",
                                                 "length",
                                                 "lerp",
                                                 "lit",
                                                 "log",
                                                 "log10",
                                                 "log2",
                                                 "mad",
                                                 "max",
                                                 "min",
                                                 "modf",
                                                 "msad4",
                                                 "mul",
                                                 "noise",
                                                 "normalize",
                                                 "pow",
                                                 "radians",
                                                 "rcp",
                                                 "reflect",
                                                 "refract",
                                                 "reversebits",
                                                 "round",
                                                 "rsqrt",
                                                 "saturate",
                                                 "sign",
                                                 "sin",
                                                 "sincos",
                                                 "sinh",
                                                 "smoothstep",
                                                 "sqrt",
                                                 "step",
                                                 "tan",
                                                 "tanh",
                                                 "tex1D",
                                                 "tex1Dbias",
                                                 "tex1Dgrad",
                                                 "tex1Dlod",
                                                 "tex1Dproj",
                                                 "tex2D",
                                                 "tex2Dbias",
                                                 "tex2Dgrad",
                                                 "tex2Dlod",
                                                 "tex2Dproj",
                                                 "tex3D",
                                                 "tex3Dbias",
                                                 "tex3Dgrad",
                                                 "tex3Dlod",
                                                 "tex3Dproj",
                                                 "texCUBE",
                                                 "texCUBEbias",
                                                 "texCUBEgrad",
                                                 "texCUBElod",
                                                 "texCUBEproj",
                                                 "transpose",
                                                 "trunc"};
    // Case matters: "Mul" is not found and is then treated as a user's function.
    return kNames.count(name) > 0;
}

// Words that may stand right before "name(" without being its return type, as in "return shade(x)"
// or "else shade(x)". DeclaresFunction uses this to tell a call from a declaration.
bool IsKeyword(const std::string& word) {
    static const std::set<std::string> kWords = {"return", "else", "case",  "do",  "in",    "out",
                                                 "inout",  "if",   "while", "for", "switch"};
    return kWords.count(word) > 0;
}

// Whether some file declares a function of this name ("float4 name(").
bool DeclaresFunction(const MessageSources& sources, const std::string& name) {
    for (const auto& [file, text] : sources.Files()) {
        const std::vector<Token> tokens = Scan(*text);
        // Starts at 1 because the token before the name decides: "float4 shade(" counts as a
        // declaration, while "= shade(" and "return shade(" do not.
        for (size_t i = 1; i + 1 < tokens.size(); ++i) {
            if (tokens[i].text != name || tokens[i + 1].text != "(") continue;
            const std::string& before = tokens[i - 1].text;
            if (IsHlslWordStart(before[0]) && !IsKeyword(before)) return true;
        }
    }
    return false;
}

// The number of arguments of the first call of name on the span's line (-1 when none is
// there). The arguments may run on over later lines.
int ArgumentCount(const MessageSources& sources, const std::string& name, const SourceSpan& at) {
    const std::string* text = sources.Find(at.file);
    if (!text) return -1;
    const std::vector<Token> tokens = Scan(*text);
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].line != at.line || tokens[i].text != name || tokens[i + 1].text != "(")
            continue;
        // For "f(a, g(b, c))" the comma after a is met at depth 1 and counted; the one inside g is
        // at depth 2 and is not. The last parenthesis brings the depth back to 0, and the answer
        // is 1 + 1 = 2.
        int depth = 0, count = 0;
        for (size_t k = i + 1; k < tokens.size(); ++k) {
            const std::string& t = tokens[k].text;
            if (t == "(" || t == "[" || t == "{") {
                ++depth;
            } else if (t == ")" || t == "]" || t == "}") {
                // A closing parenthesis right after the opening one means no arguments; otherwise
                // there is one more argument than commas.
                if (--depth == 0) return k == i + 2 ? 0 : count + 1;
            } else if (t == "," && depth == 1) {
                ++count;
            }
        }
        // The file ended before the call was closed, so no count can be given.
        return -1;
    }
    return -1;
}

// A struct of the files whose members have these names, in this order ("" when none has).
std::string StructWithMembers(const MessageSources& sources,
                              const std::vector<std::string>& members) {
    for (const auto& [file, text] : sources.Files()) {
        const std::vector<Token> tokens = Scan(*text);
        for (size_t i = 0; i + 2 < tokens.size(); ++i) {
            if (tokens[i].text != "struct" || tokens[i + 2].text != "{") continue;
            // For "float4 pos : SV_Position;" last holds "pos" when the colon is met, so "pos" is
            // recorded. named then keeps the semantic from being recorded as well, until the
            // semicolon begins a new statement.
            std::vector<std::string> names;
            std::string last;
            bool named = false;  // the declarator of this statement was seen
            int depth = 0;
            for (size_t k = i + 3; k < tokens.size(); ++k) {
                const std::string& t = tokens[k].text;
                // Tested before the depth changes: at depth 0 this brace closes the struct itself,
                // while deeper ones close a block inside it.
                if (t == "}" && depth == 0) break;
                if (t == "{") ++depth;
                if (t == "}") --depth;
                if (depth > 0) continue;
                // Has to come before last is updated below, since the member's name is the word
                // seen just before the separator.
                if (!named && (t == ";" || t == ":" || t == "[" || t == "=" || t == ",")) {
                    if (!last.empty()) names.push_back(last);
                    named = true;
                }
                if (t == ";") named = false;
                if (IsHlslWordStart(t[0])) last = t;
            }
            // The names must agree in number and order. Types are not compared, so of two structs
            // with the same member names the first one met is returned.
            if (names == members) return tokens[i + 1].text;
        }
    }
    return {};
}

// glslang's name of a type (" temp 3-component vector of float") as HLSL writes it
// ("float3"); "const" is kept, as the platform writes it.
std::string HlslTypeName(const std::string& glslangType, const MessageSources& sources) {
    static const std::set<std::string> kQualifiers = {
        "temp",          "const",    "global",   "uniform",  "in",        "out",  "inout",
        "shared",        "volatile", "coherent", "readonly", "writeonly", "flat", "smooth",
        "noperspective", "centroid", "sample",   "precise",  "buffer"};
    // " temp 3-component vector of float" loses its outer blanks here and "temp" in the loop. What
    // is left, "3-component vector of float", begins with the number that the cases below look
    // for.
    std::string rest = Trim(glslangType);
    bool isConst = false;
    for (;;) {
        const size_t space = rest.find(' ');
        // Stops at the first word that is no qualifier, or at the last word, so a bare type name
        // is never stripped away.
        if (space == std::string::npos || !kQualifiers.count(rest.substr(0, space))) break;
        isConst |= rest.compare(0, space, "const") == 0;
        rest = Trim(rest.substr(space + 1));
    }
    std::string name = rest;
    // Returns the run of digits at a position and sets *end just past it; the result is empty when
    // no digit is there.
    auto number = [&](size_t at, size_t* end) {
        *end = at;
        while (*end < rest.size() && IsDigit(rest[*end])) ++*end;
        return rest.substr(at, *end - at);
    };
    size_t end = 0;
    const std::string first = number(0, &end);
    if (!first.empty() && rest.compare(end, 15, "-element array ") == 0) {
        const size_t of = rest.find(" of ", end);
        // The element type is translated by the same function: "4-element array of 3-component
        // vector of float" becomes "float3" and then "float3[4]".
        if (of != std::string::npos)
            name = HlslTypeName(rest.substr(of + 4), sources) + "[" + first + "]";
    } else if (!first.empty() && rest.compare(end, 21, "-component vector of ") == 0) {
        // glslang puts the size first and HLSL puts it last: "3-component vector of float" becomes
        // "float3".
        name = rest.substr(end + 21) + first;
    } else if (!first.empty() && end < rest.size() && rest[end] == 'X') {
        size_t second = 0;
        const std::string columns = number(end + 1, &second);
        if (!columns.empty() && rest.compare(second, 11, " matrix of ") == 0)
            name = rest.substr(second + 11) + first + "x" + columns;
    } else if (StartsWith(rest, "structure{")) {
        std::vector<std::string> members;
        const std::string body = rest.substr(10, rest.rfind('}') - 10);
        size_t at = 0;
        // The bound includes the body's size so that the piece after the last comma is handled
        // too. The step past that piece then ends the loop.
        while (at <= body.size()) {
            size_t comma = body.find(',', at);
            if (comma == std::string::npos) comma = body.size();
            const std::string member = Trim(body.substr(at, comma - at));
            const size_t space = member.rfind(' ');
            // The name is the member's last word: "temp 2-component vector of float uv" gives
            // "uv". Without a blank, rfind returns npos, and npos + 1 wraps to 0, which takes the
            // whole piece.
            if (!member.empty()) members.push_back(member.substr(space + 1));
            at = comma + 1;
        }
        const std::string found = StructWithMembers(sources, members);
        // glslang's text gives no name for the struct, so it is recovered from its member names;
        // the plain word "struct" stands in when no declaration matches.
        name = found.empty() ? "struct" : found;
    }
    return (isConst ? "const " : "") + name;
}

// The token that starts at the span's column, or the next one after it; "" at the end.
bool TokenAt(const MessageSources& sources, SourceSpan* span, std::string* token) {
    // False means only that the file is unknown. At the end of the text the result is true with an
    // empty token, and the span stays as it was; SyntaxError reads that as an unexpected end of
    // file.
    const std::string* text = sources.Find(span->file);
    if (!text) return false;
    for (const Token& t : Scan(*text)) {
        if (t.line < span->line || (t.line == span->line && t.column < span->column)) continue;
        *token = t.text;
        SetColumns(t, span);
        return true;
    }
    token->clear();
    return true;
}

// ---- Reading the log ----

struct Message {
    // SplitLocation fills in the file, line and reason, SplitToken then divides the reason, and
    // Translate adds the columns to where.
    bool warning = false;
    SourceSpan where;
    std::string token;   // glslang's 'token', when the text has that form
    std::string reason;  // what follows it (or the whole text)
    // Set for "'x' : y" but not for the layer's "'x': y". ToPlatformMessages needs it to recognise
    // the parser's "Expected" messages.
    bool glslangForm = false;
};

// "file:line: text", "file: text" or "text", for the names the sources know first.
void SplitLocation(const std::string& rest, const MessageSources& sources,
                   const std::string& fileName, Message* message) {
    std::vector<std::string> names;
    for (const auto& [name, text] : sources.Files()) names.push_back(name);
    names.push_back(fileName);
    // The longest name first: "a.hlsli" is not "a.hlsl" followed by "i".
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    for (const std::string& name : names) {
        // The size is tested so that the character after the name exists before it is looked at.
        if (name.empty() || rest.compare(0, name.size(), name) != 0 || rest.size() <= name.size() ||
            rest[name.size()] != ':')
            continue;
        size_t at = name.size() + 1;
        size_t digits = at;
        while (digits < rest.size() && IsDigit(rest[digits])) ++digits;
        message->where.file = name;
        if (digits > at && digits < rest.size() && rest[digits] == ':') {
            message->where.line = std::atoi(rest.c_str() + at);
            message->reason = Trim(rest.substr(digits + 1));
        } else {
            message->reason = Trim(rest.substr(at));
        }
        return;
    }
    // No known name begins the text, so the whole of it becomes the reason, placed in the main
    // file without a line.
    message->where.file = fileName;
    message->reason = Trim(rest);
}

// "'token' : reason" (glslang) or "'token': reason" (the layer's) into its two parts.
void SplitToken(Message* message) {
    // A reference into the message: the token has to be cut out before reason is assigned at the
    // end.
    const std::string& text = message->reason;
    if (text.size() < 3 || text[0] != '\'') return;
    // The spaced form is tried first. The search starts at 1, past the opening quote, which also
    // allows an empty token.
    size_t close = text.find("' : ", 1);
    size_t skip = 4;
    if (close == std::string::npos) {
        close = text.find("': ", 1);
        skip = 3;
    }
    if (close == std::string::npos) return;
    message->glslangForm = skip == 4;
    message->token = text.substr(1, close - 1);
    message->reason = Trim(text.substr(close + skip));
}

// "name(7): error at column 12, HLSL parsing failed.": where the parser stopped.
bool ReadParseFailure(const std::string& line, SourceSpan* span) {
    // The number 19 added below is the length of this marker, so that the column is read right
    // after it. The line number is read after the last '(' before the marker, so a file name may
    // itself contain one.
    const size_t tail = line.find("): error at column ");
    if (tail == std::string::npos || !Contains(line, "HLSL parsing failed")) return false;
    const size_t open = line.rfind('(', tail);
    if (open == std::string::npos) return false;
    span->file = line.substr(0, open);
    span->line = std::atoi(line.c_str() + open + 1);
    span->column = std::atoi(line.c_str() + tail + 19);
    return true;
}

// The closing count says nothing that the messages above it do not; ToPlatformMessages drops it.
bool IsErrorCount(const std::string& rest) {
    return Contains(rest, "compilation errors.") && Contains(rest, "No code generated");
}

// Lines of this kind, from the dialect pass or another part of the layer, are passed through
// without translation. The last two forms match messages that have no line number.
bool IsPlatformLine(const std::string& line) {
    return Contains(line, "): error X") || Contains(line, "): warning X") ||
           Contains(line, ": error X") || Contains(line, ": warning X");
}

// ---- Translating one message ----

struct Translation {
    // May be empty, in which case PlatformMessage leaves it out.
    std::string code;
    std::string text;
    bool undeclared = false;  // X3004: a second one on the same line is not a follow-on
};

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// The syntax error where the parser stopped: the token it could not take.
Translation SyntaxError(const MessageSources& sources, const SourceSpan* stopped, Message* m) {
    std::string token;
    // A column above zero leads to the exact token, and a reported stop without a column is taken
    // as the end of the file. When no stop was reported, the line before the message has to serve.
    if (stopped && stopped->column > 0) {
        m->where = *stopped;
        // TokenAt also moves m->where to the token it found, so the message gets that token's
        // columns.
        if (TokenAt(sources, &m->where, &token))
            return {"X3000", token.empty() ? "syntax error: unexpected end of file"
                                           : "syntax error: unexpected token " + Quoted(token)};
        // The file's text is not known, so the column cannot be tied to a token; the fallback
        // below goes on without it.
        m->where.column = 0;
    } else if (stopped) {
        m->where = *stopped;
        return {"X3000", "syntax error: unexpected end of file"};
    }
    // No column: the parser stopped at the first token of the line when the line before it
    // left a statement open (the usual missing ';').
    const std::string previous = Trim(sources.Line(m->where.file, m->where.line - 1));
    // With "float a = 1" on the line before and "float b;" on this one, the earlier line counts as
    // open and the message becomes "unexpected token 'float'". A previous line that is blank, or
    // that ends in ';', '{' or '}', is taken as complete.
    const bool open = !previous.empty() && previous.back() != ';' && previous.back() != '{' &&
                      previous.back() != '}';
    SourceSpan first = m->where;
    first.column = 1;
    // TokenAt goes on to later lines when this one has no token, hence the comparison of lines.
    // The search works on a copy, so that m->where changes only when the answer is accepted.
    if (open && TokenAt(sources, &first, &token) && !token.empty() && first.line == m->where.line) {
        m->where = first;
        return {"X3000", "syntax error: unexpected token " + Quoted(token)};
    }
    // The last resort names the grammar rule that glslang gave: for the token "expression" the
    // text is "syntax error: 'expression' expected".
    return {"X3000", "syntax error: " + Quoted(m->token) + " expected"};
}

Translation Translate(const MessageSources& sources, Message* m) {
    // The cases are tried in order and the first that fits returns, so a narrow test has to stand
    // before a broader one. r and name refer into the message itself; only its position is changed
    // here.
    const std::string& r = m->reason;
    const std::string& name = m->token;
    SourceSpan& at = m->where;
    // With a line number, the search stays on that line and adds columns. Without one, the first
    // occurrence in the sources supplies file, line and columns. A word that is not found leaves
    // the position as it was, so the message is still written, only less exactly.
    auto locate = [&](const std::string& word) {
        if (at.line > 0)
            sources.FindOnLine(word, &at);
        else if (!word.empty())
            sources.FindAnywhere(word, &at);
    };
    if (r == "unknown variable") {
        locate(name);
        // "Foo f;": a type name that nothing declares.
        const std::string line = sources.Line(at.file, at.line);
        // An end column above zero means the name was found. It is 1-based and inclusive, so as a
        // 0-based index it points just past the name: for "Foo f;" it is 3, the rest is " f;", and
        // its first token is a word, which makes Foo a type. In "x = Foo + 1;" a '+' follows, and
        // Foo is an undeclared identifier.
        if (at.endColumn > 0 && static_cast<size_t>(at.endColumn) <= line.size()) {
            const std::vector<Token> after = Scan(line.substr(static_cast<size_t>(at.endColumn)));
            if (!after.empty() && IsHlslWordStart(after[0].text[0]))
                return {"X3000", "unrecognized identifier " + Quoted(name)};
        }
        return {"X3004", "undeclared identifier " + Quoted(name), true};
    }
    if (StartsWith(r, "undeclared identifier")) {  // the layer's own, for wave intrinsics
        locate(name);
        // 21 is the length of "undeclared identifier". What follows it is an explanation to keep;
        // a colon at its start is dropped because one is added below.
        const std::string more = Trim(r.substr(21));
        return {"X3004",
                "undeclared identifier " + Quoted(name) +
                    (more.empty() ? "" : ": " + Trim(more.substr(more[0] == ':' ? 1 : 0))),
                true};
    }
    if (r == "no matching overloaded function found") {
        // Built-in methods arrive with the prefix "__BI_", which the source does not contain:
        // "__BI_Sample" has to be looked for, and reported, as "Sample".
        const bool method = StartsWith(name, "__BI_");
        const std::string function = method ? name.substr(5) : name;
        locate(function);
        // glslang gives the same text for a name that does not exist and for arguments that do not
        // fit. A name that is neither a method, an intrinsic nor declared in the sources is the
        // first case.
        if (!method && !IsIntrinsic(function) && !DeclaresFunction(sources, function))
            return {"X3004", "undeclared identifier " + Quoted(function), true};
        // Comes after locate, which may have supplied the file and line to search. A result of -1
        // leaves the number out; otherwise the text reads like "'mul': no matching 1 parameter
        // intrinsic function".
        const int count = ArgumentCount(sources, function, at);
        const std::string kind = method                  ? "intrinsic method"
                                 : IsIntrinsic(function) ? "intrinsic function"
                                                         : "function";
        return {"X3013", Quoted(function) + ": no matching " +
                             (count >= 0 ? std::to_string(count) + " parameter " : "") + kind};
    }
    if (Contains(r, "redefinition") || r == "function already has a body") {
        locate(name);
        return {"X3003", "redefinition of " + Quoted(name)};
    }
    if (StartsWith(r, "cannot convert from")) {
        // Finds the two quoted types: "cannot convert from ' const 3-component vector of float' to
        // ' temp float'" gives 'const float3' and 'float'.
        const size_t from = r.find('\''), fromEnd = r.find('\'', from + 1);
        const size_t to = r.find('\'', fromEnd + 1), toEnd = r.find('\'', to + 1);
        locate(name);
        if (toEnd != std::string::npos) {
            return {"X3017",
                    "cannot implicitly convert from " +
                        Quoted(HlslTypeName(r.substr(from + 1, fromEnd - from - 1), sources)) +
                        " to " + Quoted(HlslTypeName(r.substr(to + 1, toEnd - to - 1), sources))};
        }
    }
    if (StartsWith(r, "Could not perform requested binary operation") ||
        StartsWith(r, "wrong operand types")) {
        locate(name);
        return {"X3020", "type mismatch"};
    }
    if (name == "constructor" &&
        (StartsWith(r, "not enough data provided") || StartsWith(r, "too many arguments")))
        return {"X3014", "incorrect number of arguments to numeric-type constructor"};
    if (r == "vector swizzle selection out of range" || r == "no such field in structure" ||
        StartsWith(r, "unknown swizzle") || StartsWith(r, "vector swizzle")) {
        locate(name);
        return {"X3018", "invalid subscript " + Quoted(name)};
    }
    if (StartsWith(r, "l-value required") && Contains(r, "const"))
        return {"X3025", "l-value specifies const object"};
    if (name == "#include" || StartsWith(r, "cannot include \"")) {
        // glslang adds " for header name: x"; the platform names the file once.
        std::string text = r;
        if (const size_t tail = text.find(" for header name:"); tail != std::string::npos)
            text.resize(tail);
        // The name may stand in either kind of quote, and the same character has to close it. It
        // is then looked for in double quotes, as an #include line spells it.
        const size_t open = text.find_first_of("'\"");
        const size_t close = open == std::string::npos ? open : text.find(text[open], open + 1);
        if (close != std::string::npos)
            locate("\"" + text.substr(open + 1, close - open - 1) + "\"");
        return {"X1507", text};
    }
    if (r == "unrecognized attribute" || StartsWith(r, "attribute does not apply")) {
        std::string attribute = name;
        if (attribute.empty()) {
            // "[fastopt] for (...)": the first attribute on the line.
            const std::vector<Token> tokens = Scan(sources.Line(at.file, at.line));
            // The bracket has to be followed by a word, so an index such as "[0]" earlier on the
            // line is not taken for the attribute.
            for (size_t i = 0; i + 1 < tokens.size(); ++i) {
                if (tokens[i].text == "[" && IsHlslWordStart(tokens[i + 1].text[0])) {
                    attribute = tokens[i + 1].text;
                    break;
                }
            }
        }
        locate(attribute);
        return {"X3554",
                "unknown attribute " + attribute + ", or attribute invalid for this statement"};
    }
    if (Contains(r, "typed UAV loads are only allowed")) {
        locate(name);
        return {"X3676", Quoted(name) + ": " + r};
    }
    if (StartsWith(r, "entry point '") && Contains(r, "' not found")) {
        const size_t open = r.find('\'');
        // Puts the quoted name first: "entry point 'main' not found" becomes "'main': entrypoint
        // not found". No position is searched for, as the name is the one that was not found.
        return {"X3501", Quoted(r.substr(open + 1, r.find('\'', open + 1) - open - 1)) +
                             ": entrypoint not found"};
    }
    // Anything else keeps its wording, at the first name it quotes when it has no line.
    std::string quoted = name;
    if (quoted.empty() && at.line == 0) {
        const size_t open = r.find('\'');
        const size_t close = open == std::string::npos ? open : r.find('\'', open + 1);
        if (close != std::string::npos) quoted = r.substr(open + 1, close - open - 1);
    }
    // Only a plain identifier can match a single token; a quoted phrase or a file name is not
    // searched for.
    if (!quoted.empty() && IsHlslWordStart(quoted[0]) &&
        std::all_of(quoted.begin(), quoted.end(), IsHlslWordPart))
        locate(quoted);
    if (name.empty()) return {kLayerMessageCode, r};
    return {kLayerMessageCode, Quoted(name) + ": " + r};
}

}  // namespace

void MessageSources::Add(const std::string& name, const std::string* text) {
    // The first text added under a name stays; a later one is ignored. The pointer is kept, not a
    // copy, so the string has to outlive the searches made here.
    if (!Find(name)) files_.emplace_back(name, text);
}

const std::string* MessageSources::Find(const std::string& name) const {
    for (const auto& [file, text] : files_) {
        if (file == name) return text;
    }
    return nullptr;
}

std::string MessageSources::Line(const std::string& file, int line) const {
    const std::string* text = Find(file);
    if (!text || line < 1) return {};
    // Where "#line" numbers two lines alike (code the dialect pass moved back to its line),
    // the later one is the user's.
    std::string found;
    int number = 1;
    // The bound includes the text's size, so that a last line without a newline is visited as
    // well.
    for (size_t begin = 0; begin <= text->size();) {
        size_t end = text->find('\n', begin);
        if (end == std::string::npos) end = text->size();
        const size_t first = text->find_first_not_of(" \t", begin);
        // On a blank line, or at the end of the text, first is not below end, and there is no
        // character to examine.
        const int directive = first < end ? LineDirective(*text, first) : 0;
        // A directive's own line is never returned. The search goes on after a match, so that a
        // later line with the same number replaces it.
        if (number == line && directive == 0) {
            found = text->substr(begin, end - begin);
            if (!found.empty() && found.back() == '\r') found.pop_back();
        }
        number = directive > 0 ? directive : number + 1;
        begin = end + 1;
    }
    return found;
}

bool MessageSources::FindOnLine(const std::string& word, SourceSpan* span) const {
    const std::string* text = Find(span->file);
    if (!text || word.empty()) return false;
    // The span's file and line are the input. The first matching token on that line sets the
    // columns; without a match the span is left alone.
    for (const Token& t : Scan(*text)) {
        if (t.line == span->line && t.text == word) {
            SetColumns(t, span);
            return true;
        }
    }
    return false;
}

bool MessageSources::FindAnywhere(const std::string& word, SourceSpan* span, bool caseless) const {
    if (word.empty()) return false;
    std::string found;
    // The spelling found is not handed back, although it may differ from word in case when
    // caseless is set; FindFirst gives it to callers who need it.
    return FindFirst([&](const std::string& t) { return SameWord(t, word, caseless); }, span,
                     &found);
}

bool MessageSources::FindFirst(const std::function<bool(const std::string&)>& match,
                               SourceSpan* span, std::string* word) const {
    // Files are searched in the order they were added, so one added earlier wins over a match in a
    // later one. The outputs are written only on a match.
    for (const auto& [file, text] : files_) {
        for (const Token& t : Scan(*text)) {
            if (!match(t.text)) continue;
            span->file = file;
            SetColumns(t, span);
            *word = t.text;
            return true;
        }
    }
    return false;
}

bool MessageSources::FindBefore(const std::string& word, const SourceSpan& limit,
                                SourceSpan* span) const {
    const std::string* text = Find(limit.file);
    if (!text) return false;
    bool found = false;
    for (const Token& t : Scan(*text)) {
        // Ends at the first token at or past the limit. Matches before it overwrite one another,
        // so the span ends up at the nearest one before the limit, which itself is excluded.
        if (t.line > limit.line || (t.line == limit.line && t.column >= limit.column)) break;
        if (t.text != word) continue;
        span->file = limit.file;
        SetColumns(t, span);
        found = true;
    }
    return found;
}

std::string PlatformMessage(const SourceSpan& where, bool warning, const std::string& code,
                            const std::string& text) {
    std::string out = where.file;
    // Parts that are not known are left out: "a.hlsl(3,5-9): error X3004: ...", "a.hlsl(3): ..."
    // without a column, "a.hlsl: ..." without a line.
    if (where.line > 0) {
        out += "(" + std::to_string(where.line);
        if (where.column > 0) {
            out += "," + std::to_string(where.column);
            // A token of one character starts and ends in the same column, so it is written as
            // "(3,5)" and not as a range.
            if (where.endColumn > where.column) out += "-" + std::to_string(where.endColumn);
        }
        out += ")";
    }
    out += warning ? ": warning" : ": error";
    if (!code.empty()) out += " " + code;
    return out + ": " + Trim(text) + "\n";
}

std::string ToPlatformMessages(const std::string& log, const MessageSources& sources,
                               const std::string& fileName) {
    // First pass: the messages and where the parser stopped, continuation lines joined.
    std::vector<Message> messages;
    std::vector<std::string> kept;  // lines already in the platform's form, by position
    // A kept line met after two messages gets 2 here and is written before messages[2], which
    // preserves the log's order.
    std::vector<size_t> keptAt;     // index into messages before which each kept line goes
    SourceSpan stopped;
    bool parseFailed = false;
    size_t begin = 0;
    while (begin < log.size()) {
        size_t end = log.find('\n', begin);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(begin, end - begin);
        begin = end + 1;
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) continue;
        const bool error = StartsWith(line, "ERROR: ");
        const bool warning = StartsWith(line, "WARNING: ");
        if (error || warning) {
            // 7 and 9 are the lengths of "ERROR: " and "WARNING: ".
            const std::string rest = line.substr(error ? 7 : 9);
            if (IsErrorCount(rest)) continue;
            Message m;
            m.warning = warning;
            // Has to run before SplitToken, which works on the reason left once the file and line
            // are removed.
            SplitLocation(rest, sources, fileName, &m);
            SplitToken(&m);
            messages.push_back(std::move(m));
        } else if (ReadParseFailure(trimmed, &stopped)) {
            parseFailed = true;
        } else if (IsPlatformLine(trimmed)) {
            kept.push_back(trimmed + "\n");
            keptAt.push_back(messages.size());
        } else if (messages.empty()) {
            // A line of glslang's SPIR-V builder ("warning: ...", "TBD functionality: ...").
            Message m;
            m.where.file = fileName;
            m.warning = StartsWith(trimmed, "warning:");
            m.reason = m.warning ? Trim(trimmed.substr(8)) : trimmed;
            messages.push_back(std::move(m));
        } else {
            messages.back().reason += " " + trimmed;  // a validator's instruction, say
        }
    }

    std::string out;
    size_t nextKept = 0;
    bool anyError = false;
    SourceSpan lastError;
    std::set<std::string> written;
    for (size_t i = 0; i < messages.size(); ++i) {
        // Runs before the tests that may drop the message, so a kept line is written even when its
        // neighbour is not.
        for (; nextKept < kept.size() && keptAt[nextKept] <= i; ++nextKept) out += kept[nextKept];
        Message& m = messages[i];
        Translation t;
        if (!m.warning && m.reason == "Expected" && m.glslangForm) {
            // A warning does not set anyError, so the first "Expected" after warnings alone is
            // still reported as the syntax error.
            if (anyError) continue;  // the parser's cascade after the real error
            t = SyntaxError(sources, parseFailed ? &stopped : nullptr, &m);
        } else {
            t = Translate(sources, &m);
        }
        // A second error on the line of the last one follows from it (an expression that
        // failed has type void, say), unless it names another undeclared identifier.
        if (!m.warning && anyError && m.where.line > 0 && m.where.file == lastError.file &&
            m.where.line == lastError.line && !t.undeclared)
            continue;
        const std::string text = PlatformMessage(m.where, m.warning, t.code, t.text);
        // A message whose finished text, position included, was already written is not repeated.
        if (!written.insert(text).second) continue;
        out += text;
        if (!m.warning) {
            anyError = true;
            lastError = m.where;
        }
    }
    // Writes the kept lines that follow the last message, or all of them when the log held no
    // other messages.
    for (; nextKept < kept.size(); ++nextKept) out += kept[nextKept];
    return out;
}

std::string CrashMessage(const std::string& crashReport, bool crashedWhileParsing,
                         const MessageSources& sources, const std::string& fileName) {
    std::string signal;
    // Takes the part in parentheses with a blank before it, such as " (signal 11)"; it stays empty
    // when the report has none, and the sentences below still read properly.
    if (const size_t at = crashReport.find("(signal "); at != std::string::npos)
        signal = " " + crashReport.substr(at, crashReport.find(')', at) - at + 1);
    SourceSpan where{fileName};
    if (crashedWhileParsing) {
        // "... at file:N, the last line it reached."
        const std::string marker = " at " + fileName + ":";
        // atoi stops at the comma after the number. Without the marker the line stays 0, and the
        // message leaves out the words about a line.
        if (const size_t at = crashReport.find(marker); at != std::string::npos)
            where.line = std::atoi(crashReport.c_str() + at + marker.size());
        return PlatformMessage(where, false, kLayerMessageCode,
                               "the HLSL compiler (glslang) crashed on this source" + signal +
                                   (where.line > 0 ? " at this line, the last it reached" : "") +
                                   ". The fault is the compiler's, not necessarily the shader's: "
                                   "changing the code on that line may get past it");
    }
    // Integer and bool matrices parse, and glslang then fails on most operations on them.
    auto integerMatrix = [](const std::string& word) {
        for (const char* base :
             {"int", "uint", "bool", "dword", "min16int", "min12int", "min16uint"}) {
            const size_t n = std::strlen(base);
            // The word has to be a base name and exactly three more characters: "int4x4" has 3 + 3
            // = 6 and fits, while "int4" and "int5x5" do not.
            if (word.size() == n + 3 && word.compare(0, n, base) == 0 && word[n] >= '1' &&
                word[n] <= '4' && word[n + 1] == 'x' && word[n + 2] >= '1' && word[n + 2] <= '4')
                return true;
        }
        return false;
    };
    std::string matrix;
    // On a match, where moves to that matrix, perhaps in an included file; otherwise it still
    // names the main file without a line.
    const bool known = sources.FindFirst(integerMatrix, &where, &matrix);
    return PlatformMessage(
        where, false, kLayerMessageCode,
        "the HLSL compiler (glslang) crashed" + signal +
            " after parsing this source, while generating its code" +
            (known ? ": it cannot compile operations on integer and bool matrices such as '" +
                         matrix + "'"
                   : std::string()) +
            ". The fault is the compiler's, not necessarily the shader's");
}

bool HasPlatformWarning(const std::string& text) {
    // Looks for the spelling that PlatformMessage writes, with a blank on both sides of the word.
    return text.find(": warning ") != std::string::npos;
}

}  // namespace gw::d3dx
