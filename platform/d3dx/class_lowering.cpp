// Interfaces and classes as structs with member functions, in three steps on the text, each
// reading the previous one's output: the declarations (classes flattened, interfaces removed,
// methods moved into their classes), the functions taking an interface (one copy per class),
// and the interface variables left (locals bound to a class, the rest refused).
#include "d3dx/class_lowering.h"

#include "d3dx/compile_messages.h"
#include "d3dx/hlsl_tokens.h"
#include "d3dx/source_edits.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace gw::d3dx {
namespace {

// The shared scan with each preprocessor line as one token, from its "#" to the end of its
// line (a backslash before the line's end continues it): a member list keeps such a line
// whole, trailing comment included.
std::vector<HlslToken> Scan(const std::string& s) {
    std::vector<HlslToken> out;
    HlslScanner scanner(s);
    HlslToken t;
    bool more = scanner.Next(&t);
    while (more) {
        out.push_back(t);
        more = scanner.Next(&t);
        if (!out.back().directiveStart) continue;
        size_t end = out.back().end();
        for (; more && t.directive && !t.directiveStart; more = scanner.Next(&t)) end = t.end();
        while (end < s.size() && s[end] != '\n')
            end += s[end] == '\\' && end + 1 < s.size() && s[end + 1] == '\n' ? 2 : 1;
        HlslToken& line = out.back();
        line.text = std::string_view(s).substr(line.offset, end - line.offset);
    }
    return out;
}

class Code {
  public:
    explicit Code(const std::string& text) : text_(text), toks_(Scan(text)) {
        const size_t n = toks_.size();
        match_.assign(n, n);
        std::vector<size_t> open;
        for (size_t i = 0; i < n; ++i) {
            if (Is(i, "(") || Is(i, "[") || Is(i, "{")) {
                open.push_back(i);
            } else if ((Is(i, ")") || Is(i, "]") || Is(i, "}")) && !open.empty()) {
                match_[open.back()] = i;
                match_[i] = open.back();
                open.pop_back();
            }
        }
    }
    size_t size() const { return toks_.size(); }
    const HlslToken& operator[](size_t i) const { return toks_[i]; }
    bool Is(size_t i, const char* s) const {
        return i < size() && !toks_[i].directive && toks_[i].text == s;
    }
    bool Word(size_t i) const { return i < size() && toks_[i].IsWord(); }
    std::string Text(size_t i) const { return i < size() ? std::string(toks_[i].text) : ""; }
    // The text from token first to token last, both included.
    std::string Range(size_t first, size_t last) const {
        return text_.substr(toks_[first].offset, toks_[last].end() - toks_[first].offset);
    }
    size_t Match(size_t i) const { return i < size() ? match_[i] : size(); }
    const std::string& text() const { return text_; }

    // The first token of the declaration that holds token i (at file scope or in a struct):
    // the one after the last ";", "{", "}" or preprocessor line before it.
    size_t DeclarationStart(size_t i) const {
        while (i > 0 && !Is(i - 1, ";") && !Is(i - 1, "}") && !Is(i - 1, "{") &&
               !toks_[i - 1].directive)
            --i;
        return i;
    }

