// Answers the application's message boxes for one test: each box takes the next scripted answer
// and is remembered; a box nobody scripted fails the test and answers Cancel.
#pragma once

#include "tavrel/dialog/MessageBox.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace testing_support {

class MessageBoxScript {
public:
    MessageBoxScript()
    {
        previous = SetMessageResponder([this](const MessageRequest& request) {
            asked.push_back(request);
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected message box: " << request.text;
                return MessageAnswer::Cancel;
            }
            const MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~MessageBoxScript()
    {
        EXPECT_TRUE(answers.empty()) << answers.size() << " scripted answers were not asked for";
        SetMessageResponder(previous);
    }
    MessageBoxScript(const MessageBoxScript&) = delete;
    MessageBoxScript& operator=(const MessageBoxScript&) = delete;

    void Answer(MessageAnswer answer) { answers.push_back(answer); }
    // The texts of the boxes shown so far, in order.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const MessageRequest& request : asked) {
            texts.push_back(request.text);
        }
        return texts;
    }

    std::vector<MessageRequest> asked;

private:
    std::deque<MessageAnswer> answers;
    MessageResponder previous;
};

} // namespace testing_support
