// Environment folders and whole-file reads.
#include "tests/support/test_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gw::test_support {

// Finds folders through the environment and reads files whole; a variable set to an empty string
// gives an empty path, not the fallback.
std::filesystem::path EnvPath(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

std::string ReadText(const std::filesystem::path& path) {
    // Binary mode keeps line endings as stored.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace gw::test_support
