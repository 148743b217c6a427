#pragma once
// A private message of the emulator's windows as a Qt event: the event type
// is the message number (1124 on), with its two values.
#include <QEvent>
#include <cstdint>

class CMessageEvent : public QEvent {
public:
    CMessageEvent(unsigned message, intptr_t wParam = 0, intptr_t lParam = 0)
        : QEvent(QEvent::Type(message)), wParam(wParam), lParam(lParam) {}
    unsigned Message() const { return unsigned(type()); }
    intptr_t wParam;
    intptr_t lParam;
    intptr_t result = 0;  // the handler's answer to a sent message
};
