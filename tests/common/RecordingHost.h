/*
 * Stands in for the user and the window side of the program during a test. Calls from the core are
 * stored as records, and questions are answered from queues the test fills beforehand, so nothing
 * blocks waiting for a person. Notifications of different kinds share one list, which keeps their
 * relative order; the templates pick one kind out of it by type. One mutex guards the lists and
 * queues, so notifications may come from other threads.
 */
#pragma once
// A host that remembers what the core asked of it. Install it for the
// lifetime of a test with ScopedHost.
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/Host.h"
#include "common/ScratchDir.h"

class CRecordingHost : public CHost {
public:
    struct Box {
        std::wstring text, caption;
        unsigned flags;
    };
    // One record per notification, with its arguments.
    struct StartTimers {};
    struct StopTimers {};
    struct DebugBreak {};
    struct DebugRun {};
    struct DebugStopped {};
    struct BreakpointRefresh {};
    struct ResetKeyboard {
        bool withIndicators;
    };
    struct SampleRateChanged {
        int blockFrames;
    };
    struct OscilloscopeBlock {};
    struct ConsoleText {
        std::wstring text;
    };
    using Notification = std::variant<StartTimers, StopTimers, DebugBreak, DebugRun, DebugStopped, BreakpointRefresh,
                                      ResetKeyboard, SampleRateChanged, OscilloscopeBlock, ConsoleText>;

    // The box is recorded before an answer is chosen, so it shows up in boxes even when the queue
    // is empty and defaultAnswer is returned.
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
        // With nothing queued the question counts as cancelled and chosen keeps its old value; a
        // queued empty path also returns false but overwrites chosen.
        if (fileAnswers.empty()) return false;
        chosen = fileAnswers.front();
        fileAnswers.pop_front();
        return !chosen.empty();
    }
    void OnStartTimers() override { Note(StartTimers{}); }
    void OnStopTimers() override { Note(StopTimers{}); }
    void OnDebugBreak() override { Note(DebugBreak{}); }
    void OnDebugRun() override { Note(DebugRun{}); }
    void OnDebugStopped() override { Note(DebugStopped{}); }
    void OnBreakpointRefresh() override { Note(BreakpointRefresh{}); }
    void OnResetKeyboard(bool withIndicators) override { Note(ResetKeyboard{withIndicators}); }
    void OnSampleRateChanged(int blockFrames) override { Note(SampleRateChanged{blockFrames}); }
    void OnOscilloscopeBlock() override { Note(OscilloscopeBlock{}); }
    void OnConsoleText(const std::wstring& text) override { Note(ConsoleText{text}); }
    unsigned ModifierKeys() const override { return modifiers; }
    std::filesystem::path ProgramFolder() const override { return programFolder; }

    // How many notifications of one kind arrived.
    template <class T>
    size_t Count() const {
        std::lock_guard<std::mutex> g(m);
        size_t n = 0;
        // holds_alternative gives a bool, which adds 1 for a match and 0 otherwise.
        for (const auto& x : notes) n += std::holds_alternative<T>(x);
        return n;
    }
    // The notifications of one kind, in order, with their arguments.
    template <class T>
    std::vector<T> All() const {
        std::lock_guard<std::mutex> g(m);
        std::vector<T> out;
        for (const auto& x : notes) {
            if (const T* t = std::get_if<T>(&x)) out.push_back(*t);
        }
        return out;
    }
    // Every console text so far, joined.
    std::wstring ConsoleOutput() const {
        std::lock_guard<std::mutex> g(m);
        std::wstring out;
        for (const auto& x : notes) {
            if (const ConsoleText* t = std::get_if<ConsoleText>(&x)) out += t->text;
        }
        return out;
    }
    // Forgets notifications only; recorded boxes, file questions and answers still queued stay.
    void ClearNotes() {
        std::lock_guard<std::mutex> g(m);
        notes.clear();
    }

    // Mutable so that the const queries can lock it. It is not recursive: a method that holds it
    // must not call Note, Count or another method that locks. Code that reads the public lists
    // directly does not take it.
    mutable std::mutex m;
    std::vector<Box> boxes;
    std::vector<Notification> notes;
    std::vector<FileQuestion> questions;
    std::deque<int> answers;                     // answers for the next boxes
    std::deque<std::filesystem::path> fileAnswers;  // answers for AskFile; empty path = cancel
    int defaultAnswer = IDOK;
    unsigned modifiers = 0;
    std::filesystem::path programFolder = testtmp::ProgramFolder();

private:
    void Note(Notification n) {
        std::lock_guard<std::mutex> g(m);
        notes.push_back(n);
    }
};

// Installs a host for one scope.
class ScopedHost {
public:
    // Keeps only pointers, so the host must outlive this object. The destructor puts back whatever
    // SetHost returned here, so nested scopes have to end in reverse order, as local variables do.
    explicit ScopedHost(CHost& h) : prev_(SetHost(&h)) {}
    ~ScopedHost() { SetHost(prev_); }
    // A copy would restore the previous host a second time, possibly while another one is
    // installed.
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    CHost* prev_;
};
