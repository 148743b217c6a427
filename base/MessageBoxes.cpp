/*
 * The id and raw-pointer forms turn their argument into a wide string and join ShowMessageBox,
 * where the caption and the foreground flag are added before the host call.
 */
#include "base/MessageBoxes.h"

#include "base/StringTable.h"

int ShowMessageBox(const std::wstring& text, unsigned flags) {
    return Host().MessageBox(text, LoadStringW(IDS_MESSAGE_CAPTION), flags | MB_SETFOREGROUND);
}

int ShowMessageBoxText(const wchar_t* text, unsigned flags) {
    return ShowMessageBox(text ? std::wstring(text) : std::wstring(), flags);
}

int ShowMessageBoxId(unsigned id, unsigned flags) { return ShowMessageBox(LoadStringW(id), flags); }

void ShowErrorText(const std::wstring& text) { ShowMessageBox(text, MB_OK | MB_ICONERROR); }
