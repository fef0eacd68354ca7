/*
 * Creates a unique folder per test with mkdtemp and stores it with a trailing slash, so names can
 * be appended directly; the destructor deletes the folder and everything in it. Write, Read and
 * List work on plain names inside that folder, and two free helpers read any file as raw bytes or
 * as lines.
 */
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testing_support {

TempDir::TempDir()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tavrel-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path = std::string(made ? made : "/tmp") + "/";
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload reports failure into ignored instead of throwing filesystem_error
    // out of the destructor.
    std::filesystem::remove_all(path, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const
{
    std::ofstream out(path + name, std::ios::binary);
    out << content;
}

std::string TempDir::Read(const std::string& name) const
{
    std::ifstream in(path + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> TempDir::List() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no defined order, so the names are sorted to let tests compare
    // lists exactly.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> ReadBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace testing_support
