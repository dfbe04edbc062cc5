// --help and --version. The command line is split as the system splits one: by spaces and
// tabs, with double quotes around an argument that holds them and backslashes before a quote
// escaping it.
#include "app/program_options.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: glintwork [--help | --version]\n";

// Restates facts set elsewhere: the 300 by 300 size from main_window.cpp, exit status 0 and 1 from
// WinMain, and 2 from AnswerCommandLine below. A change there has to be repeated here.
constexpr char kHelp[] =
    "Glintwork ray-traces a faceted gem in a compute kernel on the graphics processor every\n"
    "frame and shows it in a 300 by 300 window, beside a drifting textured case.\n"
    "\n"
    "It reads its files from the working folder: the shaders SimpleTex.hlsl, ComputeRay.hlsl\n"
    "and MESH.hlsl, which it compiles at start-up, and the models gem.obj and case.obj with the\n"
    "material and texture files they name. Escape or closing the window ends it.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "A failure at start-up is shown in a message box, and its text is also written to standard\n"
    "error; so are warnings about faces that a model loses (faces under no material, corners\n"
    "after the third).\n"
    "\n"
    "Exit status: 0 after Escape or closing the window; 1 when the window or the start-up\n"
    "fails; 2 for an argument it does not know.\n";

// A null line counts as an empty one. Quotes only switch whether blanks separate, so they may open
// or close inside an argument: a"b c"d gives the single argument ab cd. A quote left open runs to
// the end of the line.
std::vector<std::string> SplitCommandLine(const char* line) {
    std::vector<std::string> arguments;
    const char* p = line ? line : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        // Tested after the blanks are skipped, so trailing blanks add no empty argument and a
        // blank line gives an empty list.
        if (*p == '\0') return arguments;
        std::string argument;
        bool quoted = false;
        for (; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); ++p) {
            if (*p == '\\') {
                size_t backslashes = 0;
                while (*p == '\\') {
                    ++backslashes;
                    ++p;
                }
                // Three backslashes and a quote give one backslash and a literal quote, which the
                // continue steps over. With two, p stays on the quote and the test below toggles
                // on it.
                if (*p == '"') {
                    // 2n backslashes and a quote: n backslashes, and the quote toggles;
                    // 2n + 1: n backslashes and a literal quote.
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        continue;
                    }
                } else {
                    argument.append(backslashes, '\\');
                    --p;  // the loop's step moves to the character after them
                    continue;
                }
            }
            if (*p == '"')
                quoted = !quoted;
            else
                argument += *p;
        }
        // Pushed even when empty, so a bare pair of quotes counts as an argument.
        arguments.push_back(argument);
    }
}

void Print(FILE* to, const char* text) {
    std::fputs(text, to);
    std::fflush(to);
}

}  // namespace

// Writes *exitCode only when it returns true; otherwise WinMain keeps its initial 1 until the
// message loop has ended.
bool AnswerCommandLine(LPCSTR commandLine, int* exitCode) {
    const std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (arguments.empty()) return false;
    if (arguments.size() == 1 && arguments[0] == "--help") {
        Print(stdout, kUsage);
        Print(stdout, "\n");
        Print(stdout, kHelp);
        *exitCode = 0;
    } else if (arguments.size() == 1 && arguments[0] == "--version") {
        Print(stdout, "glintwork " GLINTWORK_VERSION "\n");
        *exitCode = 0;
    } else {
        // Index 1 exists when the first argument is a known option: the list is not empty, and a
        // lone option was answered above.
        const std::string& bad =
            arguments[0] == "--help" || arguments[0] == "--version" ? arguments[1] : arguments[0];
        std::fprintf(stderr, "glintwork: unknown argument \"%s\"\n", bad.c_str());
        Print(stderr, kUsage);
        *exitCode = 2;
    }
    return true;
}
