#pragma once
// A folder of one test's own under the temporary folder ($TMPDIR, else
// /tmp), made when the object is and removed with everything in it when it
// goes. Files a test made read-only or immutable (so that even root cannot
// write them) are unlocked first, so they go too.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/TestData.h"

namespace testtmp {

// Sets or clears the immutable attribute; false when the file system or the
// process does not allow it.
inline bool SetImmutable(const std::filesystem::path& p, bool on) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok && ((flags & FS_IMMUTABLE_FL) != 0) != on) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

class ScratchDir {
public:
    // Named after the running test (or `prefix` outside one).
    explicit ScratchDir(std::string prefix = {}) {
        if (prefix.empty()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            prefix = info ? std::string(info->test_suite_name()) + "-" + info->name() : "movra-test";
        }
        for (char& c : prefix) {
            if (c == '/') c = '_';  // parameterised tests carry a slash in their names
        }
        std::string t = (std::filesystem::temp_directory_path() / ("movra-" + prefix + "-XXXXXX")).string();
        if (!::mkdtemp(t.data())) {
            throw std::runtime_error("cannot make a scratch folder " + t);
        }
        m_path = t;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (m_path.empty()) return;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_path, ec)) {
            SetImmutable(e.path(), false);
            if (e.is_directory(ec)) {
                std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
            }
        }
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    operator const std::filesystem::path&() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return m_path / rel; }
    // A writable copy of a test-data file under a new name.
    std::filesystem::path Copy(const std::string& rel, const std::string& name) const {
        const auto to = m_path / name;
        std::filesystem::copy_file(testdata::Path(rel), to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return to;
    }

private:
    std::filesystem::path m_path;
};

// The program folder of the tests' hosts (where the settings file goes when
// a test saves the settings): one for the test program's run, removed when
// it ends. The settings object keeps the first program folder it is told
// of, so one folder for the whole run keeps it valid.
inline const std::filesystem::path& ProgramFolder() {
    static const ScratchDir folder("program");
    return folder.path();
}

}  // namespace testtmp
