// The command line as the system hands it out: one string, in which an argument with a space,
// a tab or a quote is quoted, a quote in it escaped with a backslash, and backslashes before a
// quote doubled, so that the system's own splitting gives the arguments back.
#include <windows.h>

#include <string>

#include "command_line.h"

namespace gw::win32 {

namespace {

std::string& Line() {
    static std::string line;
    return line;
}

size_t& ArgumentsStart() {
    static size_t start = 0;
    return start;
}

void AppendQuoted(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');  // before the closing quote
    line += '"';
}

}  // namespace

void SetCommandLineFromArguments(int argc, char** argv) {
    std::string& line = Line();
    line.clear();
    AppendQuoted(line, argc > 0 && argv[0] ? argv[0] : "");
    ArgumentsStart() = line.size();
    for (int i = 1; i < argc; ++i) {
        line += ' ';
        AppendQuoted(line, argv[i]);
    }
    // The arguments begin after the one space that follows the program name.
    if (argc > 1) ++ArgumentsStart();
}

char* CommandLineArguments() { return Line().data() + ArgumentsStart(); }

}  // namespace gw::win32

LPSTR WINAPI GetCommandLineA() { return gw::win32::Line().data(); }
