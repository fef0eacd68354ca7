// Runs one command-line command in the test's process, with what it prints captured.
#pragma once

#include "tavrel/commands/Commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

struct CommandResult {
    int code = -1; // -1 when there is no such command
    std::string out, err;
};

inline CommandResult RunCommand(const std::string& name, const std::vector<std::string>& args)
{
    CommandResult result;
    const Command* command = FindCommand(name);
    if (!command) {
        ADD_FAILURE() << "no command " << name;
        return result;
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.code = command->run(args);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

} // namespace testing_support
