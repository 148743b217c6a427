#pragma once
// Output files written under a temporary name beside their final one and
// given that name only when complete, so that a failed or interrupted run
// never leaves a half-written file (or a truncated old one) behind.
//
// The temporary names in use are kept in a fixed table that a SIGINT or
// SIGTERM handler can walk: it removes them and then lets the signal end
// the process as it would have.
#include <filesystem>
#include <string>

class CTempOutput {
public:
    CTempOutput() = default;
    ~CTempOutput() { Discard(); }
    CTempOutput(const CTempOutput&) = delete;
    CTempOutput& operator=(const CTempOutput&) = delete;

    // Creates an empty temporary file in the folder of `final` (named after
    // it, starting with '.'); gives its descriptor, -1 with errno on failure.
    // The caller owns the descriptor and closes it before Commit.
    int Create(const std::filesystem::path& final);
    // Gives the temporary file the name `final`. With `replace` an existing
    // file of that name is replaced; without, an existing name fails with
    // EEXIST and the temporary file stays for another try.
    bool Commit(const std::filesystem::path& final, bool replace);
    // Removes the temporary file, if any.
    void Discard();
    const std::string& Path() const { return m_Path; }
    bool Active() const { return !m_Path.empty(); }

    // Installs, once per process, the SIGINT and SIGTERM handlers that
    // remove every temporary file in use.
    static void RemoveOnInterrupt();

private:
    std::string m_Path;
    int m_Slot = -1;
};