  private:
    const std::string& text_;
    std::vector<HlslToken> toks_;
    std::vector<size_t> match_;
};

std::string LineDirective(int line) { return "\n#line " + std::to_string(line) + "\n"; }

// The types of the parameter list that opens at token open: "float3,inout uint" for
// "(float3 n, inout uint count : C)". "in" is the default and left out.
std::string ParameterTypes(const Code& code, size_t open) {
    const size_t close = code.Match(open);
    std::string out;
    std::vector<std::string> parameter;
    auto finish = [&] {
        // The name is the last word (before any semantic, default or array size).
        if (!parameter.empty()) parameter.pop_back();
        std::string types;
        for (const std::string& w : parameter) {
            if (w == "in") continue;
            types += (types.empty() ? "" : " ") + w;
        }
        out += (out.empty() ? "" : ",") + types;
        parameter.clear();
    };
    bool cut = false;  // past the name: a semantic, a default or an array size
    for (size_t i = open + 1; i < close; ++i) {
        if (code.Is(i, ",")) {
            finish();
            cut = false;
        } else if (code.Is(i, "(") || code.Is(i, "[")) {
            if (code.Is(i, "[")) cut = true;
            i = code.Match(i);
        } else if (code.Is(i, ":") || code.Is(i, "=")) {
            cut = true;
        } else if (!cut) {
            parameter.push_back(code.Text(i));
        }
    }
    if (close > open + 1) finish();
    return out;
}

struct Member {
    size_t first = 0;
    size_t last = 0;
    bool method = false;
    bool declaration = false;  // a method without its body
    std::string name;
    std::string signature;
};

struct Declared {
    std::string name;
    bool isInterface = false;
    size_t keyword = 0;
    size_t nameToken = 0;
    size_t open = 0;
    size_t close = 0;
    size_t end = 0;  // the ";" after the body (or the "}")
    std::vector<std::string> bases;
    std::vector<Member> members;
};

struct OutOfClass {
    std::string owner;
    std::string name;
    std::string signature;
    size_t first = 0;
    size_t ownerToken = 0;
    size_t last = 0;
    bool used = false;
};

std::vector<Member> ReadMembers(const Code& code, size_t open, size_t close) {
    std::vector<Member> members;
    size_t i = open + 1;
    while (i < close) {
        Member m;
        m.first = i;
        if (code[i].directive) {
            m.last = i++;
            members.push_back(m);
            continue;
        }
        size_t params = code.size();
        size_t j = i;
        for (; j < close; ++j) {
            if (code.Is(j, ";")) break;
            if (code.Is(j, "{")) {
                j = code.Match(j);
                if (code.Is(j + 1, ";")) ++j;
                break;
            }
            if (code.Is(j, "(") || code.Is(j, "[")) {
                if (code.Is(j, "(") && params == code.size() && j > i && code.Word(j - 1))
                    params = j;
                j = code.Match(j);
            }
        }
        m.last = std::min(j, close - 1);
        if (params < m.last) {
            m.method = true;
            m.declaration = code.Is(m.last, ";") && !code.Is(m.last - 1, "}");
            m.name = code.Text(params - 1);
            m.signature = ParameterTypes(code, params);
        }
        members.push_back(m);
        i = m.last + 1;
    }
    return members;
}

struct Item {
    int line = 0;
    std::string text;
    bool method = false;
    std::string name;
    std::string signature;
};

class Lowering {
  public:
    Lowering(const std::string& fileName, std::string* messages)
        : fileName_(fileName), messages_(messages) {}

    std::string Declarations(const std::string& text);
    std::string InterfaceParameters(const std::string& text);
    std::string InterfaceVariables(const std::string& text);
    bool HasInterfaces() const { return !interfaces_.empty(); }

  private:
    void Error(const Code& code, size_t at, const std::string& text) {
        SourceSpan span{fileName_, code[at].line, code[at].column,
                        code[at].column + static_cast<int>(code[at].end() - code[at].offset) - 1};
        errors_.emplace(std::make_pair(span.line, span.column),
                        PlatformMessage(span, false, kLayerMessageCode, text));
    }

  public:
    // The errors in the order of their places in the file.
    void Report() {
        for (const auto& [place, message] : errors_) *messages_ += message;
    }

  private:
    const std::vector<Item>& ItemsOf(const Code& code, const std::string& name);
    std::vector<Item> Inherited(const Code& code, const Declared& d,
                                const std::vector<Item>* own = nullptr);
    void Implemented(const std::string& name, std::set<std::string>* out) const;
    const Declared* Find(const std::string& name) const {
        auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : &declared_[it->second];
    }

