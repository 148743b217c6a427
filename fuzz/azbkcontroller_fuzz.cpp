// The AZBK card's service controller driven by arbitrary processor
// accesses: status writes (any command), data-register reads and writes,
// bus resets and power-ons that re-read an az.ini the guest may have
// rewritten through the host-file commands. The card folder lies in a
// scratch tree beside a file that is not the card's: whatever the names,
// offsets and settings, nothing outside the folder may change or appear,
// nothing inside may become a link, and card memory is written only at its
// start-up areas.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/azbk/AZBKController.h"
#include "fuzz/ScratchFile.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
    if (!condition) std::abort();
}

class Link : public CAZBKControllerLink {
public:
    void WriteCardRegister(uint16_t addr, uint16_t) override { Check(addr == 0177230 || addr == 0177232); }
    void RequestInterrupt(uint16_t vector) override { Check(vector == 0174); }
    void RequestRestart() override {}
    void ReportError(const std::wstring&) override {}
    std::wstring NetworkAdapter() const override { return L"none"; }
    void SetNetworkAdapter(const std::wstring&) override {}
};

class NoNetwork : public CAZBKNetworkSource {
public:
    std::vector<std::pair<std::wstring, std::wstring>> EnumNetworkAdapters() const override { return {}; }
    bool QueryHostAdapter(AzbkNetBlock& b, const std::wstring&) const override {
        b.fill(0);
        return false;
    }
    bool QueryHostAdapterMAC(AzbkNetBlock&, const std::wstring&) const override { return false; }
};

void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

struct Scratch {
    fs::path root, folder, outside;
    Scratch() {
        root = fuzz::ScratchFolder("fuzz-azbkctl");
        folder = root / "AZBK";
        outside = root / "outside.txt";
        Put(outside, "not the card's");
    }
    static Scratch& Get() {
        static Scratch s;
        return s;
    }
    // A fresh card: two disk images, a ROM, an EEPROM and az.ini.
    void Reset() {
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder / "sub");
        Put(folder / "d0.img", std::string(8 * 512, 'a'));
        Put(folder / "d1.img", std::string(4 * 512, 'b'));
        fs::permissions(folder / "d1.img", fs::perms::owner_read);
        Put(folder / "rom.bin", std::string(100, 'r'));
        Put(folder / "eeprom.dat", std::string(510, 'e'));
        Put(folder / "az.ini",
            "[ROM]\r\nR0 = rom.bin\r\n[DISKS]\r\nD0 = d0.img\r\nD1 = d1.img\r\nD2 = ..\\outside.txt\r\n"
            "[NETWORK]\r\nMAC = 0123456789ab\r\nIP = 1.2.3.4\r\nMASK = 255.0.0.0\r\nGW = \r\nNTP = \r\n"
            "DNS1 = \r\nDNS2 = \r\n");
    }
    void CheckTree() const {
        for (const auto& e : fs::directory_iterator(root)) Check(e.path() == folder || e.path() == outside);
        std::ifstream f(outside, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Check(text == "not the card's");
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            struct stat st;
            Check(lstat(e.path().c_str(), &st) == 0);
            Check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
        }
    }
};

// The start-up areas and a little beyond: the picture at 0x20000, ROM
// pages 0100-0177 from 0x40000.
constexpr size_t kMemSize = 0x90000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    Scratch& s = Scratch::Get();
    s.Reset();
    static std::vector<uint8_t> mem(kMemSize);
    std::memset(mem.data(), 0x5A, mem.size());
    {
        Link link;
        NoNetwork net;
        CAZBKController ctl(s.folder, link);
        ctl.SetNetworkSource(&net);
        ctl.LoadConfig(mem.data(), mem.size());
        ctl.WriteStatus(0);
        size_t i = 0;
        auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
        int loads = 0;
        while (i < size) {
            const uint8_t op = next();
            switch (op >> 6) {
            case 0:  // a command; bit 6 of the next byte is the interrupt enable
                ctl.WriteStatus(uint16_t(op & 077) | (next() & 0100));
                break;
            case 1: {  // data words
                const int n = (op & 077) + 1;
                for (int k = 0; k < n; ++k) {
                    const uint16_t w = uint16_t(next() | next() << 8);
                    if (ctl.IsReady()) ctl.WriteData(w);
                }
                break;
            }
            case 2: {  // reads
                const int n = ((op & 077) + 1) * 8;
                for (int k = 0; k < n; ++k)
                    if (ctl.IsReady()) ctl.ReadData();
                break;
            }
            default:
                if (op == 0377 && loads < 2) {
                    ++loads;
                    ctl.LoadConfig(mem.data(), mem.size());
                } else if (op == 0376) {
                    ctl.BusReset();
                } else {
                    ctl.WriteStatus(0);
                }
                break;
            }
        }
    }
    // Card memory changes only where ROMs (0x40000-0x7FFFF) and the
    // picture (0x20000 on) go.
    static const std::vector<uint8_t> untouched(0x20000, 0x5A);
    Check(std::memcmp(mem.data(), untouched.data(), untouched.size()) == 0);
    s.CheckTree();
    return 0;
}
