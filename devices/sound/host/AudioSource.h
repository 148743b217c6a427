#pragma once
// The host's sound input through Qt Multimedia, as the tape manager records
// a cassette recorder: 44.1 kHz, 16-bit stereo, handed over a second at a
// time on the thread that opened it (the window's).
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;

class CAudioInput : public QObject {
    Q_OBJECT
public:
    static constexpr int kRate = 44100;
    static constexpr int kBytesPerFrame = 4;  // two 16-bit samples
    static constexpr int kBlockFrames = 44100;

    struct Device {
        QString name;
        int index;  // in the system's list of inputs
    };
    // The inputs that record 44.1 kHz stereo 16-bit, in the system's order;
    // `total` gets the number of inputs the system has.
    static std::vector<Device> Devices(int* total = nullptr);

    explicit CAudioInput(QObject* parent = nullptr);
    ~CAudioInput() override;

    // Opens and starts input `index` of the system's list, or the default
    // input for -1; false when it cannot record in the format.
    bool Open(int index);
    // Stops; a part of a second already recorded is handed over first.
    void Close();
    bool IsOpen() const { return m_source != nullptr; }

    // One second of frames (less only at the close), interleaved left and
    // right.
    std::function<void(const int16_t* frames, size_t count)> onBlock;

private:
    void OnReadyRead();
    void Deliver(size_t frames);

    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
    std::vector<int16_t> m_block;
    size_t m_filled = 0;  // bytes of m_block recorded
};
