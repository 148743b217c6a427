#pragma once
// The video encoder's command line as the user edits it: a template into
// which the capture puts the frame size. It is checked before it is kept,
// because it is filled in like a format: it must hold exactly one "%dx%d"
// (the frame's width and height) and no other "%" directive; "%%" stands
// for a percent sign. The capture then splits it into arguments itself and
// starts the program without a shell.
#include <string_view>

bool IsValidCaptureCommand(std::wstring_view command);
// What the user is told about a command line that is not.
inline constexpr const wchar_t* kBadCaptureCommand =
    L"Командная строка FFMPEG должна содержать ровно один '%dx%d' (размер кадра) и ни одного другого знака '%', "
    L"кроме '%%'.";
