#pragma once
// File-name helpers shared by the emulator.
#include <filesystem>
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

// Makes `folder` (with its parents) when it is missing: the folders the
// emulator writes into are made on their first use. True when it is a folder
// afterwards.
bool MakeFolder(const std::filesystem::path& folder);
