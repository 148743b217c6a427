#include "devices/sound/host/AudioSink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <cstring>

#include "devices/sound/SoundDevices.h"
#include <deque>
#include <vector>
#include <mutex>

// The queue of handed-over buffers. The emulation thread appends to it; the
// audio thread takes from it.
class CPullSource : public QIODevice {
public:
    void Push(const uint8_t* data, size_t bytes) {
        std::lock_guard<std::mutex> l(m_lock);
        m_queue.push_back({data, bytes, 0});
    }
    // Gives back whole buffers from the head, unplayed, until `max` bytes or
    // more are dropped or none is left; returns the bytes dropped.
    qint64 DropUpTo(qint64 max) {
        std::lock_guard<std::mutex> l(m_lock);
        qint64 dropped = 0;
        while (dropped < max && !m_queue.empty()) {
            const Item& i = m_queue.front();
            dropped += qint64(i.bytes - i.offset);
            m_queue.pop_front();
            if (m_done) m_done();
        }
        return dropped;
    }
    bool IsEmpty() const {
        std::lock_guard<std::mutex> l(m_lock);
        return m_queue.empty();
    }
    // Drops every buffer without giving it back (the output is closing).
    void Drop() {
        std::lock_guard<std::mutex> l(m_lock);
        m_queue.clear();
        m_done = nullptr;
    }
    void SetDone(std::function<void()> done) {
        std::lock_guard<std::mutex> l(m_lock);
        m_done = std::move(done);
    }
    bool isSequential() const override { return true; }
    // The stream never ends (the sink stops at the end of a source).
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override {
        std::lock_guard<std::mutex> l(m_lock);
        qint64 n = 0;
        for (const Item& i : m_queue) n += qint64(i.bytes - i.offset);
        return n + QIODevice::bytesAvailable();
    }

    // Up to `max` bytes of the handed-over buffers; each buffer is given back
    // when its last byte has been taken.
    qint64 Take(char* out, qint64 max) {
        std::lock_guard<std::mutex> l(m_lock);
        qint64 done = 0;
        while (done < max && !m_queue.empty()) {
            Item& i = m_queue.front();
            const size_t n = std::min(size_t(max - done), i.bytes - i.offset);
            std::memcpy(out + done, i.data + i.offset, n);
            i.offset += n;
            done += qint64(n);
            if (i.offset == i.bytes) {
                m_queue.pop_front();
                if (m_done) m_done();
            }
        }
        return done;
    }

protected:
    qint64 readData(char* out, qint64 max) override { return Take(out, max); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Item {
        const uint8_t* data;
        size_t bytes;
        size_t offset;
    };
    mutable std::mutex m_lock;
    std::deque<Item> m_queue;
    std::function<void()> m_done;
};

// Owns the sink on the audio thread; every call is run there.
class CQtAudioWorker {
public:
    static constexpr int kFeedMs = 20;

