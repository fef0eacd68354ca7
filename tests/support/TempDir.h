// A fresh folder under /tmp for one test, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder with a trailing "/".
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + name; }

    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    std::vector<std::string> List() const; // names, sorted

private:
    std::string path;
};

// Every byte of a file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& file);

// The lines of a text file, without their line feeds.
std::vector<std::string> ReadLines(const std::string& file);

} // namespace testing_support
