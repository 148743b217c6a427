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

inline constexpr uint32_t kToolsRequest = 0x4D565254u;        // "MVRT"
inline constexpr uint32_t kToolsReplyPrefix = 0x544F4C00u;    // "TOL" and a free low byte
inline constexpr uint32_t kToolsReplyPrefixMask = 0xFFFFFF00u;
inline constexpr uint32_t kToolsReplyExplorer = kToolsReplyPrefix | 0x01u;
