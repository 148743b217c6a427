#include "devices/sound/SoundDevices.h"

#include "base/MessageBoxes.h"
#include "config/Config.h"
#include "core/Platform.h"

CSoundDevices::CSoundDevices(CPlatform& platform, std::unique_ptr<CAudioDevice> device, ErrorHandler onError)
    : m_platform(platform) {
    if (!onError) onError = ShowErrorText;
    const int rate = g_Config.soundSampleRate > 0 ? g_Config.soundSampleRate : 44100;
    m_audio = std::make_unique<CBkSound>(std::move(device));
    m_audio->SetErrorHandler(onError);
    m_audio->Open(0x7FFF, rate);
    m_speaker = std::make_unique<CSpeaker>(rate);
    m_covox = std::make_unique<CCovox>(rate);
    m_menestrel = std::make_unique<CMenestrel>(rate);
    m_ay = std::make_unique<CAYPair>();
    m_tape = std::make_unique<CTape>();
    m_tape->SetSampleRate(rate);
    m_tape->SetErrorHandler(onError);
    // A constructor cannot hand its failure on: it kept the text.
    CBKSoundDevice* devices[] = {m_speaker.get(), m_covox.get(), m_menestrel.get(), &m_ay->Chip(0), &m_ay->Chip(1)};
    for (CBKSoundDevice* d : devices) {
        if (!d->LastError().empty()) onError(d->LastError());
        d->SetErrorHandler(onError);
    }
    m_platform.SetAudioOut(m_audio.get());
    m_platform.SetSpeaker(m_speaker.get());
    m_platform.SetCovox(m_covox.get());
    m_platform.SetMenestrel(m_menestrel.get());
    m_platform.SetAYPair(m_ay.get());
    m_platform.SetTape(m_tape.get());
}

CSoundDevices::~CSoundDevices() {
    m_platform.SetAudioOut(nullptr);
    m_platform.SetSpeaker(nullptr);
    m_platform.SetCovox(nullptr);
    m_platform.SetMenestrel(nullptr);
    m_platform.SetAYPair(nullptr);
    m_platform.SetTape(nullptr);
}
