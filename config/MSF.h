#pragma once
// The container of the emulator's state files (.msf) and of the state-file
// tapes (.tap).
//
// A file is a 12-byte header followed by typed blocks, one after another to
// the end of the file, with no index and no terminator. A block has a short
// header (type, size) or, when bit 0x10000 of its type is set, a long one
// that adds an id, flags (bit 0: LZW-packed) and the length before packing.
// All integers are little-endian 32-bit words. The layout is that of the
// Windows program, byte for byte.
//
// One manager serves one load or one save. A load opens the file, walks the
// block headers into an index and then reads blocks in any order; a save
// appends blocks in the order of the calls. Every block operation reports
// its own failure in a message box (string-table texts, the block's name in
// place of %s) and returns false.
//
// A state file comes from outside: every size, count and length read from
// one is checked against its block and against the file before anything is
// allocated or unpacked for it. A save is written into a file beside the
// target and renamed over it only when every block went in, so a failed
// save never destroys the previous file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/ErrorHandler.h"
#include "base/StateArchive.h"
#include "base/StringIds.h"

class CIni;

// Block types. The long form is the short type plus kMSFLongHeader; the low
// byte names the block in messages.
enum : uint32_t {
    kMSFLongHeader = 0x10000,
    MSF_BASE_MEMORY = 0,        // "Base memory"
    MSF_CPU_REGISTERS = 1,      // "CPU registers"
    MSF_PREVIEW = 2,            // "Preview"
    MSF_EXT16_MEMORY = 3,       // "Ext.16kb memory"
    MSF_EXT32_MEMORY = 4,       // "Ext.32kb memory"
    MSF_PLATFORM_DATA = 5,      // "Platform Data"
    MSF_SYSTEM_REGISTERS = 6,   // "System registers"
    MSF_MEMORY_MAP = 7,         // "Memory map manager"
    MSF_BASE_MEMORY_11 = 8,     // "Base memory 11"
    MSF_SMK512_MEMORY = 9,      // "SMK512 memory"
    MSF_CONFIG = 10,            // "Config"
    MSF_FRAME_DATA = 11,        // "Frame Data"
    MSF_CUSTOM_DATA = 12,       // "Custom Data"
    MSF_TAPE = 200,             // "Tape", short form only
};

inline constexpr uint32_t kMSFNoId = 0xFFFFFFFF;
inline constexpr uint32_t kMSFMarker = 0x00010000;
inline constexpr uint32_t kMSFVersion = 23;
inline constexpr uint32_t kMSFFlagPacked = 1;

// Limits on what a file may ask of us. The Windows program writes a few
// dozen blocks, a settings text of a few kilobytes and a 256 x 256 preview.
inline constexpr size_t kMSFMaxBlocks = 65536;
inline constexpr size_t kMSFMaxConfigBytes = 16u << 20;
inline constexpr int32_t kMSFMaxPreviewSide = 8192;
inline constexpr size_t kMSFMaxPreviewBytes = 64u << 20;

// The container's messages are the IDS_MSF_* texts of base/StringIds.h.

struct MSFHeader {
    uint32_t marker = kMSFMarker;
    uint32_t version = kMSFVersion;
    uint32_t reserved = 0;
};

// One block found in a file being loaded. Short headers read as id
// kMSFNoId, flags 0 and unpacked length 0.
struct MSFBlockInfo {
    uint64_t offset = 0;  // of the block header, from the start of the file
    uint32_t type = 0;
    uint32_t size = 0;    // the whole block, header included
    uint32_t id = kMSFNoId;
    uint32_t flags = 0;
    uint32_t unpackedLength = 0;

    bool IsLong() const { return (type & kMSFLongHeader) != 0; }
    uint32_t HeaderLength() const { return IsLong() ? 20 : 8; }
    bool operator==(const MSFBlockInfo&) const = default;
};

// The payload of the Platform Data block: the configuration index and one
// entry per bus device.
struct MSFPlatformEntry {
    uint32_t deviceId = 0;
    uint32_t blockId = 0;
    bool operator==(const MSFPlatformEntry&) const = default;
};
struct MSFPlatformData {
    uint32_t configIndex = 0;
    std::vector<MSFPlatformEntry> entries;
    bool operator==(const MSFPlatformData&) const = default;
};

