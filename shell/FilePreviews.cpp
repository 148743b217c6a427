/*
 * Turns a path into the texts of a preview panel. Both describers first sort out missing paths and
 * folders, which get a text of their own and end the work there. A disk image is then probed as a
 * floppy and, if its system is unknown, as a hard disk; a tape file is offered to three loaders in
 * turn, and the one that accepts it leaves its sound in the caller's tape for decoding.
 */
#include "shell/FilePreviews.h"

#include <cstring>

#include "base/BKText.h"
#include "base/NumberText.h"
#include "base/StringTable.h"
#include "devices/tape/Tape.h"
#include "diskimage/DiskProbe.h"
#include "diskimage/HddFile.h"
#include "diskimage/HddImage.h"

namespace {

// Missing, a folder, or something to read: the panels tell no more apart.
enum class PathKind { Missing, Folder, File };

// status() follows symbolic links, so a link to a folder counts as a folder and a dangling link as
// missing.
PathKind KindOf(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) return PathKind::Missing;
    return std::filesystem::is_directory(st) ? PathKind::Folder : PathKind::File;
}

}  // namespace

DiskImagePreview DescribeDiskImage(const std::filesystem::path& path) {
    DiskImagePreview out;
    switch (KindOf(path)) {
    case PathKind::Missing: out.system = LoadStringW(IDS_NO_ACCESS); return out;
    case PathKind::Folder: out.system = LoadStringW(IDS_PREVIEW_FOLDER); return out;
    case PathKind::File: break;
    }
    const DiskProbeResult probe = ProbeDiskImage(path, 0);
    if (probe.bootable) out.boot = LoadStringW(IDS_PREVIEW_BOOTABLE);
    out.system = DiskOsName(probe.osType);
    if (probe.osType == DISK_OS_TYPE::READ_ERROR) {
        out.system = LoadStringW(IDS_PREVIEW_READ_ERROR);
    } else if (probe.osType == DISK_OS_TYPE::UNKNOWN) {
        // Set before the hard-disk attempt, so this text stays when the file cannot be opened or
        // matches no layout.
        out.system = LoadStringW(IDS_PREVIEW_UNKNOWN_FORMAT);
        CHddFile image;
        HddImageInfo info;
        if (image.Open(path, CHddFile::Mode::Read) && DetectHddImage(image, info)) {
            out.system = LoadStringW(info.format == HDD_FORMAT_SAMARA ? IDS_PREVIEW_HDD_SAMARA : IDS_PREVIEW_HDD_ALTPRO);
        }
    }
    return out;
}

TapePreview DescribeTapeFile(const std::filesystem::path& path, CTape& tape) {
    TapePreview out;
    switch (KindOf(path)) {
    case PathKind::Missing: out.kind = LoadStringW(IDS_NO_ACCESS); return out;
    case PathKind::Folder: out.kind = L"Директория"; return out;
    case PathKind::File: break;
    }
    // The empty handler drops whatever message the tape reports; failures show only in the
    // returned texts.
    tape.SetErrorHandler([](const std::wstring&) {});
    TapeFileInfo info;
    info.Clear();
    unsigned kind = 0;
    // The first loader that succeeds ends the chain, so the order decides the kind shown.
    if (tape.LoadWaveFile(path)) kind = IDS_PREVIEW_WAVE;
    else if (tape.LoadMSF(path, true)) kind = IDS_PREVIEW_MSF_TAPE;
    else if (tape.LoadBinFile(path, info)) kind = IDS_PREVIEW_BINARY;
    if (!kind) {
        out.kind = LoadStringW(IDS_PREVIEW_UNKNOWN);
        return out;
    }
    out.kind = LoadStringW(kind);
    // LoadBinFile was given this record too; clearing it leaves only what the decoding below
    // finds.
    info.Clear();
    tape.DecodeTapeFile(info, true);
    const std::wstring error = LoadStringW(IDS_PREVIEW_ERROR);
    // No header found: the record keeps its 0xFF filling.
    out.name = info.name[0] == 0xFF && info.name[1] == 0xFF ? error : BKToUnicodeString(info.name, sizeof info.name);
    auto word = [&error](uint16_t v) { return v == 0xFFFF ? error : WordToOctalString(v); };
    out.address = word(info.address);
    out.length = word(info.length);
    const uint32_t rate = tape.GetSampleRate();
    // Widened to 64 bits before multiplying: 5000000 samples at 44100 Hz pass through 5000000000
    // and give 113378 ms. A zero rate gives time 0 instead of a division by zero.
    out.time = FormatTimeMs(rate ? int(uint64_t(tape.GetLength()) * 1000 / rate) : 0);
    return out;
}
