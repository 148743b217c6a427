#pragma once
// File-name helpers shared by the emulator.
#include <string>
#include <string_view>

// Makes a BK file name usable as a host file name: > < : | ? * and control
// characters become "_", "/" and "\" become ".".
void MakeSafeFileName(std::wstring& name);

// True for "<empty>" in any letter case: the settings' marker for a ROM or
// image entry that is not set.
bool IsEmptyMarker(std::wstring_view path);

// True when the ffmpeg encoder program is in the program folder.
bool IsFFmpegPresent();
