/*
 * Implements the shared test helpers with std::filesystem and plain streams. TempDir makes and
 * later removes a uniquely named folder; the file helpers read and write whole files as raw bytes;
 * the rest run a shell command or name the source and build folders.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace gleaner::test {

TempDir::TempDir() {
    std::random_device rd;
    // Tries new random names until create_directory makes a folder that did not exist before, so
    // two tests never share one.
    for (;;) {
        fs::path p = fs::temp_directory_path() / ("gleaner-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added back first, since tests may leave the folder read-only. Errors
    // are ignored, so the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string CommandOutput(const std::string& command) {
    std::string printed;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            printed.append(buffer, n);
        ::pclose(pipe);
    }
    return printed;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string SourceDir() {
    const char* s = std::getenv("GLEANER_SOURCE_DIR");
    // The environment variable, when set, takes precedence over the default built into the test
    // program.
    return s ? s : GLEANER_SOURCE_DIR_DEFAULT;
}

std::string BinDir() {
    const char* s = std::getenv("GLEANER_BIN_DIR");
    return s ? s : GLEANER_BIN_DIR_DEFAULT;
}

} // namespace gleaner::test
