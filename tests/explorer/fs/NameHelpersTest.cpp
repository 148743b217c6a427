// Names and texts of the explorer: BK name bytes, host-safe names, Russian
// plural forms and case, and the BK binary header of a file being added.
#include "base/BKText.h"
#include "explorer/ExplorerTexts.h"
#include "explorer/NameHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(NameHelpers, TrimAndReplace) {
    EXPECT_EQ(TrimSpaces(L"  AB  "), L"AB");
    EXPECT_EQ(TrimLeftSpaces(L"  AB "), L"AB ");
    EXPECT_EQ(TrimRightSpaces(L" AB  "), L" AB");
    // The tabs stay at both ends, so a name that begins with a tab is not the same as one that
    // begins with a blank.
    EXPECT_EQ(TrimSpaces(L"\tA\t"), L"\tA\t");  // blanks only
    EXPECT_EQ(SlashToUnderscore(L"A/B/C"), L"A_B_C");
    EXPECT_EQ(ReplaceAnyOf(L"a:b?c", L":?", L'_'), L"a_b_c");
    // An empty set of characters to replace matches nothing, so the text comes back unchanged.
    EXPECT_EQ(ReplaceAnyOf(L"abc", L"", L'_'), L"abc");
}

TEST(NameHelpers, TruncateKeepLast) {
    // The 19 letters go into 16 places: the first 15 stay and the last one, S, takes the
    // sixteenth, so P, Q and R are lost. Long names that differ only in their last character
    // therefore stay apart.
    EXPECT_EQ(TruncateKeepLast(L"ABCDEFGHIJKLMNOPQRS", 16), L"ABCDEFGHIJKLMNOS");
    // Six characters would fit into 16, so the blanks go even when nothing has to be cut.
    EXPECT_EQ(TruncateKeepLast(L"  AB  ", 16), L"AB");
    // The dot counts towards the limit of 4: dot, T and E stay, and the final T follows them.
    EXPECT_EQ(TruncateKeepLast(L".TEXT", 4), L".TET");
}

TEST(NameHelpers, PluralForm) {
    for (unsigned n : {1u, 21u, 111u}) EXPECT_EQ(PluralForm(n), 0u) << n;
    for (unsigned n : {2u, 3u, 4u, 22u, 112u}) EXPECT_EQ(PluralForm(n), 1u) << n;
    // Numbers from 11 to 19 take form 2 whatever their last digit, so 11 parts from 1 and 21, and
    // 14 from 4. Zero goes with them.
    for (unsigned n : {0u, 5u, 10u, 11u, 14u, 19u, 20u}) EXPECT_EQ(PluralForm(n), 2u) << n;
}

TEST(NameHelpers, RussianCase) {
    // The last letter, U+0451, lies outside the run U+0430 to U+044F. Its capital is 0x50 below
    // it, where the others are 0x20 below, so one common offset would miss it.
    EXPECT_EQ(UpperRu(L"abc \u0430\u044f\u0451"), L"ABC \u0410\u042f\u0401");
    EXPECT_EQ(LowerRu(L"ABC \u0410\u042f\u0401"), L"abc \u0430\u044f\u0451");
    EXPECT_EQ(LowerRu(L""), L"");
}

TEST(NameHelpers, BKNameBytes) {
    const uint8_t bytes[5] = {0x41, 0x01, 0x7F, 0x00, 0x42};
    // Code 0x01 turns into a blank and 0x7F into the square, while the zero byte ends the name:
    // the 0x42 behind it is not shown although the length says 5.
    EXPECT_EQ(BKNameToWide(bytes, 5, BKCharTable), std::wstring(L"A \u25A0"));
    // KOI-8 order: 0341 is capital A, 0301 small a.
    const uint8_t cyr[3] = {0341, 0301, 0372};
    EXPECT_EQ(BKNameToWide(cyr, 3, BKCharTable), std::wstring(L"\u0410\u0430\u0417"));

    uint8_t out[6];
    WideToBKName(L"AB", out, 6);
    // A short name is filled up with blanks to the full field and gets no closing zero.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{'A', 'B', ' ', ' ', ' ', ' '}));
    // Ten characters meet a field of six, so ZWVU is dropped. The X also ends the hex escape
    // before it: a letter from A to F in its place would become part of the character code.
    WideToBKName(L"\u00e9\u0410\u25A0\x01XYZWVU", out, 6);  // é has no BK code
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{' ', 0341, 127, ' ', 'X', 'Y'}));

    // Every BK code survives the trip to text and back (controls become blanks).
    for (int c = 32; c < 256; ++c) {
        if (c >= 128 && c < 160) continue;  // the blank codes
        const uint8_t in[1] = {uint8_t(c)};
        uint8_t back[1];
        // This holds only while the table gives each of these codes a character of its own. Two
        // codes with the same character would come back as one byte, and the comparison would fail
        // for one of them.
        WideToBKName(BKNameToWide(in, 1, BKCharTable), back, 1);
        EXPECT_EQ(back[0], c) << c;
    }
}

