#pragma once
// A host that remembers what the core asked of it. Install it for the
// lifetime of a test with ScopedHost.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/Host.h"

class CRecordingHost : public CHost {
public:
    struct Box {
        std::wstring text, caption;
        unsigned flags;
    };
    struct Message {
        unsigned msg;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool sent;
    };

    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) override {
        std::lock_guard<std::mutex> g(m);
        boxes.push_back({text, caption, flags});
        if (!answers.empty()) {
            int a = answers.front();
            answers.pop_front();
            return a;
        }
        return defaultAnswer;
    }
    bool AskFile(const FileQuestion& q, std::filesystem::path& chosen) override {
        std::lock_guard<std::mutex> g(m);
        questions.push_back(q);
        if (fileAnswers.empty()) return false;
        chosen = fileAnswers.front();
        fileAnswers.pop_front();
        return !chosen.empty();
    }
    void Post(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard<std::mutex> g(m);
        messages.push_back({msg, w, l, false});
    }
    std::intptr_t Send(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard<std::mutex> g(m);
        messages.push_back({msg, w, l, true});
        return 0;
    }
    unsigned ModifierKeys() const override { return modifiers; }
    std::filesystem::path ProgramFolder() const override { return programFolder; }

    size_t CountMessages(unsigned msg) const {
        std::lock_guard<std::mutex> g(m);
        size_t n = 0;
        for (const auto& x : messages) n += x.msg == msg;
        return n;
    }

    mutable std::mutex m;
    std::vector<Box> boxes;
    std::vector<Message> messages;
    std::vector<FileQuestion> questions;
    std::deque<int> answers;                     // answers for the next boxes
    std::deque<std::filesystem::path> fileAnswers;  // answers for AskFile; empty path = cancel
    int defaultAnswer = IDOK;
    unsigned modifiers = 0;
    std::filesystem::path programFolder = std::filesystem::temp_directory_path();
};

// Installs a host for one scope.
class ScopedHost {
public:
    explicit ScopedHost(CHost& h) : prev_(SetHost(&h)) {}
    ~ScopedHost() { SetHost(prev_); }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    CHost* prev_;
};
