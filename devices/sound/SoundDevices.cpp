/*
 * Builds the host output and the emulated sound sources, gives them one error handler and hands
 * plain pointers to them to the machine. Ownership stays here, so the machine must outlive this
 * object, whose destructor takes the links back.
 */
#include "devices/sound/SoundDevices.h"

#include "base/MessageBoxes.h"
#include "config/Config.h"
#include "core/DeviceContext.h"

CSoundDevices::CSoundDevices(CDeviceContext& machine, std::unique_ptr<CAudioDevice> device, ErrorHandler onError)
    : m_machine(machine) {
    if (!onError) onError = ShowErrorText;
    const CConfig& settings = machine.Settings();
    const int rate = settings.soundSampleRate > 0 ? settings.soundSampleRate : 44100;
    m_audio = std::make_unique<CBkSound>(std::move(device));
    // Set before Open, so that an error raised while opening already has somewhere to go.
    m_audio->SetErrorHandler(onError);
    m_audio->Open(0x7FFF, rate);
    m_speaker = std::make_unique<CSpeaker>(rate);
    m_covox = std::make_unique<CCovox>(rate);
    m_menestrel = std::make_unique<CMenestrel>(rate);
    m_ay = std::make_unique<CAYPair>(settings);
    m_tape = std::make_unique<CTape>();
    m_tape->SetSampleRate(rate);
    m_tape->SetErrorHandler(onError);
    // A constructor cannot hand its failure on: it kept the text.
    CBKSoundDevice* devices[] = {m_speaker.get(), m_covox.get(), m_menestrel.get(), &m_ay->Chip(0), &m_ay->Chip(1)};
    for (CBKSoundDevice* d : devices) {
        if (!d->LastError().empty()) onError(d->LastError());
        d->SetErrorHandler(onError);
    }
    m_machine.ConnectSound(
        SoundLinks{m_audio.get(), m_speaker.get(), m_covox.get(), m_menestrel.get(), m_ay.get(), m_tape.get()});
}

// The body runs before the members are destroyed, so the machine gets empty links while the
// devices still exist.
CSoundDevices::~CSoundDevices() { m_machine.ConnectSound(SoundLinks{}); }