TEST(NameHelpers, GraphTable) {
    EXPECT_EQ(BKCharTableGraph[0], wchar_t(0x2591));
    EXPECT_EQ(BKCharTableGraph[3], wchar_t(0x2502));
    EXPECT_EQ(BKCharTableGraph[47], wchar_t(0x2580));
    EXPECT_EQ(BKCharTableGraph[48], wchar_t(0x25BA));
    EXPECT_EQ(BKCharTableGraph[63], wchar_t(0x25BC));
    // The tables start at code 0200, so index 64 is code 0300. From there on, where the Cyrillic
    // letters lie, both tables agree, and only the codes below it differ in their pictures.
    for (int i = 64; i < 128; ++i) EXPECT_EQ(BKCharTableGraph[i], BKCharTable[i]) << i;
    const uint8_t b[1] = {0200};
    EXPECT_EQ(BKNameToWide(b, 1, BKCharTableGraph), std::wstring(L"\u2591"));
}

TEST(NameHelpers, HostSafeNames) {
    // A reserved device name gets its # before the extension or before its digit, in either letter
    // case, while COM10 is no device and stays. The two dot names and the empty one would not name
    // a file in the folder, so they become underscores.
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"NUL", L"NUL#"},
        {L"nul.txt", L"nul#.txt"},
        {L"CON.TXT", L"CON#.TXT"},
        {L"LPT1", L"LPT#1"},
        {L"COM10", L"COM10"},
        {L"A:B?C", L"A_B_C"},
        {L"X<1>", L"X\u20391\u203A"},
        {L"A*B|C\"", L"A\u2022B\u00A6C\u201D"},
        {L"a/b\\c", L"a_b_c"},
        {L".", L"_"},
        {L"..", L"__"},
        {L"", L"_"},
        {L"\x01\x1f", L"__"},
        {L"\u041f\u0420\u041e\u0413.BIN", L"\u041f\u0420\u041e\u0413.BIN"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeHostSafeName(c.in), std::wstring(c.out)) ;
}

// Whatever bytes a BK name holds, its host form can be created as a file in a folder.
TEST(NameHelpers, HostSafeNameOfAnyBKName) {
    for (int a = 0; a < 256; ++a) {
        // The second byte brings in the awkward cases: with a blank on both sides the dot is
        // trimmed to a lone ".", and a zero in front leaves an empty name. Both have to come out
        // as something else.
        for (int b : {0, 1, int('.'), int('/'), int('\\'), 0377}) {
            const uint8_t raw[3] = {uint8_t(a), uint8_t(b), uint8_t(a)};
            const std::wstring name = MakeHostSafeName(TrimSpaces(BKNameToWide(raw, 3, BKCharTable)));
            ASSERT_FALSE(name.empty());
            ASSERT_NE(name, L".");
            ASSERT_NE(name, L"..");
            ASSERT_EQ(name.find(L'/'), std::wstring::npos);
            ASSERT_EQ(name.find(L'\0'), std::wstring::npos);
        }
    }
}

TEST(NameHelpers, BinSum16) {
    // The carry out of 16 bits is added back in. 257 bytes of 255 make 65535, which just fits; one
    // more makes 0x100FE, and 0x00FE plus the carry gives 0x00FF.
    std::vector<uint8_t> ff(258, 0xFF);
    EXPECT_EQ(BinSum16(ff.data(), 257), 0xFFFF);
    EXPECT_EQ(BinSum16(ff.data(), 258), 0x00FF);
    EXPECT_EQ(BinSum16(reinterpret_cast<const uint8_t*>("abc"), 3), 0x0126);
    // With a length of zero the pointer must not be read, so null is allowed here.
    EXPECT_EQ(BinSum16(nullptr, 0), 0);
}

// Owns a nameless temporary file that disappears when it is closed. The constructor rewinds it, so
// the probe starts at the first byte. Do not copy it, as two objects would close the same stream.
struct TempFile {
    std::FILE* f = std::tmpfile();
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
    }
    ~TempFile() { std::fclose(f); }
};

