#pragma once
// The AZBK card's service controller: the microcontroller beside the card's
// microSD slot, EEPROM, clock and network chip. Here it works on a folder
// of the host, the card folder "AZBK" in the program folder, which stands
// for the microSD card: "az.ini" there names the card's ROM images, its
// start-up picture and its disk images; "eeprom.dat" holds the EEPROM.
//
// The processor talks to it through four registers of the card:
//   0177220 status: bits 0-5 command, 6 interrupt enable, 7 ready,
//           14 value too large, 15 error; a write runs the command;
//   0177222 data: parameters in, and the words of a transfer both ways;
//   0177224, 0177226 spare.
// A command prepares one of the controller's buffers and a pointer into
// it; the processor then moves that buffer word by word through 0177222.
//
// The guest chooses every name, number and offset, and can rewrite the
// card's own "az.ini" through the host-file commands: nothing it does may
// read or write outside card memory or outside the card folder.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/Ini.h"
#include "devices/azbk/AZBKNetwork.h"

// What the controller needs of the card and the machine around it.
class CAZBKControllerLink {
public:
    virtual ~CAZBKControllerLink() = default;
    // A word written to a card register as the processor writes it (the
    // start-up picture sets the card's video mode and plane base).
    virtual void WriteCardRegister(uint16_t addr, uint16_t value) = 0;
    // The processor's interrupt with this vector.
    virtual void RequestInterrupt(uint16_t vector) = 0;
    // The card's software asks for a restart of the whole machine.
    virtual void RequestRestart() = 0;
    // A message for the user (the card's error texts).
    virtual void ReportError(const std::wstring& text) = 0;
    // The setting "AZ Network Adapter": the host adapter the card shows.
    virtual std::wstring NetworkAdapter() const = 0;
    virtual void SetNetworkAdapter(const std::wstring& name) = 0;
};

// One disk image of section "DISKS".
struct AzbkDiskEntry {
    int fd = -1;                     // open (and locked) while selected
    std::filesystem::path fullPath;  // empty when the name is refused
    std::wstring name;               // as written in "az.ini"
    uint8_t readOnly = 1;
    uint32_t size = 0;     // bytes
    uint32_t sectors = 0;  // (size + 511) / 512
    uint32_t attributes = 0;
    uint16_t fatDate = 0;
    uint16_t fatTime = 0;
};

class CAZBKController {
public:
    // Status register bits.
    static constexpr uint16_t kStatusCommand = 077;
    static constexpr uint16_t kStatusIrqEnable = 0100;
    static constexpr uint16_t kStatusReady = 0200;
    static constexpr uint16_t kStatusTooLarge = 040000;
    static constexpr uint16_t kStatusError = 0100000;
    static constexpr uint16_t kIrqVector = 0174;

    // The select command takes the low byte of the data register, so no
    // more disks than these can ever be reached.
    static constexpr int kMaxDisks = 256;
    static constexpr size_t kDiskRecord = 140;
    static constexpr size_t kDiskListRecords = 8;
    static constexpr size_t kEepromBytes = 510;
    // Host-file results in the first two words of the general buffer.
    static constexpr uint32_t kFileNotFound = 0x80000004u;
    static constexpr uint32_t kFileCannotOpen = 0x80000007u;

    // Card memory: 32 MB; ROM page n at (64 + n) * 4096, the picture at
    // 0x20000.
    static constexpr uint32_t kRomBase = 0x40000;
    static constexpr uint32_t kLogoBase = 0x20000;

    // The texts of a card folder or settings file that is not there.
    static constexpr const wchar_t* kNoCardFolderText = L"Не найден образ microSD карты.";
    static constexpr const wchar_t* kNoIniText = L"Не найден файл az.ini.";

    CAZBKController(std::filesystem::path cardFolder, CAZBKControllerLink& link);
    ~CAZBKController();
    CAZBKController(const CAZBKController&) = delete;
    CAZBKController& operator=(const CAZBKController&) = delete;

    // Where the host's network settings come from (the host's own by
    // default; not owned).
    void SetNetworkSource(const CAZBKNetworkSource* source);

    // Power-on: reads "az.ini" afresh, loads the ROM images and the picture
    // into card memory, builds the disk list and writes the host adapter's
    // settings into "az.ini". False when the folder or "az.ini" is missing.
    bool LoadConfig(uint8_t* cardMemory, size_t cardMemorySize);

