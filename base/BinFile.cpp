/*
 * Loads and saves BK binary files. Loading finds the file, opens it as a regular file, picks the
 * form from its size and length word, and then reads exactly the bytes that form promises. The
 * padded loader runs the strict one first and reads the file again as raw only when the size alone
 * was wrong. LoadBinFile and SaveBinFile wrap the detailed functions and reduce their error codes
 * to a bool.
 */
#include "base/BinFile.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <system_error>

#include <sys/stat.h>

#include "base/BKText.h"
#include "base/FileIO.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "base/Text.h"

namespace fs = std::filesystem;

uint16_t BinChecksum(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += data[i];
        // Folding at each step keeps the sum within 16 bits. For example 0177777 + 2 = 0200001,
        // whose low 16 bits are 1, and the carry makes it 2.
        if (sum > 0177777) sum = (sum & 0177777) + 1;
    }
    return static_cast<uint16_t>(sum);
}

namespace {

// The file to read: the path itself, or its twin with ".bin" appended (no
// extension) or with the extension taken off.
bool FindBinFile(const fs::path& path, fs::path& found) {
    // The error code keeps exists from throwing; a path that cannot be examined counts as missing.
    std::error_code ec;
    if (fs::exists(path, ec)) {
        found = path;
        return true;
    }
    fs::path alt = path;
    // A missing "GAME.V1" leads to "GAME", and a missing "GAME" to the name with the extension
    // from the string table. No other names are tried.
    if (alt.has_extension())
        alt.replace_extension();
    else
        alt += WideToPath(LoadStringW(IDS_BIN_EXTENSION)).native();
    if (!alt.empty() && fs::exists(alt, ec)) {
        found = alt;
        return true;
    }
    return false;
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutWord(uint8_t* p, uint16_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
}

}  // namespace

BinLoadError ReadBinFile(const fs::path& path, bool binFormRequired, BinFileContents& out) {
    fs::path file;
    if (!FindBinFile(path, file)) return BinLoadError::NotFound;
    // Only a regular file is read: a FIFO under the name would block.
    const int fd = OpenRegularFile(file);
    if (fd < 0) return BinLoadError::CannotOpen;
    // Closes the descriptor on each return below, early failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return BinLoadError::CannotOpen;
    const int64_t size = st.st_size;

    uint8_t header[4];
    if (ReadAt(fd, 0, header, sizeof header) != sizeof header) return BinLoadError::NoHeader;
    uint16_t address = Word(header);
    uint16_t length = Word(header + 2);

    BinForm form;
    int64_t offset;
    // The sums are done in int, so a length near 65535 does not wrap. With a length word of 1000,
    // a size of 1004 is the short form, 1006 the short form with checksum and 1022 the long form.
    if (size < 65536 && (length + 4 == size || length + 6 == size)) {
        form = length + 4 == size ? BinForm::Short : BinForm::ShortChecksum;
        offset = 4;  // the checksum of the 6-byte form is not checked
    } else if (size < 65536 && length + 22 == size) {
        form = BinForm::Long;
        offset = 20;
    } else {
        // ReadBinFileOrPadded relies on this distinction: a length that runs past the end cannot
        // be padding, so only SizeMismatch gets a second try.
        if (binFormRequired) return length + 4 > size ? BinLoadError::LengthPastEnd : BinLoadError::SizeMismatch;
        form = BinForm::Raw;
        offset = 0;
        // In a raw file the first four bytes are data, so the address read from them is dropped
        // and reading starts at offset 0.
        address = 0;
        length = static_cast<uint16_t>(std::min<int64_t>(size, kRawBinMaxLength));
    }

    std::array<uint8_t, 16> name{};
    if (form == BinForm::Long && ReadAt(fd, 4, name.data(), name.size()) != name.size()) return BinLoadError::ReadFailed;
    // An empty program still gets one byte, so that out.data is non-null after every successful
    // load.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (!data) return BinLoadError::ReadFailed;
    if (ReadAt(fd, uint64_t(offset), data.get(), length) != length) return BinLoadError::ReadFailed;

    // out is filled only after the last read has succeeded; on any failure the caller's contents
    // stay as they were.
    out.data = std::move(data);
    out.address = address;
    out.length = length;
    out.form = form;
    out.name = name;
    out.path = std::move(file);
    return BinLoadError::None;
}

BinLoadError ReadBinFileOrPadded(const fs::path& path, BinFileContents& out) {
    const BinLoadError e = ReadBinFile(path, true, out);
    if (e != BinLoadError::SizeMismatch) return e;
    BinFileContents whole;
    // The second pass accepts any size, and its data begins with the header. Failures here return
    // the first error, SizeMismatch.
    if (ReadBinFile(path, false, whole) != BinLoadError::None || whole.length < 4) return e;
    const uint16_t length = Word(whole.data.get() + 2);
    // The raw read stops at kRawBinMaxLength, so the program must fit in that together with its
    // header. A 1536-byte file with length word 1000 passes, and bytes 4 to 1003 are taken.
    if (size_t(length) + 4 > whole.length) return e;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (!data) return BinLoadError::ReadFailed;
    std::copy_n(whole.data.get() + 4, length, data.get());
    out.data = std::move(data);
    // The raw load set its own address to 0, so the real one comes from the header bytes.
    out.address = Word(whole.data.get());
    out.length = length;
    out.form = BinForm::Short;
    out.name = {};
    out.path = std::move(whole.path);
    return BinLoadError::None;
}

bool LoadBinFile(std::unique_ptr<uint8_t[]>& buffer, uint16_t& address, uint16_t& length, const fs::path& path,
                 bool binFormRequired) {
    BinFileContents c;
    if (ReadBinFile(path, binFormRequired, c) != BinLoadError::None) return false;
    buffer = std::move(c.data);
    address = c.address;
    length = c.length;
    return true;
}

BinWriteError WriteBinFile(const fs::path& path, BinForm form, uint16_t address, const uint8_t* data,
                           uint16_t length, const std::array<uint8_t, 16>* name) {
    // A null pointer is accepted with length 0, which writes a file with no data bytes.
    if (path.empty() || (data == nullptr && length != 0)) return BinWriteError::BadArguments;
    // Truncation happens at the open, so the old contents are gone even if a later write fails.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return BinWriteError::CannotCreate;

    if (form != BinForm::Raw) {
        uint8_t header[4];
        PutWord(header, address);
        PutWord(header + 2, length);
        f.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    if (form == BinForm::Long) {
        std::array<uint8_t, 16> n;
        if (name)
            n = *name;
        else
            UnicodeToBKString(Utf8ToWide(path.stem().native()), n.data(), n.size());
        f.write(reinterpret_cast<const char*>(n.data()), n.size());
    }
    if (length) f.write(reinterpret_cast<const char*>(data), length);
    if (form == BinForm::ShortChecksum || form == BinForm::Long) {
        uint8_t sum[2];
        PutWord(sum, BinChecksum(data, length));
        f.write(reinterpret_cast<const char*>(sum), sizeof sum);
    }
    // Closing flushes the buffer, and a failure there sets the fail state. Testing before the
    // close would miss a disk that fills up on the last flush.
    f.close();
    return f.fail() ? BinWriteError::WriteFailed : BinWriteError::None;
}

bool SaveBinFile(const uint8_t* data, uint16_t address, uint16_t length, const fs::path& path, bool longFormat) {
    // Stricter than WriteBinFile: null data is refused even with length 0, and without a message.
    if (data == nullptr || path.empty()) return false;
    const BinWriteError e = WriteBinFile(path, longFormat ? BinForm::Long : BinForm::Short, address, data, length);
    if (e == BinWriteError::None) return true;
    ShowMessageBoxText(L"Ошибка создания файла.", MB_OK);
    return false;
}
