#pragma once
// The host's sound card through Qt Multimedia: a QAudioSink on a thread of
// its own, fed by a 5 ms timer there. The emulation hands over whole 10 ms
// buffers; the feeder moves them into the sink as it has room, and each
// buffer is given back (one count of the output's ring) when the sink has
// taken its last byte.
//
// When there is no audio server or no output device, Open fails and the
// output falls back to the null device (CBkSound).
#include <memory>

#include "devices/sound/BkSound.h"

class CDeviceContext;
class CQtAudioWorker;
class CSoundDevices;

class CQtAudioDevice : public CAudioDevice {
public:
    CQtAudioDevice();
    ~CQtAudioDevice() override;

    bool Open(int rate, std::function<void()> done) override;
    void Close() override;
    void Submit(const uint8_t* data, size_t bytes) override;
    void SetVolume(uint16_t volume) override;
    uint16_t GetVolume() const override { return m_volume; }
    std::string Name() const override;

private:
    std::unique_ptr<CQtAudioWorker> m_worker;
    uint16_t m_volume = 0xFFFF;
};

// The machine's sound devices playing through the host's sound card, wired
// into the machine through `machine`: what the program makes once, before
// its first machine. Without an audio server the output is the null device (unpaced) and its
// status note says why.
std::unique_ptr<CSoundDevices> MakeHostSound(CDeviceContext& machine);