    // --- registers ---
    // The bus RESET: status, data and the spare words cleared (not ready).
    void BusReset();
    uint16_t ReadStatus() const { return m_status; }
    // Bits 0-6 from the processor, bit 7 kept; then the command runs.
    void WriteStatus(uint16_t value);
    bool IsReady() const { return (m_status & kStatusReady) != 0; }
    // 0177222 while ready: a read takes the next word of a read transfer;
    // the debugger's peek takes nothing.
    uint16_t ReadData();
    uint16_t PeekData() const { return m_data; }
    void WriteData(uint16_t value);

    // --- the card folder ---
    // The full path of a name the guest gave, inside the card folder:
    // a drive prefix and leading separators are dropped (the card's root is
    // the folder), "\\" separates. Empty when the name could lead outside
    // the folder ("..", a NUL, a link out of it) and names no file then.
    std::filesystem::path NormalizePath(const std::wstring& name) const;
    const std::filesystem::path& CardFolder() const { return m_cardFolder; }

    // --- for the tests and the debugger's panes ---
    const std::vector<AzbkDiskEntry>& Disks() const { return m_disks; }
    int BootDisk() const { return m_bootDisk; }
    int64_t ClockOffset() const { return m_clockOffset; }

    // EEPROM and network (algorithms of the card's firmware interface).
    bool ReadEeprom(uint8_t* buffer);
    bool WriteEeprom(const uint8_t* buffer);
    void ReadMac(AzbkNetBlock& block);
    void ReadNetworkSettings(AzbkNetBlock& block);
    void WriteNetworkSettings();
    void WriteMacFromAdapter();

private:
    // One transfer through 0177222: `count` words left at `pos` of a
    // buffer of `words` words.
    struct Transfer {
        uint8_t* base = nullptr;
        size_t words = 0;
        size_t pos = 0;
        int count = 0;
        bool Active() const { return base != nullptr; }
    };

    void ExecuteCommand();
    void RunCommand(int code);
    bool DiskChecks();
    void CloseDisk(AzbkDiskEntry& d);
    void CloseAllDisks();
    void SelectDisk();
    void ReadSector();
    void WriteSector();
    void ListDisks();
    void TakeTime();
    void SetClock();
    void SetHostFile(int mode);
    void OpenHostFile();
    void CloseHostFile();
    void ReadHostBlock();
    void WriteHostBlock();
    void DriveSpace();

    void StartRead(uint8_t* base, size_t words, int count);
    void StartWrite(uint8_t* base, size_t words, int count);
    void Error() { m_status |= kStatusError; }

    // "az.ini" as it is on disk now; the store is written back at once
    // whenever the controller changes it, so nothing stale is ever kept to
    // overwrite the user's edits later.
    void ReloadIni();
    void FlushIniChanges();
    std::wstring IniValue(const wchar_t* section, const wchar_t* key);
    void SetIni(const wchar_t* section, const wchar_t* key, const std::wstring& value);
    std::wstring ChosenAdapter();

    std::unique_ptr<CIni> m_ini;
    bool m_iniDirty = false;  // changed since it was read or written
    std::filesystem::path m_cardFolder;
    CAZBKControllerLink& m_link;
    const CAZBKNetworkSource* m_net;

    uint16_t m_status = 0;
    uint16_t m_data = 0;
    uint16_t m_spare[2] = {};

    int m_disk = 0;
    uint32_t m_lba = 0;
    int m_lastCommand = 0;
    int m_transferLength = 256;

    Transfer m_read, m_write;
    uint8_t* m_saved = nullptr;  // the buffer command 13 reads
    size_t m_savedWords = 0;

    alignas(2) std::array<uint8_t, 512> m_sector{};
    alignas(2) std::array<uint8_t, 512> m_general{};
    alignas(2) AzbkNetBlock m_net24{};
    alignas(2) std::array<uint8_t, kDiskRecord * kDiskListRecords> m_diskList{};
    alignas(2) std::array<uint8_t, 4> m_writeSize{};  // command 44's two words
    alignas(2) std::array<uint8_t, 28> m_time{};  // the time block, 14 words

    std::vector<AzbkDiskEntry> m_disks;
    int m_bootDisk = -1;
    int64_t m_clockOffset = 0;

    std::filesystem::path m_hostPath;
    int m_hostFd = -1;
    int32_t m_hostLeft = 0;
    int m_hostMode = 0;  // 1 reading, -1 writing
};

// Reads the whole regular file `path` into `out` (at most `limit` bytes)
// under a shared lock; false when it is not a regular file or cannot be
// opened.
bool AzbkReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out, size_t limit);