    std::string fileName_;
    std::string* messages_;
    std::multimap<std::pair<int, int>, std::string> errors_;
    std::vector<Declared> declared_;
    std::map<std::string, size_t> byName_;
    std::vector<OutOfClass> outOfClass_;
    std::map<std::string, std::vector<Item>> items_;
    std::set<std::string> visiting_;
    std::set<std::string> interfaces_;
    std::map<std::string, std::vector<std::string>> implementers_;  // interface -> classes
    std::set<std::string> classes_;
};

// The interfaces a class or interface implements, through its bases.
void Lowering::Implemented(const std::string& name, std::set<std::string>* out) const {
    const Declared* d = Find(name);
    if (!d) {
        out->insert(name);  // declared in another file: taken for an interface
        return;
    }
    if (d->isInterface) out->insert(name);
    if (!out->insert("@" + name).second) return;  // met before (a cycle is an error elsewhere)
    for (const std::string& base : d->bases) Implemented(base, out);
}

// A class's members as its struct holds them: its base class's first (less the methods it
// overrides), then its own, each method declared in it replaced by its definition.
const std::vector<Item>& Lowering::ItemsOf(const Code& code, const std::string& name) {
    if (auto it = items_.find(name); it != items_.end()) return it->second;
    std::vector<Item> items;
    const Declared* d = Find(name);
    if (!d || visiting_.count(name)) return items_[name];
    visiting_.insert(name);
    std::vector<Item> own;
    for (const Member& m : d->members) {
        Item item;
        item.method = m.method;
        item.name = m.name;
        item.signature = m.signature;
        if (m.declaration) {
            auto def =
                std::find_if(outOfClass_.begin(), outOfClass_.end(), [&](const OutOfClass& o) {
                    return o.owner == name && o.name == m.name && o.signature == m.signature;
                });
            if (def == outOfClass_.end()) continue;  // declared, never defined
            item.line = code[def->first].line;
            item.text = code.text().substr(code[def->first].offset,
                                           code[def->ownerToken].offset - code[def->first].offset) +
                        code.Range(def->ownerToken + 2, def->last);
        } else {
            item.line = code[m.first].line;
            item.text = code.Range(m.first, m.last);
        }
        own.push_back(item);
    }
    items = Inherited(code, *d, &own);
    items.insert(items.end(), own.begin(), own.end());
    visiting_.erase(name);
    return items_[name] = std::move(items);
}

// What a class takes from its base class: the base's items less the methods it overrides
// (own: its items; its members when null).
std::vector<Item> Lowering::Inherited(const Code& code, const Declared& d,
                                      const std::vector<Item>* own) {
    std::vector<Item> out;
    auto overrides = [&](const Item& inherited) {
        if (!inherited.method) return false;
        if (own) {
            return std::any_of(own->begin(), own->end(), [&](const Item& o) {
                return o.method && o.name == inherited.name && o.signature == inherited.signature;
            });
        }
        return std::any_of(d.members.begin(), d.members.end(), [&](const Member& m) {
            return m.method && m.name == inherited.name && m.signature == inherited.signature;
        });
    };
    for (const std::string& base : d.bases) {
        const Declared* b = Find(base);
        if (!b || b->isInterface) continue;
        if (visiting_.count(base)) {
            Error(code, d.nameToken, "'" + d.name + "': a class cannot inherit from itself");
            break;
        }
        for (const Item& inherited : ItemsOf(code, base)) {
            if (!overrides(inherited)) out.push_back(inherited);
        }
        break;  // one base class; the rest are interfaces
    }
    return out;
}

std::string Lowering::Declarations(const std::string& text) {
    const Code code(text);
    const size_t n = code.size();
    // Classes and interfaces at file scope.
    for (size_t i = 0; i < n; ++i) {
        if (code.Is(i, "{")) {
            i = code.Match(i);
            continue;
        }
        const bool isInterface = code.Is(i, "interface");
        if (!(isInterface || code.Is(i, "class")) || !code.Word(i + 1)) continue;
        Declared d;
        d.name = code.Text(i + 1);
        d.isInterface = isInterface;
        d.keyword = i;
        d.nameToken = i + 1;
        size_t j = i + 2;
        if (code.Is(j, ":")) {
            for (++j; j < n && !code.Is(j, "{") && !code.Is(j, ";"); ++j) {
                if (code.Word(j) && code.Text(j) != "public") d.bases.push_back(code.Text(j));
            }
        }
        if (!code.Is(j, "{") || code.Match(j) >= n) continue;
        d.open = j;
        d.close = code.Match(j);
        d.end = code.Is(d.close + 1, ";") ? d.close + 1 : d.close;
        d.members = ReadMembers(code, d.open, d.close);
        byName_[d.name] = declared_.size();
        if (isInterface)
            interfaces_.insert(d.name);
        else
            classes_.insert(d.name);
        declared_.push_back(std::move(d));
        i = declared_.back().end;
    }
    if (declared_.empty()) return text;
    // Methods defined out of their class: "float3 Sun::Shade(float3 n) { ... }".
    for (size_t i = 0; i < n; ++i) {
        if (code.Is(i, "{")) {
            i = code.Match(i);
            continue;
        }
        if (!(code.Word(i) && code.Is(i + 1, "::") && code.Word(i + 2) && code.Is(i + 3, "(") &&
              classes_.count(code.Text(i))))
            continue;
        OutOfClass o;
        o.owner = code.Text(i);
        o.name = code.Text(i + 2);
        o.signature = ParameterTypes(code, i + 3);
        o.first = code.DeclarationStart(i);
        o.ownerToken = i;
        size_t j = code.Match(i + 3) + 1;
        if (code.Is(j, ":")) j += 2;  // a semantic
        if (!code.Is(j, "{") || code.Match(j) >= n) continue;
        o.last = code.Match(j);
        const Declared* owner = Find(o.owner);
        const bool declared =
            std::any_of(owner->members.begin(), owner->members.end(), [&](const Member& m) {
                return m.declaration && m.name == o.name && m.signature == o.signature;
            });
        if (!declared) {
            Error(code, i + 2,
                  "'" + o.owner + "::" + o.name + "': no such method declared in class '" +
                      o.owner + "'");
        }
        outOfClass_.push_back(o);
        i = o.last;
    }

    std::vector<SourceEdit> edits;
    for (const Declared& d : declared_) {
        const size_t begin = code[d.keyword].offset;
        const size_t end = code[d.end].end();
        if (d.isInterface) {
            edits.push_back({begin, end, NewlinesOf(text, begin, end)});
            continue;
        }
        for (const std::string& b : d.bases) implementers_[b];
        std::set<std::string> implemented;
        Implemented(d.name, &implemented);
        for (auto it = implemented.begin(); it != implemented.end();)
            it = (*it == d.name || (*it)[0] == '@') ? implemented.erase(it) : std::next(it);
        const std::vector<Item>& items = ItemsOf(code, d.name);
        for (const std::string& iface : implemented) {
            implementers_[iface].push_back(d.name);
            interfaces_.insert(iface);
            const Declared* id = Find(iface);
            if (!id) continue;
            for (const Member& m : id->members) {
                if (!m.method) continue;
                const bool defined = std::any_of(items.begin(), items.end(), [&](const Item& it) {
                    return it.method && it.name == m.name && it.signature == m.signature;
                });
                if (!defined) {
                    Error(code, d.nameToken,
                          "'" + d.name + "': class does not define method '" + m.name + "(" +
                              m.signature + ")' of interface '" + iface + "'");
                }
            }
        }
        edits.push_back({code[d.keyword].offset, code[d.keyword].end(), "struct"});
        if (d.open > d.nameToken + 1) {
            const size_t from = code[d.nameToken].end();
            const size_t to = code[d.open].offset;
            std::string blank = text.substr(from, to - from);
            for (char& c : blank) {
                if (c != '\n') c = ' ';
            }
            edits.push_back({from, to, blank});
        }
        // The base class's members first, at their own lines.
        std::string inherited;
        for (const Item& it : Inherited(code, d)) inherited += LineDirective(it.line) + it.text;
        if (!inherited.empty()) {
            edits.push_back({code[d.open].end(), code[d.open].end(),
                             inherited + LineDirective(code[d.open].line)});
        }
        // Declared methods become their definitions.
        for (const Member& m : d.members) {
            if (!m.declaration) continue;
            const size_t mb = code[m.first].offset;
            const size_t me = code[m.last].end();
            auto def =
                std::find_if(outOfClass_.begin(), outOfClass_.end(), [&](const OutOfClass& o) {
                    return o.owner == d.name && o.name == m.name && o.signature == m.signature;
                });
            if (def == outOfClass_.end()) {
                edits.push_back({mb, me, NewlinesOf(text, mb, me)});
                continue;
            }
            const std::string body =
                text.substr(code[def->first].offset,
                            code[def->ownerToken].offset - code[def->first].offset) +
                code.Range(def->ownerToken + 2, def->last);
            edits.push_back(
                {mb, me,
                 LineDirective(code[def->first].line) + body + LineDirective(code[m.last].line)});
        }
    }
    for (const OutOfClass& o : outOfClass_) {
        const size_t b = code[o.first].offset;
        const size_t e = code[o.last].end();
        edits.push_back({b, e, NewlinesOf(text, b, e)});
    }
    return ApplyEdits(text, std::move(edits));
}

// A function with a parameter of interface type, once per class (per parameter). A copy for a
// class declared after the function goes just after that class (a type is used after its
// declaration); a method's copy for its own class or a later one cannot be written, and is not.
std::string Lowering::InterfaceParameters(const std::string& text) {
    const Code code(text);
    const size_t n = code.size();
    // Where each class's struct ends (its ";"), and its open brace.
    std::map<std::string, size_t> classEnd;
    std::map<size_t, size_t> structAt;  // open brace -> close brace
    for (size_t i = 0; i + 2 < n; ++i) {
        if (code.Is(i, "struct") && code.Word(i + 1) && code.Is(i + 2, "{") &&
            code.Match(i + 2) < n) {
            const size_t close = code.Match(i + 2);
            structAt[i + 2] = close;
            if (classes_.count(code.Text(i + 1)))
                classEnd[code.Text(i + 1)] = code.Is(close + 1, ";") ? close + 1 : close;
        }
    }
    std::vector<SourceEdit> edits;
    size_t structClose = 0;  // the struct being read, if any: its close brace
    for (size_t i = 0; i < n; ++i) {
        // Function bodies are skipped; a struct's (a class's) is read for its methods.
        if (code.Is(i, "{")) {
            if (auto it = structAt.find(i); it != structAt.end()) {
                structClose = it->second;
            } else {
                i = code.Match(i);
            }
            continue;
        }
        if (!(code.Is(i, "(") && i > 0 && code.Word(i - 1) && code.Match(i) < n)) continue;
        const size_t close = code.Match(i);
        std::vector<size_t> typed;  // the interface names among the parameters
        for (size_t k = i + 1; k < close; ++k) {
            if (code.Is(k, "(") || code.Is(k, "["))
                k = code.Match(k);
            else if (code.Word(k) && interfaces_.count(code.Text(k)) && code.Word(k + 1))
                typed.push_back(k);
        }
        size_t j = close + 1;
        if (code.Is(j, ":")) j += 2;
        size_t last;
        if (code.Is(j, "{") && code.Match(j) < n)
            last = code.Match(j);
        else if (code.Is(j, ";"))
            last = j;
        else {
            i = close;
            continue;
        }
        if (typed.empty()) {
            i = last;
            continue;
        }
        const size_t first = code.DeclarationStart(i - 1);
        const bool method = i < structClose;
        size_t copies = 1;
        for (size_t k : typed) copies *= implementers_[code.Text(k)].size();
        if (copies > 256) {
            Error(code, i - 1,
                  "'" + code.Text(i - 1) +
                      "': more than 256 combinations of classes for its interface parameters");
            i = last;
            continue;
        }
        std::string inPlace;
        std::vector<size_t> pick(typed.size(), 0);
        for (size_t c = 0; c < copies; ++c) {
            std::vector<SourceEdit> names;
            size_t after = 0;  // the last token of the latest class the copy names
            for (size_t t = 0; t < typed.size(); ++t) {
                const std::string& cls = implementers_[code.Text(typed[t])][pick[t]];
                names.push_back({code[typed[t]].offset - code[first].offset,
                                 code[typed[t]].end() - code[first].offset, cls});
                if (auto it = classEnd.find(cls); it != classEnd.end())
                    after = std::max(after, it->second);
            }
            const std::string copy = ApplyEdits(code.Range(first, last), std::move(names));
            if (after < first) {
                if (!inPlace.empty()) inPlace += LineDirective(code[first].line);
                inPlace += copy;
            } else if (!method) {
                edits.push_back(
                    {code[after].end(), code[after].end(),
                     LineDirective(code[first].line) + copy + LineDirective(code[after].line)});
            }
            for (size_t t = 0; t < typed.size(); ++t) {
                if (++pick[t] < implementers_[code.Text(typed[t])].size()) break;
                pick[t] = 0;
            }
        }
        const size_t b = code[first].offset;
        const size_t e = code[last].end();
        // Where no copy stays (none, or all after later classes) only the lines are kept.
        edits.push_back({b, e, inPlace.empty() ? NewlinesOf(text, b, e) : inPlace});
        i = last;
    }
    return edits.empty() ? text : ApplyEdits(text, std::move(edits));
}

// The interface variables left: a local takes the class of what it is given; any other is one
// that only dynamic linkage could bind, and is refused.
std::string Lowering::InterfaceVariables(const std::string& text) {
    const Code code(text);
    const size_t n = code.size();
    // Whether each token is inside a function (or method) body: an open brace after ")".
    std::vector<bool> inFunction(n, false);
    std::vector<bool> bodies;
    for (size_t i = 0; i < n; ++i) {
        const bool inside = std::find(bodies.begin(), bodies.end(), true) != bodies.end();
        inFunction[i] = inside;
        if (code.Is(i, "{")) {
            const bool body = (i > 0 && code.Is(i - 1, ")")) ||
                              (i > 2 && code.Is(i - 3, ")") && code.Is(i - 2, ":"));
            bodies.push_back(body);
        } else if (code.Is(i, "}") && !bodies.empty()) {
            bodies.pop_back();
        }
    }
    // The class of the variable named by token at, from its declaration before it.
    auto classOf = [&](size_t at) -> std::string {
        const std::string name = code.Text(at);
        for (size_t k = at; k-- > 1;) {
            if (code.Word(k) && code.Text(k) == name && code.Word(k - 1) &&
                classes_.count(code.Text(k - 1)))
                return code.Text(k - 1);
        }
        return "";
    };
    std::vector<SourceEdit> edits;
    for (size_t i = 0; i < n; ++i) {
        if (!code.Word(i) || !interfaces_.count(code.Text(i)) || !code.Word(i + 1)) continue;
        const std::string var = code.Text(i + 1);
        if (code.Is(i + 2, "(") && !inFunction[i]) {
            Error(code, i + 1,
                  "'" + var +
                      "': a function returning an interface is not supported; return "
                      "a class");
            continue;
        }
        if (!inFunction[i]) {
            Error(code, i + 1,
                  "'" + var +
                      "': an interface variable chosen at run time (dynamic linkage, "
                      "through ID3D11ClassLinkage and class instances) is not supported; give it "
                      "an instance of a class in the shader, so that its class is known when it "
                      "is compiled");
            continue;
        }
        std::string cls;
        if (code.Is(i + 2, "=") && code.Word(i + 3) &&
            (code.Is(i + 4, ";") || code.Is(i + 4, ",") || code.Is(i + 4, "["))) {
            cls = classOf(i + 3);
        } else if (code.Is(i + 2, ";")) {
            // "ILight l; ... l = sun;": the first assignment gives it its class.
            for (size_t k = i + 3; k + 2 < n; ++k) {
                if (code.Is(k, "}") && code.Match(k) < i) break;
                if (code.Text(k) == var && code.Is(k + 1, "=") && code.Word(k + 2) &&
                    !code.Is(k - 1, ".")) {
                    cls = classOf(k + 2);
                    break;
                }
            }
        }
        if (cls.empty()) {
            Error(code, i + 1,
                  "'" + var +
                      "': the class of this interface variable is not known at "
                      "compile time; initialise it from a variable of a class type");
            continue;
        }
        // Given an instance of another class later in its block, it would need to be chosen
        // at run time.
        bool mixed = false;
        for (size_t k = i + 3; k + 2 < n && !mixed; ++k) {
            if (code.Is(k, "}") && code.Match(k) < i) break;
            if (code.Text(k) == var && code.Is(k + 1, "=") && code.Word(k + 2) &&
                !code.Is(k - 1, ".")) {
                const std::string other = classOf(k + 2);
                if (!other.empty() && other != cls) {
                    Error(code, k,
                          "'" + var + "': given instances of two classes ('" + cls + "', '" +
                              other +
                              "'); an interface variable's class must be known at compile time");
                    mixed = true;
                }
            }
        }
        edits.push_back({code[i].offset, code[i].end(), cls});
    }
    return edits.empty() ? text : ApplyEdits(text, std::move(edits));
}

// "class Name {" or "interface Name :" somewhere (comments included): what every declaration
// of one has. A word "class" in prose ("one class after another") is not.
bool MayDeclare(const std::string& text, const char* keyword) {
    const size_t len = std::char_traits<char>::length(keyword);
    auto blank = [&](size_t at) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        return at;
    };
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        if ((at > 0 && IsHlslWordPart(text[at - 1])) ||
            (at + len < text.size() && IsHlslWordPart(text[at + len])))
            continue;
        size_t k = blank(at + len);
        if (k >= text.size() || !IsHlslWordStart(text[k])) continue;
        while (k < text.size() && IsHlslWordPart(text[k])) ++k;
        k = blank(k);
        if (k < text.size() && (text[k] == '{' || text[k] == ':')) return true;
    }
    return false;
}

}  // namespace

std::string LowerClasses(const std::string& text, const std::string& fileName,
                         std::string* messages) {
    if (!MayDeclare(text, "class") && !MayDeclare(text, "interface")) return text;
    Lowering lowering(fileName, messages);
    std::string out = lowering.Declarations(text);
    if (lowering.HasInterfaces()) {
        out = lowering.InterfaceParameters(out);
        out = lowering.InterfaceVariables(out);
    }
    lowering.Report();
    return out;
}

bool HasDialectError(const std::string& messages) {
    return messages.find("): error X") != std::string::npos ||
           messages.find(": error X") != std::string::npos;
}

}  // namespace gw::d3dx
