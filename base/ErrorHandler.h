#pragma once
// Errors travel as values. Library code (the state-file container, the
// devices' ROM loading, the settings checks) never shows a message itself:
// it reports failure through its result and hands the text of each error,
// exactly as the user is to read it, to the handler its owner installed.
// The platform installs one that shows a message box; the window will do
// the same; a test installs one that records. With no handler the text is
// only kept (see the owner's LastError).
#include <functional>
#include <string>

using ErrorHandler = std::function<void(const std::wstring& text)>;
