#pragma once
// The line assembler: one line of PDP-11 assembler text into one to three
// words for a given address.
#include <cstdint>
#include <string_view>

// The instruction groups that may be typed ("Enable ... Instructions").
struct AssemblerOptions {
    bool mmg = false;
    bool eis = false;
    bool fis = false;
    bool fpu = false;
    static AssemblerOptions FromConfig();
};

// Assembles `text` for `address` into `words` (8 words, zeroed by the
// caller). Returns the words written (1 to 3), 0 when the mnemonic is known
// but its operands are wrong, -1 when the line is empty, the mnemonic
// unknown or disabled, or a data word malformed.
//
// Operand order follows the disassembler's output, so that every listed
// line assembles back: the floating-point loads, conversions into an
// accumulator and arithmetic take "source,ACn" (ADDF (R2),AC1), the stores
// and conversions out of an accumulator "ACn,destination" (STF AC1,(R2)).
// Branch and SOB offsets are signed 16-bit differences, so a target across
// the 0/0177777 wrap is reached the short way.
int AssembleLine(uint16_t address, uint16_t* words, std::wstring_view text, const AssemblerOptions& options);
