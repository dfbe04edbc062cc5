// The compiler's messages in the platform's form, one line each:
//   file(line,col-col): error X3004: undeclared identifier 'name'
// glslang's log ("ERROR: file:line: 'token' : reason", the parser's follow-on lines, its counts)
// and the layer's own "ERROR: file: ..." lines become that form, with the platform's codes and
// wording for the errors it has them for. glslang gives lines but no columns, so the column
// is that of the token a message names, found on its line in the source the user wrote.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gw::d3dx {

// Where a message points: 1-based line and columns, the end column inclusive (the platform
// writes "(7,20-34)" for a 15-character name at column 20); 0 where not known.
struct SourceSpan {
    std::string file;
    int line = 0;
    int column = 0;
    int endColumn = 0;
};

// The texts messages point into, by the names messages give them: the top file as the user
// wrote it, then each included file. The texts must outlive this.
class MessageSources {
  public:
    void Add(const std::string& name, const std::string* text);
    const std::string* Find(const std::string& name) const;
    const std::vector<std::pair<std::string, const std::string*>>& Files() const { return files_; }
    // One line's text without its end ("" past the last line).
    std::string Line(const std::string& file, int line) const;

    // The first whole occurrence of word on span->line of span->file, outside comments;
    // fills in the columns. An operator ("=", "<<") is matched as a whole operator.
    bool FindOnLine(const std::string& word, SourceSpan* span) const;
    // The first whole occurrence of word in the files, top file first (comments skipped);
    // caseless for semantics such as SV_Target. False when it is nowhere.
    bool FindAnywhere(const std::string& word, SourceSpan* span, bool caseless = false) const;
    // The first token of the files for which match is true; *word receives it.
    bool FindFirst(const std::function<bool(const std::string&)>& match, SourceSpan* span,
                   std::string* word) const;
    // The last occurrence of word in limit.file before limit's line and column.
    bool FindBefore(const std::string& word, const SourceSpan& limit, SourceSpan* span) const;

  private:
    std::vector<std::pair<std::string, const std::string*>> files_;
};

// "file(line,col-col): error X3004: text"; "file(line): ..." or "file: ..." for what is not
// known. An empty code writes none.
std::string PlatformMessage(const SourceSpan& where, bool warning, const std::string& code,
                            const std::string& text);

// The code of errors and warnings that the platform's compiler has no counterpart for:
// glslang's own wording, and the layer's (its passes, the validator, a crash).
inline constexpr const char* kLayerMessageCode = "X3999";

// The log as the platform writes it. fileName names the top file (for lines without one).
std::string ToPlatformMessages(const std::string& log, const MessageSources& sources,
                               const std::string& fileName);

// The message for a front end that crashed, from the crash report's text (its signal and the
// last line it reached). A crash after parsing names no line (the last line reached is then
// the file's end), but the construct glslang is known to fail on when the source has one.
std::string CrashMessage(const std::string& crashReport, bool crashedWhileParsing,
                         const MessageSources& sources, const std::string& fileName);

// True when the (translated) text holds a warning line.
bool HasPlatformWarning(const std::string& text);

}  // namespace gw::d3dx
