#pragma once
// A device's registers as the debugger shows and edits them: one row per
// register with the name the register panes label it with, its bus address,
// its width, the octal form of its value and the names of its bits, a getter
// that changes nothing in the machine and a setter that writes as the
// debugger's own write does.
//
// The register panes, the debugger's row look-ups and the tests read these
// tables; each device publishes its own (CBKMPIDevice::PublishRegisters),
// the CPU its registers and PSW. A table lives as long as its device and is
// built and read on the UI thread, like the debugger's peeks: a getter reads
// the register's field as it stands, a setter runs while the machine is held
// still.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Which value of a register a row stands for: the one the bus reads, the
// one last written, or both when they are one.
enum class RegisterSide : uint8_t { ReadWrite, Read, Write };

struct RegisterRow {
    std::wstring name;     // the panes' label ("R0", "177130", "Режим")
    uint16_t address = 0;  // bus address; 0 for one outside the bus (R0-R7, the PSW, paging state)
    RegisterSide side = RegisterSide::ReadWrite;
    uint8_t unit = 0;      // which unit of a device that has several (IDE drive 0 or 1)
    uint8_t width = 16;    // bits
    uint8_t digits = 6;    // octal digits of the value's text
    std::array<const char*, 16> bits{};  // names of bits 0-15; null: none
    std::function<uint16_t()> get;
    std::function<void(uint16_t)> set;  // empty: shown only

    // The value as the panes write it: `digits` octal digits of the
    // register's `width` bits.
    std::wstring Text(uint16_t value) const;
    bool Writable() const { return static_cast<bool>(set); }
};

class CRegisterTable {
public:
    // Appends a row; the returned row takes the optional fields.
    RegisterRow& Add(std::wstring name, uint16_t address, RegisterSide side, std::function<uint16_t()> get,
                     std::function<void(uint16_t)> set = {});
    size_t Size() const { return m_rows.size(); }
    const RegisterRow& Row(size_t i) const { return m_rows[i]; }
    std::vector<RegisterRow>::const_iterator begin() const { return m_rows.begin(); }
    std::vector<RegisterRow>::const_iterator end() const { return m_rows.end(); }

    // The first row of a name and unit, whatever its side; null when there
    // is none.
    const RegisterRow* Find(std::wstring_view name, unsigned unit = 0) const;
    // The row of a name, or of a bus address, for a side and a unit; a row
    // of both sides answers for either. Null when there is none.
    const RegisterRow* Find(std::wstring_view name, RegisterSide side, unsigned unit = 0) const;
    const RegisterRow* Find(uint16_t address, RegisterSide side = RegisterSide::ReadWrite, unsigned unit = 0) const;

    // A bus address as the panes name a register: six octal digits.
    static std::wstring AddressName(uint16_t address);

private:
    std::vector<RegisterRow> m_rows;
};