// One record of the memory-map block: an 8 KB page of a device, five
// 32-bit words in this order.
struct MSFMemMapEntry {
    uint32_t readable = 0;
    uint32_t writable = 0;
    uint32_t bank = 0;
    uint32_t offset = 0;
    uint32_t timing = 0;
    bool operator==(const MSFMemMapEntry&) const = default;
};

// The five words of a memory-map record, for the container's record and for
// a device's own page entry alike (same member names, any widths).
template <class Entry>
void MemMapEntryFields(CStateArchive& ar, Entry& e) {
    ar.As<uint32_t>(e.readable);
    ar.As<uint32_t>(e.writable);
    ar.As<uint32_t>(e.bank);
    ar.As<uint32_t>(e.offset);
    ar.As<uint32_t>(e.timing);
}

// The 40-byte header of a device-independent bitmap, as the file stores it.
struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // negative: rows top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 32;
    uint32_t biCompression = 0;  // 0 = RGB, 3 = bit fields
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
    bool operator==(const BitmapInfoHeader&) const = default;
};

// A device-independent bitmap without a colour table: the header and the
// pixel rows, each padded to 4 bytes.
struct DibPicture {
    BitmapInfoHeader header;
    std::vector<uint8_t> pixels;

    // Bytes of one row and of the whole picture by the header's size and
    // depth; 0 when the header does not describe a picture.
    size_t Stride() const;
    size_t ImageSize() const;
    bool operator==(const DibPicture&) const = default;
};

class CMSFManager {
public:
    CMSFManager();
    // Closes the file; a save that went through is put in place.
    virtual ~CMSFManager();
    CMSFManager(const CMSFManager&) = delete;
    CMSFManager& operator=(const CMSFManager&) = delete;

    // --- file ---
    // Loading: open, check the header, index the blocks. Saving: start the
    // file and write its header. A file already open is closed first. The
    // quiet flag drops the errors of opening only.
    bool OpenFile(const std::filesystem::path& path, bool load, bool quiet = false);
    // Opens, checks and indexes a file without errors and closes it again;
    // true when the header is valid and every block header could be walked.
    bool ScanFile(const std::filesystem::path& path);
    // Closes the file. A save is put in place of the target now, unless a
    // block failed (the target is then left as it was); false when a save
    // could not be completed.
    bool CloseFile();
    bool IsOpen() const { return m_file != nullptr; }

