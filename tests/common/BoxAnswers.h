#pragma once
// Every window test answers the program's message boxes through this: while
// it lives, a box is never shown; it is recorded and answered with the next
// queued answer, or with the button Enter would press.
#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "shell/controls/MessageBoxAnswer.h"

class CScopedBoxAnswers {
public:
    CScopedBoxAnswers() {
        m_previous = SetMessageBoxAnswerer([this](const MessageBoxQuestion& q) {
            asked.push_back(q);
            if (answers.empty()) return DefaultMessageBoxButton(q.flags);
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~CScopedBoxAnswers() { SetMessageBoxAnswerer(std::move(m_previous)); }
    CScopedBoxAnswers(const CScopedBoxAnswers&) = delete;
    CScopedBoxAnswers& operator=(const CScopedBoxAnswers&) = delete;

    // The texts asked so far, for a failure message.
    std::string Texts() const {
        std::string all;
        for (const MessageBoxQuestion& q : asked) all += "[" + q.text.toStdString() + "] ";
        return all;
    }

    std::vector<MessageBoxQuestion> asked;
    std::deque<int> answers;

private:
    MessageBoxAnswerer m_previous;
};
