// The image manager's views: a file as text (BK text with its packed runs,
// the Vortex and listing editor formats, RT-11 text with its shift codes)
// through a temporary UTF-16 file, or as sprites.
#include "explorer/BKImageManager.h"

#include "base/Text.h"
#include "explorer/NameHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <system_error>

namespace {

// Text with the explorer's tab stops every 8 columns and CR LF line ends.
class TextOut {
public:
    void Char(wchar_t c) {
        m_Text.push_back(c);
        ++m_nColumn;
    }
    void Blanks(int n) {
        for (int i = 0; i < n; ++i) Char(L' ');
    }
    void Tab() { Blanks(8 - m_nColumn % 8); }
    void LineEnd() {
        m_Text += L"\r\n";
        m_nColumn = 0;
    }
    std::wstring Take() { return std::move(m_Text); }

private:
    std::wstring m_Text;
    int m_nColumn = 0;
};

}  // namespace

std::wstring BKTextToWide(const uint8_t* data, size_t size, bool vortex, const wchar_t* table) {
    TextOut out;
    if (vortex) {
        // The editor's file may start with a header: word 06100, then the
        // offset of the text.
        size_t start = 0;
        if (size >= 4 && (data[0] | (data[1] << 8)) == 0x0C40) start = size_t(data[2] | (data[3] << 8));
        bool run = false;
        for (size_t i = start; i < size; ++i) {
            const uint8_t c = data[i];
            if (c >= 1 && c <= 8) {
                // A run of blank counts: the first counts single blanks, every
                // further one eights of blanks.
                out.Blanks(run ? 8 * c : c);
                run = true;
                continue;
            }
            run = false;
            if (c == 0 || c == 10) {
                out.LineEnd();
            } else if (c == 9) {
                out.Tab();
            } else if (c >= 32) {
                out.Char(BKNameCharToWide(c, table));
            }
        }
        return out.Take();
    }
    // BK text with packed runs: 1-15 blanks, a second count in a row tab
    // stops; 129-159 repeat the next character.
    bool run = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (c == 0 || c == 10) {
            out.LineEnd();
            run = false;
        } else if (c == 9) {
            out.Tab();
        } else if (c >= 1 && c <= 15) {
            if (run) {
                for (int k = 0; k < c; ++k) out.Tab();
                run = false;
            } else {
                out.Blanks(c);
                run = true;
            }
        } else if (c < 32) {
            // Control codes 16-31 show nothing.
        } else if (c >= 129 && c <= 159) {
            if (i + 1 >= size) break;
            uint8_t repeated = data[++i];
            if (repeated < 96) repeated = uint8_t(repeated + 32);
            const wchar_t w = BKNameCharToWide(repeated, table);
            for (int k = 0; k < (c & 0x1F); ++k) out.Char(w);
            run = false;
        } else {
            out.Char(BKNameCharToWide(c, table));
            run = false;
        }
    }
    return out.Take();
}

std::wstring Rt11TextToWide(const uint8_t* data, size_t size) {
    // Mostly bytes from 0xC0 on: 8-bit KOI-8 text; else 7-bit text whose
    // shift-out code switches between Cyrillic capitals and both cases.
    size_t high = 0, cyrillic = 0;
    for (size_t i = 0; i < size; ++i) {
        high += data[i] >= 0x80;
        cyrillic += data[i] >= 0xC0;
    }
    int mode = (high > 0 && high - cyrillic < size / 20) ? 3 : 2;
    std::wstring out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (c == 0 || c == 10) {
            out += L"\r\n";
        } else if (c == 9) {
            out.push_back(L'\t');
        } else if (c == 14) {
            mode = mode == 1 ? 2 : 1;
        } else if (c == 15) {
            mode = 0;
        } else if (c < 32) {
            // Other control codes show nothing.
        } else if (c == '$') {
            out.push_back(L'\u00A4');
        } else if (mode == 1 && c >= 0x40 && c <= 0x7F) {
            out.push_back(BKCharTableGraph[c]);
        } else if (mode == 2 && c >= 0x60 && c <= 0x7F) {
            out.push_back(BKCharTableGraph[c]);
        } else if (mode == 3) {
            out.push_back(BKNameCharToWide(c, BKCharTableGraph));
        } else {
            out.push_back(wchar_t(c));
        }
    }
    return out;
}

const std::filesystem::path& CBKImageManager::EnsureTempFolder() {
    if (m_TempFolder.empty()) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "brelvik-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_TempFolder = pattern;
    }
    return m_TempFolder;
}

