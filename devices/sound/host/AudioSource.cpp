/*
 * Records from one sound input and passes the frames on through onBlock. Open starts the source
 * and ties its readyRead signal to OnReadyRead, which gathers bytes in m_block and calls Deliver
 * whenever the block is full. Close takes the last bytes out of the device and delivers the part
 * block. The same block is filled again after each delivery, so a receiver has to copy what it
 * wants to keep before it returns.
 */
#include "devices/sound/host/AudioSource.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <cstring>

namespace {
QAudioFormat CaptureFormat() {
    QAudioFormat f;
    f.setSampleRate(CAudioInput::kRate);
    f.setChannelCount(2);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}
}  // namespace

std::vector<CAudioInput::Device> CAudioInput::Devices(int* total) {
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (total) *total = int(inputs.size());
    std::vector<Device> out;
    const QAudioFormat format = CaptureFormat();
    for (int i = 0; i < inputs.size(); ++i) {
        // The index is the place in the full list, which Open expects: if only inputs 0 and 2
        // record the format, the entries carry 0 and 2, not 0 and 1.
        if (inputs[i].isFormatSupported(format)) out.push_back({inputs[i].description(), i});
    }
    return out;
}

CAudioInput::CAudioInput(QObject* parent) : QObject(parent), m_block(size_t(kBlockFrames) * 2) {}

CAudioInput::~CAudioInput() {
    // Close would otherwise deliver the last part block to a receiver in the middle of
    // destruction.
    onBlock = nullptr;
    Close();
}

bool CAudioInput::Open(int index) {
    Close();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    // Any index outside the list, not only -1, leaves the default input chosen.
    if (index >= 0 && index < inputs.size()) device = inputs[index];
    const QAudioFormat format = CaptureFormat();
    if (device.isNull() || !device.isFormatSupported(format)) return false;
    m_source = std::make_unique<QAudioSource>(device, format);
    // A quarter of a second of room in the host's buffer: the window only
    // has to come back to its event loop that often.
    m_source->setBufferSize(kRate / 4 * kBytesPerFrame);
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        m_source.reset();
        m_io = nullptr;
        return false;
    }
    m_filled = 0;
    connect(m_io, &QIODevice::readyRead, this, &CAudioInput::OnReadyRead);
    return true;
}

void CAudioInput::Close() {
    if (!m_source) return;
    if (m_io) {
        disconnect(m_io, nullptr, this, nullptr);
        // Drained before the stop, while m_io is still valid; the source owns that device.
        OnReadyRead();
    }
    m_source->stop();
    m_source.reset();
    m_io = nullptr;
    // What came of the last second; the rest of its block is silent.
    if (m_filled >= size_t(kBytesPerFrame)) Deliver(m_filled / kBytesPerFrame);
    m_filled = 0;
}

void CAudioInput::OnReadyRead() {
    if (!m_io) return;
    const size_t blockBytes = size_t(kBlockFrames) * kBytesPerFrame;
    char* block = reinterpret_cast<char*>(m_block.data());
    for (;;) {
        // Counted in bytes, so a read may end inside a frame and the next one continues there.
        const qint64 got = m_io->read(block + m_filled, qint64(blockBytes - m_filled));
        if (got <= 0) break;
        m_filled += size_t(got);
        if (m_filled == blockBytes) {
            Deliver(size_t(kBlockFrames));
            m_filled = 0;
        }
    }
}

void CAudioInput::Deliver(size_t frames) {
    if (onBlock) onBlock(m_block.data(), frames);
}
