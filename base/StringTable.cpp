/*
 * Compiles the text lists into one array and answers lookups by id. The first lookup copies the
 * array into a sorted vector that is never changed afterwards, so entry pointers stay valid, and
 * Find searches it by halving. The UTF-8 loader handles missing ids, and the wide one converts its
 * result.
 */
#include "base/StringTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "base/Text.h"

namespace {

// Each subsystem keeps its texts in its own file; the ids never overlap.
// base/StringIds.h reads the same files for the names.
const StringEntry kEntries[] = {
#define MOVRA_STRING(name, id, text) {id, text},
#include "base/strings/base.inc"
#include "base/strings/config.inc"
#include "base/strings/state.inc"
#include "base/strings/core.inc"
#include "base/strings/devices.inc"
#include "base/strings/diskimage.inc"
#include "base/strings/shell.inc"
#include "base/strings/settings.inc"
#include "base/strings/files.inc"
#include "base/strings/debugger.inc"
#undef MOVRA_STRING
};

const std::vector<StringEntry>& Sorted() {
    // Built on first use, and the language makes that initialization happen once even when threads
    // race. The stable sort keeps equal ids in listing order, so Find would return the first one
    // listed.
    static const std::vector<StringEntry> v = [] {
        std::vector<StringEntry> s(std::begin(kEntries), std::end(kEntries));
        std::stable_sort(s.begin(), s.end(), [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
        return s;
    }();
    return v;
}

const StringEntry* Find(unsigned id) {
    const auto& v = Sorted();
    auto it = std::lower_bound(v.begin(), v.end(), id, [](const StringEntry& e, unsigned k) { return e.id < k; });
    // lower_bound gives the first id not below the one asked for, which may be a larger one or the
    // end.
    return it != v.end() && it->id == id ? &*it : nullptr;
}

}  // namespace

bool HasString(unsigned id) { return Find(id) != nullptr; }

std::string LoadStringUtf8(unsigned id) {
    if (const StringEntry* e = Find(id)) return e->text;
    // If the fallback text is absent too, the result is just the number.
    std::string fmt = Find(IDS_BAD_MESSAGE_ID) ? Find(IDS_BAD_MESSAGE_ID)->text : "%d";
    const auto pos = fmt.find("%d");
    if (pos != std::string::npos) fmt.replace(pos, 2, std::to_string(id));
    return fmt;
}

std::wstring LoadStringW(unsigned id) { return Utf8ToWide(LoadStringUtf8(id)); }

const StringEntry* StringTableBegin() { return Sorted().data(); }
const StringEntry* StringTableEnd() { return Sorted().data() + Sorted().size(); }
