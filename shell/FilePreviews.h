#pragma once
// What the open dialogs of disk images and tape files tell about the file
// under the cursor before the user commits. Never a message box: every
// failure becomes a text of the panel.
#include <filesystem>
#include <string>

class CTape;

struct DiskImagePreview {
    std::wstring system;  // the disk system, or why there is none
    std::wstring boot;    // "Системный" for a boot disk, else empty
};

// A floppy image by its disk system; an image of no known system is tried
// as a hard-disk image (AltPro or Samara layout).
DiskImagePreview DescribeDiskImage(const std::filesystem::path& path);

struct TapePreview {
    std::wstring kind;  // WAVE, MSF TAPE, BINARY, UNKNOWN, or why there is none
    std::wstring name;
    std::wstring address;
    std::wstring length;
    std::wstring time;  // playing time, minutes and seconds
};

// A tape file (a WAVE recording, a state file's tape, a BK binary file) by
// the header of the first BK file on it. `tape` is the caller's own scratch
// tape: a preview never shares one with the machine or another dialog,
// which may use theirs on another thread meanwhile.
TapePreview DescribeTapeFile(const std::filesystem::path& path, CTape& tape);
