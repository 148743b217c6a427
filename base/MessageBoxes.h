#pragma once
// The emulator's message boxes. Every box the emulator shows goes through
// these: no owner window, the caption "Movra сообщает" (string 40248) and the
// caller's flags with MB_SETFOREGROUND added, so a box raised from the
// emulation thread still comes to the front. They return the button pressed
// (IDOK, IDYES, ...). Modal on the calling thread; callable from any thread.
#include <string>

#include "base/Host.h"

int ShowMessageBox(const std::wstring& text, unsigned flags = MB_OK);
// A null text shows an empty box.
int ShowMessageBoxText(const wchar_t* text, unsigned flags = MB_OK);
// The text of a string-table id; an id without a text shows string 40249
// ("Неверный ID сообщения: %d.") with the id.
int ShowMessageBoxId(unsigned id, unsigned flags = MB_OK);
// An error a library handed over as text: an OK box with the error icon.
// The handler the platform installs on the state-file container and the
// devices (base/ErrorHandler.h).
void ShowErrorText(const std::wstring& text);