IMAGE_ERROR_NUMBER CBKImageManager::ReadFile(const BKCatalogEntry& entry, std::vector<uint8_t>& buffer) {
    if (!m_pFS) return IMAGE_ERROR_IMAGE_NOT_OPEN;
    if (entry.size < 0) return IMAGE_ERROR_CATALOG_BROKEN;
    // No file is larger than its image: a record that says otherwise is read
    // as a failure rather than a buffer of its size.
    const size_t need = CBKFloppyImage_Prototype::EntryBufferSize(entry);
    if (need > uint64_t(m_pFS->ImageInfo().imageSize) + 512) return IMAGE_ERROR_READ;
    try {
        buffer.assign(need, 0);
    } catch (const std::bad_alloc&) {
        return IMAGE_ERROR_NOT_ENOUGH_MEMORY;
    }
    if (need == 0) return IMAGE_ERROR_OK;
    BKCatalogEntry e = entry;
    if (!m_pFS->ReadEntryData(e, buffer.data())) return FsError(IMAGE_ERROR_READ);
    return IMAGE_ERROR_OK;
}

void CBKImageManager::ViewSelected(bool asText) {
    if (!m_pFS || !m_pList) return;
    std::vector<BKCatalogEntry> chosen;
    for (int i : m_pList->Selection()) chosen.push_back(EntryAt(i));
    for (const BKCatalogEntry& e : chosen) {
        if (!asText) {
            ViewAsSprite(e);
        } else if (m_pFS->ImageInfo().osType == DISK_OS_TYPE::RT11) {
            ViewAsTextRt11(e);
        } else {
            ViewAsText(e);
        }
    }
}

bool CBKImageManager::ViewAsText(const BKCatalogEntry& entry) { return ViewText(entry, false); }
bool CBKImageManager::ViewAsTextRt11(const BKCatalogEntry& entry) { return ViewText(entry, true); }

bool CBKImageManager::ViewText(const BKCatalogEntry& entry, bool rt11) {
    if (entry.flags & (FS_ATTR_DIR | FS_ATTR_LOGDISK)) return true;
    if (!m_pFS) return false;
    // A temporary file that cannot be made is not reported. Each view has a
    // folder of its own: a file another viewer still reads is never
    // written over by the next view of the same name.
    const std::filesystem::path base = EnsureTempFolder();
    if (base.empty()) return false;
    const std::filesystem::path folder = base / std::to_string(++m_nViews);
    if (mkdir(folder.c_str(), 0700) != 0) return false;
    const std::wstring name = MakeHostSafeName(entry.name);
    const std::filesystem::path file = folder / WideToPath(name);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        rmdir(folder.c_str());
        return false;
    }
    std::vector<uint8_t> data;
    const IMAGE_ERROR_NUMBER error = ReadFile(entry, data);
    bool ok = error == IMAGE_ERROR_OK;
    if (ok) {
        const size_t size = size_t(std::max(entry.size, 0));
        std::wstring text;
        if (rt11) {
            text = Rt11TextToWide(data.data(), size);
        } else {
            const size_t dot = name.rfind(L'.');
            const std::wstring ext = dot == std::wstring::npos ? L"" : UpperRu(name.substr(dot));
            text = BKTextToWide(data.data(), size, ext == L".VXT" || ext == L".LST", m_pFS->CharTable());
        }
        const std::u16string utf16 = u"\uFEFF" + WideToUtf16(text);
        std::string bytes;
        bytes.reserve(utf16.size() * 2);
        for (char16_t u : utf16) {
            bytes.push_back(char(u & 0xFF));
            bytes.push_back(char(u >> 8));
        }
        ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    } else {
        m_pNotifier->ShowResult(0, error);
    }
    close(fd);
    // A viewer that opens the file in its own time finds it there until the
    // manager ends; one that is done with it lets it go now.
    if (ok && !m_pNotifier->ViewTextFile(file)) return true;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return ok;
}

bool CBKImageManager::ViewAsSprite(const BKCatalogEntry& entry) {
    if (entry.flags & (FS_ATTR_DIR | FS_ATTR_LOGDISK)) return true;
    if (!m_pFS || entry.size <= 0) return false;
    std::vector<uint8_t> data;
    const IMAGE_ERROR_NUMBER error = ReadFile(entry, data);
    if (error != IMAGE_ERROR_OK) {
        m_pNotifier->ShowResult(0, error);
        return false;
    }
    m_pNotifier->ViewSprite(L"SpriteView: " + entry.name, std::move(data), uint32_t(entry.size));
    return true;
}
