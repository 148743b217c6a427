#pragma once
// The pages of a printed disassembly listing: 60 lines a page, from one
// address up to (not including) another, each line the address, the
// instruction and its words in octal.
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/InstructionTable.h"

constexpr int kPrintLinesPerPage = 60;

struct PrintListingLine {
    std::wstring address;      // "%07o  |"
    std::wstring instruction;  // the disassembler's text without colour tags
    std::wstring words;        // "  |" and every word of the instruction, six octal digits each
};

// The listing runs from `from` while the address stays below `to`; the
// addresses are counted without wrapping at 0177777, so the walk ends for
// every pair (an odd `to` that the even instruction addresses never hit, a
// range past the top of memory). From at or above to: one page.
int CountPrintPages(DecodeContext& ctx, uint16_t from, uint16_t to);

// The lines of one page from `*address` on: at least one line, at most 60,
// ending after the line that brings the address to `to` or beyond.
// `*address` moves on past the last line (wider than 16 bits; the memory
// address of a line is its low 16 bits).
std::vector<PrintListingLine> ListingPage(DecodeContext& ctx, uint32_t* address, uint16_t to);
