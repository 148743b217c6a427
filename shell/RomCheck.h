#pragma once
// Missing ROM images, told to the user once and by name.
//
// At start-up every ROM key of the settings is checked and all the
// problems go into one message, however many machines they belong to. When
// a machine is built, the resolver below notes each ROM its devices ask for
// that has no file, so the shell can say which modules that machine lacks;
// a device that gets the no-ROM marker for such a socket leaves the bank
// empty, exactly as for a file it cannot open, without a box of its own.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/RomResolver.h"

class CConfig;

// The text of every unset or missing ROM key of the settings, one line
// each, in key order; empty when there is nothing to say.
std::wstring MissingRomModulesText(const CConfig& config);

struct MissingRom {
    unsigned key;                  // string id of the "Rom modules" key
    std::filesystem::path file;    // where the file was looked for; empty: the key is unset
};

// The settings' resolver that remembers the sockets whose file is missing.
class CCheckingRomResolver : public CRomResolver {
public:
    RomImage Image(unsigned key, unsigned bank) const override;
    // The missing ROMs noted since the last call, each key once, in the
    // order the devices asked for them.
    std::vector<MissingRom> TakeMissing();
    void Forget();

    // The one resolver of the window's machine: it lives as long as the
    // program, since every device built keeps a pointer to it.
    static CCheckingRomResolver& Shell();

private:
    mutable std::mutex m_lock;
    mutable std::vector<MissingRom> m_missing;
};

// The missing ROMs for a message: one module as the one line the settings
// check shows, several as a list of module names and files under one
// heading; unset keys by their names.
std::wstring MissingRomText(const std::vector<MissingRom>& missing);