    CQtAudioWorker() {
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.setObjectName("audio");
        m_thread.start();
    }
    ~CQtAudioWorker() {
        Run([this] { StopSink(); });
        QMetaObject::invokeMethod(m_context, [ctx = m_context] { delete ctx; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    template <class F>
    void Run(F f) {
        QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
    }
    bool StartSink(int rate, double volume) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            return false;
        }
        m_name = device.description().toStdString();
        m_sink = new QAudioSink(device, format);
        // 100 ms in the sink, on top of the 80 ms of the output's ring: the
        // feeder's timer may be late by that much on a loaded host before
        // the sink runs dry.
        m_sink->setBufferSize(rate * 4 / 10);
        m_sink->setVolume(volume);
        m_source.open(QIODevice::ReadOnly);
        // The sink is fed from this thread's timer: every kFeedMs as much
        // of the handed-over buffers as it has room for. The sink holds
        // five such periods, so a feed that comes late on a busy host
        // still finds sound left to play; a shorter period only wakes the
        // thread more often.
        m_push = m_sink->start();
        if (!m_push || m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
            StopSink();
            return false;
        }
        // Two feeds' worth: what keeps the sink playing until the next one.
        m_lowWater = qint64(rate) * 4 * 2 * kFeedMs / 1000;
        m_byteRate = double(rate) * 4.0;
        m_slack = double(rate) * 4.0 * 0.1;
        m_debt = 0.0;
        m_clock.start();
        m_lastFeed = 0;
        m_timer = new QTimer;
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, [this] { Feed(); });
        m_timer->start(kFeedMs);
        Feed();
        return true;
    }
    void Feed() {
        if (!m_sink || !m_push) {
            return;
        }
        // What the sink should have taken since the last pass, in real time.
        const qint64 now = m_clock.nsecsElapsed();
        m_debt += double(now - m_lastFeed) * 1e-9 * m_byteRate;
        m_lastFeed = now;
        const qint64 room = m_sink->bytesFree() & ~qint64(3);
        if (room > 0) {
            m_chunk.resize(size_t(room));
            qint64 n = m_source.Take(m_chunk.data(), room);
            // Nothing handed over and the sink almost dry (the machine is
            // stopped or late): a little silence keeps it from falling idle.
            const qint64 queued = m_sink->bufferSize() - m_sink->bytesFree();
            if (n == 0 && queued < m_lowWater) {
                n = std::min<qint64>(room, m_lowWater);
                std::memset(m_chunk.data(), 0, size_t(n));
            }
            if (n > 0) {
                m_push->write(m_chunk.data(), n);
                m_debt -= double(n);
            }
        }
        // A sink that takes less than real time (the server's stream starts
        // playing a second or two after it opens, or it stalls) would hold
        // the machine back: what it should have played beyond the slack of
        // its timing is given back unplayed, so the machine keeps real time
        // and only that sound is lost.
        if (m_debt > m_slack) {
            m_debt -= double(m_source.DropUpTo(qint64(m_debt - m_slack)));
        }
        // Nothing waiting (the machine is stopped or late): no catching up
        // beyond the slack afterwards.
        if (m_debt > m_slack && m_source.IsEmpty()) {
            m_debt = m_slack;
        }
    }
    void StopSink() {
        delete m_timer;
        m_timer = nullptr;
        m_push = nullptr;
        if (m_sink) {
            m_sink->stop();
            delete m_sink;
            m_sink = nullptr;
        }
        m_source.Drop();
        if (m_source.isOpen()) {
            m_source.close();
        }
    }
    QThread m_thread;
    QObject* m_context = nullptr;
    QAudioSink* m_sink = nullptr;
    QIODevice* m_push = nullptr;
    QTimer* m_timer = nullptr;
    qint64 m_lowWater = 0;
    QElapsedTimer m_clock;
    qint64 m_lastFeed = 0;
    double m_byteRate = 0.0;
    double m_slack = 0.0;  // bytes the sink may be behind real time
    double m_debt = 0.0;   // bytes it should have taken by now and has not
    std::vector<char> m_chunk;
    CPullSource m_source;
    std::string m_name;
};

CQtAudioDevice::CQtAudioDevice() : m_worker(std::make_unique<CQtAudioWorker>()) {}

CQtAudioDevice::~CQtAudioDevice() { Close(); }

bool CQtAudioDevice::Open(int rate, std::function<void()> done) {
    bool ok = false;
    const double volume = m_volume / 65535.0;
    m_worker->Run([&] {
        m_worker->StopSink();
        m_worker->m_source.SetDone(done);
        ok = m_worker->StartSink(rate, volume);
    });
    return ok;
}

void CQtAudioDevice::Close() {
    m_worker->Run([this] { m_worker->StopSink(); });
}

void CQtAudioDevice::Submit(const uint8_t* data, size_t bytes) { m_worker->m_source.Push(data, bytes); }

void CQtAudioDevice::SetVolume(uint16_t volume) {
    m_volume = volume;
    m_worker->Run([this, volume] {
        if (m_worker->m_sink) m_worker->m_sink->setVolume(volume / 65535.0);
    });
}

std::string CQtAudioDevice::Name() const { return m_worker->m_name.empty() ? "Qt audio" : m_worker->m_name; }

std::unique_ptr<CSoundDevices> MakeHostSound(CDeviceContext& machine) {
    return std::make_unique<CSoundDevices>(machine, std::make_unique<CQtAudioDevice>());
}
