/*
 * Checks that the message-box functions hand caption, text and flags to the installed host and
 * return its answer. Two tests install a recording host for their own scope and then look at the
 * boxes it stored; the last installs none and reads what the default host prints.
 */
#include <gtest/gtest.h>

#include "common/RecordingHost.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"

namespace {
const std::wstring kCaption = L"Movra \u0441\u043E\u043E\u0431\u0449\u0430\u0435\u0442";  // Movra сообщает
}

TEST(MessageBoxes, CaptionForegroundAndAnswer) {
    CRecordingHost host;
    ScopedHost scope(host);
    // Two answers serve four boxes: the first two calls take them in order, and the later two get
    // IDOK.
    host.answers = {IDNO, IDRETRY};

    EXPECT_EQ(ShowMessageBox(L"text one", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowMessageBoxText(L"text two", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(ShowMessageBoxText(nullptr), IDOK);
    EXPECT_EQ(ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_ICONERROR), IDOK);

    // A wrong count ends the test here, before the indexes below could run past the end.
    ASSERT_EQ(host.boxes.size(), 4u);
    for (const auto& b : host.boxes) EXPECT_EQ(b.caption, kCaption);
    EXPECT_EQ(host.boxes[0].text, L"text one");
    EXPECT_EQ(host.boxes[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND));
    EXPECT_EQ(host.boxes[1].flags, unsigned(MB_RETRYCANCEL | MB_SETFOREGROUND));
    EXPECT_EQ(host.boxes[2].text, L"");
    EXPECT_EQ(host.boxes[2].flags, unsigned(MB_OK | MB_SETFOREGROUND));
    EXPECT_EQ(host.boxes[3].text, L"\u041D\u0435\u0434\u043E\u0441\u0442\u0430\u0442\u043E\u0447\u043D\u043E "
                                  L"\u043F\u0430\u043C\u044F\u0442\u0438.");  // Недостаточно памяти.
}

TEST(MessageBoxes, MissingIdShowsTheId) {
    CRecordingHost host;
    ScopedHost scope(host);
    // The fallback text appears just for an id without a string, so the test needs this one to
    // stay unused.
    ASSERT_FALSE(HasString(39999));
    ShowMessageBoxId(39999);
    ASSERT_EQ(host.boxes.size(), 1u);
    // "Неверный ID сообщения: 39999."
    EXPECT_EQ(host.boxes[0].text, L"\u041D\u0435\u0432\u0435\u0440\u043D\u044B\u0439 ID "
                                  L"\u0441\u043E\u043E\u0431\u0449\u0435\u043D\u0438\u044F: 39999.");
    EXPECT_EQ(host.boxes[0].caption, kCaption);
}

TEST(MessageBoxes, ConsoleHostWritesToStandardError) {
    // No host installed: the headless default prints caption and text and
    // answers with the default button.
    testing::internal::CaptureStderr();
    // MB_DEFBUTTON2 makes the second button of Yes/No the default, hence IDNO below.
    const int answer = ShowMessageBox(L"headless \u0442\u0435\u0441\u0442", MB_YESNO | MB_DEFBUTTON2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(err, "Movra сообщает: headless тест\n");
}