    // --- errors ---
    // Every failing operation returns false; the text of its error (the
    // string-table message, with the block's name where it has one) goes
    // to the handler, in the order the errors happen, and stays readable
    // as the last error. The container itself never shows anything.
    void SetErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }
    const ErrorHandler& GetErrorHandler() const { return m_onError; }
    const std::wstring& LastError() const { return m_lastError; }

    // 1 loading (also before any file is opened), 0 saving.
    int Mode() const { return m_mode; }
    bool IsLoad() const { return m_mode == 1; }
    // The header to be written, or after a load the file's own.
    const MSFHeader& Header() const { return m_header; }
    uint32_t Version() const { return m_header.version; }
    const std::vector<MSFBlockInfo>& Index() const { return m_index; }

    // --- blocks by type ---
    // First block of the type; an id other than kMSFNoId must match too,
    // which only a long-form type can. No message.
    bool FindBlock(uint32_t type, uint32_t id, MSFBlockInfo& info) const;
    // Goes to the block and checks that the header stored there is the one
    // indexed.
    bool ReadBlockHeader(const MSFBlockInfo& info);

    bool SetBlockPlatformData(const MSFPlatformData& data);
    bool GetBlockPlatformData(MSFPlatformData& data);

    bool SetBlockPreview(const DibPicture& picture);
    // The older short form (type 2) first, then the packed one.
    bool GetBlockPreview(DibPicture& picture);

    // The settings block holds the settings store's memory form (UTF-16LE
    // lines with LF) as bytes.
    bool SetBlockConfig(std::span<const uint8_t> text);
    bool GetBlockConfig(std::vector<uint8_t>& text);
    // The same through a settings store: its memory form is written, or the
    // stored one applied to it.
    bool SetBlockConfig(CIni& store);
    bool GetBlockConfig(CIni& store);
    // The emulator's own settings (g_Config): saved and written, or read and
    // applied, with every setting reloaded. What a state file carries.
    bool SetBlockConfig();
    bool GetBlockConfig();

    bool SetBlockMemMap(uint32_t id, std::span<const MSFMemMapEntry> entries, uint32_t value);
    // First memory-map block with the id (kMSFNoId for any); the count of
    // entries is the caller's, and the block must hold exactly that many.
    bool GetBlockMemMap(uint32_t id, std::span<MSFMemMapEntry> entries, uint32_t& value);
    // The memory-map block as one field list (the entries, then the value),
    // both directions by the mode; the block must be as long as the list.
    template <class Fields>
    bool MemMapBlock(uint32_t id, Fields&& fields) {
        std::vector<uint8_t> bytes = SaveFields(fields);  // saving: the payload; loading: its length
        if (!IsLoad()) return WriteMemMap(id, bytes);
        return ReadMemMap(id, bytes) && LoadFields(bytes, fields);
    }

    bool SetBlockTape(std::span<const uint8_t> data, uint32_t value);
    // Without a buffer (null) only the value and the data length are given;
    // with one, exactly `length` bytes are read into it (`capacity` must
    // hold them).
    bool GetBlockTape(uint8_t* buffer, size_t capacity, uint32_t& value, size_t& length);

    // A block of any other type. Packing needs the long form (the type's bit
    // 0x10000); a short-form type is written unpacked whatever `pack` says.
    bool SetBlockData(uint32_t type, uint32_t id, std::span<const uint8_t> data, bool pack);
    // Reads a block into the buffer, which it must fill exactly.
    bool GetBlockData(uint32_t type, uint32_t id, std::span<uint8_t> buffer);

    // A block whose payload is one field list (base/StateArchive.h), both
    // directions by the mode. Saving walks the list into a buffer and
    // writes it as SetBlockData does; loading reads the block, which must be
    // exactly as long as the list, and walks the list over it. False when
    // the block fails (with its message) or a value read fails its check
    // (no message: the load it is part of fails as a whole).
    template <class Fields>
    bool StateBlock(uint32_t type, uint32_t id, bool pack, Fields&& fields) {
        std::vector<uint8_t> bytes = SaveFields(fields);  // saving: the payload; loading: its length
        if (!IsLoad()) return SetBlockData(type, id, bytes, pack);
        return GetBlockData(type, id, bytes) && LoadFields(bytes, fields);
    }

    // --- codec ---
    static size_t LzwPack(std::span<const uint8_t> data, std::vector<uint16_t>& codes);
    static bool LzwUnpack(std::span<uint8_t> out, std::span<const uint16_t> codes);

    // The name of a block type for messages ("" for an unknown one).
    static std::wstring BlockName(uint32_t type);

private:
    bool OpenForLoad(const std::filesystem::path& path, bool quiet);
    bool OpenForSave(const std::filesystem::path& path, bool quiet);
    void Fail(unsigned id, uint32_t type = 0, bool quiet = false);
    bool FailSave(unsigned id, uint32_t type);

    // Reading: the typed lookups with their messages.
    bool FindTyped(uint32_t type, uint32_t id, MSFBlockInfo& info);
    bool SeekToBlock(const MSFBlockInfo& info);
    bool ReadData(const MSFBlockInfo& info, void* dst, size_t length);
    bool ReadCodes(const MSFBlockInfo& info, std::vector<uint16_t>& codes);

    // The memory-map block's payload, raw.
    bool WriteMemMap(uint32_t id, std::span<const uint8_t> payload);
    bool ReadMemMap(uint32_t id, std::span<uint8_t> payload);

    // Writing: one header and its payload pieces.
    bool WriteBlock(uint32_t type, uint32_t id, uint32_t flags, uint32_t unpackedLength,
                    std::span<const std::span<const uint8_t>> parts);

    std::FILE* m_file = nullptr;
    int m_mode = 1;
    MSFHeader m_header;
    std::vector<MSFBlockInfo> m_index;
    uint64_t m_fileLength = 0;
    // Saving: the file being written and the one it is to replace.
    std::filesystem::path m_tempPath;
    std::filesystem::path m_targetPath;
    bool m_saveFailed = false;
    ErrorHandler m_onError;
    std::wstring m_lastError;
};

// A manager on the heap, owned by the caller.
std::unique_ptr<CMSFManager> NewMSFManager();
