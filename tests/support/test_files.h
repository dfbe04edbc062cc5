// Where the tests find their files, and reading a whole file, for tests and tools' tests.
#pragma once

#include <filesystem>
#include <string>

namespace gw::test_support {

// The folder named by environment variable `name` (CTest sets GLINTWORK_SOURCE_DIR and
// GLINTWORK_RUN_DIR), or `fallback` when it is not set, as when a test is run by hand.
std::filesystem::path EnvPath(const char* name, const char* fallback);

// The whole file as bytes; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);

}  // namespace gw::test_support
