/*
 * Builds a register table row by row and searches it by name or by bus address. Each search goes
 * through the rows in the order they were added, so the earliest fitting row wins.
 */
#include "core/RegisterTable.h"

#include <cwchar>

namespace {
// A two-sided row answers for any side, but asking for ReadWrite does not find a one-sided row.
bool SideFits(RegisterSide row, RegisterSide asked) { return row == asked || row == RegisterSide::ReadWrite; }
}  // namespace

std::wstring RegisterRow::Text(uint16_t value) const {
    // A width of 8 gives the mask 0377, so 0177401 is shown as 001 with three digits.
    const unsigned v = width >= 16 ? value : value & ((1u << width) - 1);
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%0*o", int(digits), v);
    return buf;
}

RegisterRow& CRegisterTable::Add(std::wstring name, uint16_t address, RegisterSide side,
                                 std::function<uint16_t()> get, std::function<void(uint16_t)> set) {
    // The reference is good until the next Add, which may move the rows.
    RegisterRow& row = m_rows.emplace_back();
    row.name = std::move(name);
    row.address = address;
    row.side = side;
    row.get = std::move(get);
    row.set = std::move(set);
    return row;
}

const RegisterRow* CRegisterTable::Find(std::wstring_view name, unsigned unit) const {
    for (const RegisterRow& r : m_rows) {
        if (r.name == name && r.unit == unit) {
            return &r;
        }
    }
    return nullptr;
}

const RegisterRow* CRegisterTable::Find(std::wstring_view name, RegisterSide side, unsigned unit) const {
    for (const RegisterRow& r : m_rows) {
        if (r.name == name && r.unit == unit && SideFits(r.side, side)) {
            return &r;
        }
    }
    return nullptr;
}

const RegisterRow* CRegisterTable::Find(uint16_t address, RegisterSide side, unsigned unit) const {
    for (const RegisterRow& r : m_rows) {
        // Rows outside the bus share address 0, so a look-up of 0 finds none.
        if (r.address == address && r.address != 0 && r.unit == unit && SideFits(r.side, side)) {
            return &r;
        }
    }
    return nullptr;
}

std::wstring CRegisterTable::AddressName(uint16_t address) {
    wchar_t buf[8];
    std::swprintf(buf, 8, L"%06o", unsigned(address));
    return buf;
}
