#include "diskimage/host/LinuxFloppyDrive.h"

#include <cstring>

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// 250 kbit/s, the data rate of BK double-density disks.
constexpr unsigned char kDataRate = 2;

class CLinuxFloppyDrive final : public CRawFloppyDrive {
public:
    CLinuxFloppyDrive(int fd, unsigned drive) : m_Fd(fd), m_Unit(drive & 3) {}
    ~CLinuxFloppyDrive() override { ::close(m_Fd); }

    bool Seek(uint8_t cylinder) override {
        floppy_raw_cmd cmd = Command(FD_RAW_INTR | FD_RAW_NEED_DISK);
        cmd.cmd[0] = FD_SEEK;
        cmd.cmd[1] = uint8_t(m_Unit);
        cmd.cmd[2] = cylinder;
        cmd.cmd_count = 3;
        cmd.track = cylinder;
        return Run(cmd);
    }

    bool ReadSector(const FdRwParams& p, void* buffer, size_t length) override {
        return Transfer(0x06, FD_RAW_READ, p, buffer, length);
    }

    bool WriteSector(const FdRwParams& p, const void* buffer, size_t length) override {
        return Transfer(0x05, FD_RAW_WRITE, p, const_cast<void*>(buffer), length);
    }

private:
    static floppy_raw_cmd Command(unsigned flags) {
        floppy_raw_cmd cmd;
        std::memset(&cmd, 0, sizeof cmd);
        cmd.flags = flags;
        cmd.rate = kDataRate;
        return cmd;
    }

    // READ DATA (6) or WRITE DATA (5) with the MFM flag of the parameters;
    // the second byte selects head and unit, the rest is the sector ID, the
    // size code, end of track, gap and data length.
    bool Transfer(uint8_t code, unsigned direction, const FdRwParams& p, void* buffer, size_t length) {
        floppy_raw_cmd cmd =
            Command(direction | FD_RAW_INTR | FD_RAW_SPIN | FD_RAW_NEED_DISK | FD_RAW_NEED_SEEK);
        const uint8_t bytes[9] = {uint8_t(code | (p.flags & 0xE0)), uint8_t((p.phead & 1) << 2 | m_Unit),
                                  p.cyl, p.head, p.sector, p.size, p.eot, p.gap, p.datalen};
        std::memcpy(cmd.cmd, bytes, sizeof bytes);
        cmd.cmd_count = sizeof bytes;
        cmd.data = buffer;
        cmd.length = long(length);
        cmd.track = p.cyl;
        return Run(cmd) && cmd.length == 0;
    }

    bool Run(floppy_raw_cmd& cmd) {
        return ::ioctl(m_Fd, FDRAWCMD, &cmd) == 0 && !(cmd.flags & (FD_RAW_FAILURE | FD_RAW_HARDFAILURE));
    }

    int m_Fd;
    unsigned m_Unit;
};

}  // namespace

std::unique_ptr<CRawFloppyDrive> OpenLinuxFloppyDrive(unsigned driveNumber, const std::filesystem::path& name,
                                                      const BKDiskGeometry& geometry) {
    // O_NDELAY: the drive opens without a disk in it and without the
    // driver guessing the format.
    const int fd = ::open(name.c_str(), O_RDWR | O_NDELAY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    floppy_drive_name type;
    if (::ioctl(fd, FDGETDRVTYP, &type) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The BK format for the driver's own use of the drive; the raw commands
    // carry their parameters themselves, so the results are not checked.
    floppy_struct format;
    std::memset(&format, 0, sizeof format);
    format.sect = geometry.sectors;
    format.head = geometry.heads;
    format.track = geometry.cylinders;
    format.size = format.sect * format.head * format.track;
    format.gap = 0x2A;
    format.rate = kDataRate;
    format.spec1 = 0xDF;
    format.fmt_gap = 0x50;
    ::ioctl(fd, FDSETPRM, &format);
    ::ioctl(fd, FDRESET, FD_RESET_ALWAYS);
    return std::make_unique<CLinuxFloppyDrive>(fd, driveNumber);
}

void InstallLinuxFloppyDrives() { SetFloppyDriveOpener(&OpenLinuxFloppyDrive); }
