/*
 * Walks a memory range one instruction at a time, once to count the pages and again to produce the
 * lines of each page. Both walks step through the same helper, so the count fits the pages as long
 * as the memory does not change between them.
 */
#include "shell/PrintListing.h"

#include <cstdio>

#include "debugger/Disassembler.h"

namespace {

// The instruction at the low 16 bits of `address`: its length in words.
int Disassemble(DecodeContext& ctx, uint32_t address, std::wstring* text, uint16_t* words) {
    std::wstring scratch;
    const int length = DisassembleInstruction(ctx, uint16_t(address), text ? *text : scratch, words);
    // At least one word, even when the decoder reports none, so both walks move forward and come
    // to an end.
    return length > 0 ? length : 1;
}

std::wstring Octal(unsigned value, int digits) {
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%0*o", digits, value);
    return buf;
}

}  // namespace

int CountPrintPages(DecodeContext& ctx, uint16_t from, uint16_t to) {
    if (from >= to) return 1;
    uint16_t words[8] = {};
    int count = 0;
    for (uint32_t a = from; a < to; ++count) a += 2u * unsigned(Disassemble(ctx, a, nullptr, words));
    // Rounds up: 60 instructions give (60 + 59) / 60 = 1 page, 61 give 2.
    return (count + kPrintLinesPerPage - 1) / kPrintLinesPerPage;
}

std::vector<PrintListingLine> ListingPage(DecodeContext& ctx, uint32_t* address, uint16_t to) {
    std::vector<PrintListingLine> lines;
    while (int(lines.size()) < kPrintLinesPerPage) {
        uint16_t words[8] = {};
        std::wstring text;
        const uint16_t at = uint16_t(*address);
        const int length = Disassemble(ctx, *address, &text, words);
        PrintListingLine line;
        line.address = Octal(at, 7) + L"  |";
        line.instruction = StripColorTags(text);
        line.words = L"  |" + Octal(words[0], 6);
        for (int i = 1; i < length && i < 8; ++i) line.words += L"   " + Octal(words[i], 6);
        lines.push_back(std::move(line));
        *address += 2u * unsigned(length);
        if (*address >= to) break;
    }
    return lines;
}
