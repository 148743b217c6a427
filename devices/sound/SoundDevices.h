#pragma once
// The machine's sound: the speaker, the Covox, the Menestrel, the AY pair,
// the tape recorder and the host audio output, made together and wired into
// the machine through its device context. The application makes one for
// g_Platform before the first machine; the platform then drives them (sample
// rate, switches, port writes, mixing).
#include <memory>

#include "base/ErrorHandler.h"

#include "devices/sound/AYPair.h"
#include "devices/sound/BkSound.h"
#include "devices/sound/Covox.h"
#include "devices/sound/Menestrel.h"
#include "devices/sound/Speaker.h"
#include "devices/tape/Tape.h"

class CDeviceContext;

class CSoundDevices {
public:
    // `device`: the host audio device (null: the null device). What the
    // devices cannot get (memory for buffers and filters) goes to `onError`
    // (null: a message box), now and later; each device goes on without it.
    CSoundDevices(CDeviceContext& machine, std::unique_ptr<CAudioDevice> device = nullptr,
                  ErrorHandler onError = nullptr);
    ~CSoundDevices();
    CSoundDevices(const CSoundDevices&) = delete;
    CSoundDevices& operator=(const CSoundDevices&) = delete;

    CSpeaker& Speaker() { return *m_speaker; }
    CCovox& Covox() { return *m_covox; }
    CMenestrel& Menestrel() { return *m_menestrel; }
    CAYPair& AYPair() { return *m_ay; }
    CBkSound& Audio() { return *m_audio; }
    CTape& Tape() { return *m_tape; }

private:
    CDeviceContext& m_machine;
    std::unique_ptr<CBkSound> m_audio;
    std::unique_ptr<CSpeaker> m_speaker;
    std::unique_ptr<CCovox> m_covox;
    std::unique_ptr<CMenestrel> m_menestrel;
    std::unique_ptr<CAYPair> m_ay;
    std::unique_ptr<CTape> m_tape;
};
