// Opens the process log into a temporary file for one test and gives back its lines without
// the time stamp ("+++ Opening config", "ASSERT Assert failed. Condition: x"). Header-only so
// that only test programs that link the log use it.
#pragma once

#include "foundation/Log.h"
#include "support/TempDir.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class LogCapture {
public:
    explicit LogCapture(bool verbose = true) : log(std::make_unique<Log>(dir.File("log.txt"), verbose)) {}

    // Every line, time stamp and its space removed.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines = ReadLines(dir.File("log.txt"));
        for (std::string& line : lines) {
            line = line.size() > 9 ? line.substr(9) : std::string();
        }
        return lines;
    }
    // Lines that contain text.
    std::vector<std::string> Matching(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
    bool Contains(const std::string& text) const { return !Matching(text).empty(); }
    size_t Count(const std::string& text) const { return Matching(text).size(); }
    std::string Path() const { return dir.File("log.txt"); }

private:
    TempDir dir;
    std::unique_ptr<Log> log;
};

} // namespace testing_support
