#pragma once
// One line of disassembly for the instruction at an address, with colour
// tags "<C>" + digit before the parts they colour (1 addresses and absolute
// numbers, 3 registers, 4 immediates, index offsets and counts, 5
// punctuation). Memory is read without side effects through the context's
// target.
#include <cstdint>
#include <string>
#include <string_view>

#include "debugger/InstructionTable.h"

// Disassembles the instruction at `address` with the caller's context.
// `words` (at least 5) receives the opcode and the words it consumes; the
// result is the length in words (1 to 5). Without a table every word is
// written as a data word.
int DisassembleInstruction(DecodeContext& ctx, uint16_t address, std::wstring& text, uint16_t* words);

// One general operand of ctx.Opcode: `field` 0 the bits 0-5, 2 the bits
// 6-11. Reads its extra word at `address` when it needs one (stored into
// `word`); returns the words consumed, 0 or 1.
int FormatOperand(DecodeContext& ctx, int field, uint16_t address, std::wstring& text, uint16_t& word);

// The text without its colour tags.
std::wstring StripColorTags(std::wstring_view text);