TEST(NameHelpers, ProbeBinHeader) {
    // Words are stored low byte first, so 0, 2 is address 01000. With 10 bytes in the file, length
    // 6 fills it exactly after the 4-byte header, and length 4 leaves two bytes for the checksum.
    struct Case {
        std::vector<uint8_t> bytes;
        const wchar_t* stem;
        const wchar_t* ext;
        bool found;
        int32_t address, length;
        bool checksum;
        long dataAt;
        const wchar_t* outStem;
        const wchar_t* outExt;
    } cases[] = {
        // 10 bytes, length word 6: the plain form.
        {{0, 2, 6, 0, 1, 2, 3, 4, 5, 6}, L"PIC", L".bin", true, 01000, 6, false, 4, L"PIC", L""},
        // length word 4: the form with a checksum.
        {{0, 2, 4, 0, 1, 2, 3, 4, 5, 6}, L"GAME.COD", L".BIN", true, 01000, 4, true, 4, L"GAME", L".COD"},
        // length word 2 with 10 bytes fits no form.
        {{0, 2, 2, 0, 1, 2, 3, 4, 5, 6}, L"RAW", L".bin", false, 0, 10, false, 0, L"RAW", L".bin"},
        // other extensions stay as they are.
        {{0, 2, 6, 0, 1, 2, 3, 4, 5, 6}, L"X", L".ovl", true, 01000, 6, false, 4, L"X", L".ovl"},
        // shorter than a header.
        {{1, 2, 3}, L"S", L".bin", false, 0, 3, false, 0, L"S", L".bin"},
    };
    for (const Case& c : cases) {
        TempFile t(c.bytes);
        AddFileInfo info;
        info.pFile = t.f;
        info.stem = c.stem;
        info.ext = c.ext;
        // The length goes in as the size of the file and comes back as the size of the data. It
        // keeps its value when no header is found.
        info.length = int32_t(c.bytes.size());
        EXPECT_EQ(ProbeBinHeader(info), c.found);
        EXPECT_EQ(info.length, c.length);
        EXPECT_EQ(info.loadAddress, c.address);
        EXPECT_EQ(info.hasChecksum, c.checksum);
        // After a match the stream stands on the first data byte, ready to be read; after a
        // refusal it is back at the start, so the header bytes count as data.
        EXPECT_EQ(std::ftell(t.f), c.dataAt);
        // A dropped .bin uncovers the extension inside the stem: GAME.COD with .BIN becomes GAME
        // and .COD.
        EXPECT_EQ(info.stem, c.outStem);
        EXPECT_EQ(info.ext, c.outExt);
    }
    // The long form carries a 16-byte BK name and a checksum.
    std::vector<uint8_t> lng = {0, 2, 2, 0};
    for (int i = 0; i < 16; ++i) lng.push_back(uint8_t('A' + i));
    // Two data bytes, 7 and 8, then their sum 15 as a word. The file is 4 + 16 + 2 + 2 = 24 bytes
    // long, which is how length 2 is told from the RAW case above.
    lng.insert(lng.end(), {7, 8, 15, 0});
    TempFile t(lng);
    AddFileInfo info;
    info.pFile = t.f;
    info.length = int32_t(lng.size());
    ASSERT_TRUE(ProbeBinHeader(info));
    EXPECT_EQ(info.length, 2);
    EXPECT_TRUE(info.hasChecksum);
    EXPECT_EQ(info.longName[0], 'A');
    EXPECT_EQ(info.longName[15], 'P');
    EXPECT_EQ(std::ftell(t.f), 20);
}

TEST(ExplorerTexts, ErrorTables) {
    EXPECT_STREQ(ImageErrorText(IMAGE_ERROR_OK), L"Успешно.");
    EXPECT_STREQ(ImageErrorText(IMAGE_ERROR_NEED_SQUEEZE), L"Диск сильно фрагментирован, нужно провести сквизирование.");
    EXPECT_STREQ(ImageErrorText(IMAGE_ERROR_NO_DIR_NUMBERS), L"Закончились номера для директорий.");
    // Numbers on either side of the table give an empty text and not a null pointer, so the result
    // can be shown without a check.
    EXPECT_STREQ(ImageErrorText(26), L"");
    EXPECT_STREQ(ImageErrorText(-1), L"");
    EXPECT_STREQ(AddOpErrorText(ADDOP_DISK_FULL), L"Недостаточно места на диске.");
    EXPECT_STREQ(AddOpErrorText(ADDOP_FS_ERROR), L"");
    EXPECT_EQ(LoadResString(99999), L"");
    EXPECT_FALSE(LoadResString(IDS_INFO_FREE).empty());
}

}  // namespace
