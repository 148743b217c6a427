// Feeds arbitrary bytes to the state-file reader as a file and reads every
// kind of block from it. Whatever the bytes, each read must succeed or fail
// cleanly: no crash, no hang, no allocation beyond the container's limits.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/MSF.h"
#include "base/Host.h"

namespace {

class CSilentHost : public CConsoleHost {
public:
    int MessageBox(const std::wstring&, const std::wstring&, unsigned) override { return IDOK; }
};

int MemoryFile() {
    static const int fd = [] {
        const int f = ::memfd_create("msf_fuzz", 0);
        if (f < 0) std::abort();
        return f;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CSilentHost host;
    SetHost(&host);
    const int fd = MemoryFile();
    if (::ftruncate(fd, 0) != 0 || (size && ::pwrite(fd, data, size, 0) != ssize_t(size))) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CMSFManager m;
    m.ScanFile(path);
    if (!m.OpenFile(path, true, true)) return 0;

    MSFPlatformData platform;
    m.GetBlockPlatformData(platform);
    DibPicture preview;
    if (m.GetBlockPreview(preview) && preview.pixels.size() != preview.ImageSize()) std::abort();
    std::vector<uint8_t> config;
    m.GetBlockConfig(config);
    MSFMemMapEntry map[16];
    uint32_t value = 0;
    m.GetBlockMemMap(kMSFNoId, std::span(map, 8), value);
    m.GetBlockMemMap(0x100, map, value);
    size_t length = 0;
    if (m.GetBlockTape(nullptr, 0, value, length)) {
        std::vector<uint8_t> tape(std::min<size_t>(length, size));
        m.GetBlockTape(tape.data(), tape.size(), value, length);
    }
    // Every indexed block, read as a generic block of the length it claims.
    const auto index = m.Index();
    for (const auto& b : index) {
        size_t want = b.IsLong() && (b.flags & kMSFFlagPacked) ? b.unpackedLength : b.size - b.HeaderLength();
        if (want > (1u << 16)) want = 1u << 16;
        std::vector<uint8_t> buf(want);
        m.GetBlockData(b.type, b.id, buf);
        m.ReadBlockHeader(b);
    }
    return 0;
}
