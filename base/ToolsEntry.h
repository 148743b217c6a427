#pragma once
// The handshake by which Movra recognises the programs of its Tools folder.
//
// A tool answers `TOOL --tools-param WORD` (WORD in decimal, or hex with
// 0x): when WORD is kToolsRequest it prints one line
//   <reply in hex, 0x and 8 digits> TAB <caption id> TAB <caption text> TAB <argument id> TAB <argument text>
// and ends with exit code 0; any other WORD, or a tool without the entry,
// prints nothing and ends with 1. The reply has kToolsReplyPrefix in its
// upper 24 bits; kToolsReplyExplorer marks the disk-image explorer, which
// Movra also starts to open a drive's image.
#include <cstdint>
#include <string>

inline constexpr uint32_t kToolsRequest = 0x4D565254u;        // "MVRT"
inline constexpr uint32_t kToolsReplyPrefix = 0x544F4C00u;    // "TOL" and a free low byte
inline constexpr uint32_t kToolsReplyPrefixMask = 0xFFFFFF00u;
inline constexpr uint32_t kToolsReplyExplorer = kToolsReplyPrefix | 0x01u;
// The string ids a console tool names for its caption and argument texts.
inline constexpr uint32_t kToolCaptionId = 1;
inline constexpr uint32_t kToolArgumentId = 2;

// A reply of a tool that runs in a terminal (a console program): Movra
// starts it in a terminal window where the desktop has one.
inline constexpr uint32_t kToolsReplyConsole = kToolsReplyPrefix | 0x02u;

// The tool's side of `--tools-param WORD`: when WORD is the request, the
// line to print for the tool's reply, ids and texts, and 0; otherwise an
// empty line and 1.
int AnswerToolsParam(const char* word, uint32_t reply, uint32_t captionId, const std::string& caption,
                     uint32_t argumentId, const std::string& argument, std::string& line);
// WORD as the tool reads it: decimal, or hex after 0x; false for anything
// else (a sign, trailing text, more than 32 bits).
bool ParseToolsWord(const char* word, uint32_t& value);
// A console tool's entry: when argv[1] is "--tools-param", answers as
// above on standard output, sets `code` to the exit code and is true; for
// any other command line false.
bool HandleToolsParam(int argc, char** argv, uint32_t reply, uint32_t captionId, const std::string& caption,
                      uint32_t argumentId, const std::string& argument, int& code);
