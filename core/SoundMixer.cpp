#include "core/SoundMixer.h"

#include <algorithm>

#include "base/Host.h"
#include "base/StateArchive.h"
#include "config/Config.h"
#include "core/Board.h"
#include "core/LoopCountdown.h"

namespace {
// The output mixing of two signals in -1..1: a plain sum, less the product
// when both pull the same way, so the result never leaves -1..1.
inline double MixOne(double a, double b) {
    const double s = a + b;
    if (a * b > 0.0) {
        return b > 0.0 ? s - a * b : s + a * b;
    }
    return s;
}
// A device that gives exactly 0 until its next port write.
inline bool IsHeldZero(const CSoundSourceLink* d) {
    if (!d->IsQuiet()) {
        return false;
    }
    double l, r;
    d->HeldSample(l, r);
    return l == 0.0 && r == 0.0;
}
}  // namespace

void CSoundMixer::SetBlockFrames(int frames) {
    const int n = std::max(frames, 1);
    m_tapeInput.assign(size_t(n), 0.0);
    m_tapeInputIndex = 0;
    m_tapeInputMean = 0.0;
    if (m_blockFrames != n || m_block.empty()) {
        m_blockFrames = n;
        m_block.assign(size_t(2 * n), 0.0);
        std::lock_guard<std::mutex> l(m_blockLock);
        m_doneBlock.assign(size_t(2 * n), 0.0);
    }
    m_blockPos = 0;
}

void CSoundMixer::SetDen(int64_t den) {
    if (den > 0 && den != m_den) {
        m_count = TicksToCount(CountToTicks(m_count, m_den), den);
        m_den = den;
    }
}

void CSoundMixer::Advance(int64_t passes, int64_t per, double tickPeriod) {
    CSpeakerLink* const speaker = m_pSpeaker && m_pSpeaker->IsFilterOn() ? m_pSpeaker : nullptr;
    auto smooth = [speaker, tickPeriod](int64_t ticks) {
        for (; ticks > 0; ticks -= INT32_MAX) {
            speaker->SmoothSteps(int32_t(std::min<int64_t>(ticks, INT32_MAX)), tickPeriod);
        }
    };
    if (m_allowQuiet && !m_quietKnown) {
        m_quiet = IsQuiet();
        m_quietKnown = true;
    }
    const bool quiet = m_allowQuiet && m_quiet;
    if (quiet) {
        // The smoothing counts its ticks alone; the silent samples are only
        // counted.
        if (speaker) {
            smooth(passes);
        }
        int64_t n = 0;
        if (per >= 2 * m_den) {
            n = CountEvents(m_count, m_den, per, passes);
        } else {
            m_count = RunCountdown(m_count, m_den, passes, [&n, per] {
                ++n;
                return per;
            });
        }
        SilentSamples(n);
        return;
    }
    // Each sample sees the smoothing up to and including its own pass.
    int64_t c = m_count;
    for (;;) {
        const int64_t j = PassesTo(c, m_den);
        if (j > passes) {
            if (speaker) {
                smooth(passes);
            }
            c -= passes * m_den;
            break;
        }
        if (speaker) {
            smooth(j);
        }
        c -= j * m_den;
        passes -= j;
        do {
            Sample();
            c += per;
        } while (c < m_den);
    }
    m_count = c;
}

// Silent samples: the block stays 0, the tape input bit clear; the output
// takes them as one stretch per block.
void CSoundMixer::SilentSamples(int64_t n) {
    while (n > 0) {
        if (m_blockPos == 0) {
            StartBlock();
            if (m_blockSignal) {
                // A tape started from outside the machine: its block is
                // mixed as it is.
                m_quiet = false;
                for (; n > 0; --n) {
                    Sample();
                }
                return;
            }
        }
        const int64_t k = std::min<int64_t>(n, m_blockFrames - m_blockPos);
        if (m_pAudio && m_pAudio->NeedsSamples()) {
            m_pAudio->WriteSamples(0.0, 0.0, k);
        }
        m_blockPos += int(k);
        m_tapeInputIndex += int(k);
        n -= k;
        if (m_blockPos >= m_blockFrames) {
            m_blockPos = 0;
            FinishBlock();
        }
    }
}

bool CSoundMixer::IsQuiet() const {
    // The block being mixed holds the tape's signal to its end, also when
    // the tape has stopped at its last block.
    if (m_blockPos != 0 && m_blockSignal) {
        return false;
    }
    if ((m_pTape && m_pTape->IsPlaying()) || (m_pSpeaker && m_pSpeaker->IsDCCorrectionOn())) {
        return false;
    }
    const CSoundSourceLink* sources[3] = {m_pSpeaker, m_pCovox, m_pMenestrel};
    for (const CSoundSourceLink* d : sources) {
        if (d && d->IsEnabled() && !IsHeldZero(d)) {
            return false;
        }
    }
    if (m_pAY) {
        for (int i = 0; i < 2; ++i) {
            if (const CSoundSourceLink* chip = m_pAY->GetChip(i); chip && chip->IsEnabled() && !IsHeldZero(chip)) {
                return false;
            }
        }
    }
    return !(m_pBoard && (m_pBoard->GetSysRegInput() & 040));
}

void CSoundMixer::StartBlock() {
    const int n = m_blockFrames;
    std::fill(m_block.begin(), m_block.end(), 0.0);
    bool signal = false;
    if (m_pTape && m_pTape->IsPlaying()) {
        signal = m_pTape->PlaySamples(m_block.data(), n) > 0;
    }
    if (m_pSpeaker) {
        m_pSpeaker->Reset();
    }
    m_tapeInputIndex = 0;
    const bool dc = m_pSpeaker && m_pSpeaker->IsDCCorrectionOn();
    m_blockSignal = signal || dc;
    if (!signal && !dc) {
        std::fill(m_tapeInput.begin(), m_tapeInput.end(), 0.0);
        m_tapeInputMean = 0.0;
        return;
    }
    double sum = 0.0;
    const size_t count = std::min(m_tapeInput.size(), size_t(n));
    for (size_t i = 0; i < count; ++i) {
        double v = (m_block[2 * i] + m_block[2 * i + 1]) * 0.5;
        if (dc) {
            v = m_pSpeaker->DCOffsetCorrect(v);
        }
        m_tapeInput[i] = v;
        sum += v;
    }
    m_tapeInputMean = count ? sum / double(count) : 0.0;
}

void CSoundMixer::Sample() {
    if (m_blockPos == 0) {
        StartBlock();
    }
    const double in = size_t(m_tapeInputIndex) < m_tapeInput.size() ? m_tapeInput[size_t(m_tapeInputIndex)] : 0.0;
    ++m_tapeInputIndex;
    if (m_pBoard) {
        m_pBoard->SetTapeInput(in > m_tapeInputMean);
    }
    double* frame = &m_block[2 * size_t(m_blockPos)];
    double left = frame[0];
    double right = frame[1];
    // A quiet device repeats its last sample: it is not made again.
    auto mix = [&left, &right](CSoundSourceLink* d) {
        if (d && d->IsEnabled()) {
            double l = 0.0, r = 0.0;
            if (d->IsQuiet()) {
                d->HeldSample(l, r);
            } else {
                d->GetSample(l, r);
            }
            left = MixOne(left, l);
            right = MixOne(right, r);
        }
    };
    mix(m_pSpeaker);
    mix(m_pCovox);
    mix(m_pMenestrel);
    if (m_pAY) {
        CSoundSourceLink* first = m_pAY->GetChip(0);
        mix(first);
        if (first && first->IsEnabled() && g_Config.secondAY8910Enabled.load(std::memory_order_relaxed)) {
            mix(m_pAY->GetChip(1));
        }
    }
    if (m_pAudio) {
        m_pAudio->WriteSample(left, right);
    }
    frame[0] = left;
    frame[1] = right;
    if (++m_blockPos >= m_blockFrames) {
        m_blockPos = 0;
        FinishBlock();
    }
}

void CSoundMixer::FinishBlock() {
    if (m_pTape) {
        m_pTape->RecordSamples(m_block.data(), m_blockFrames);
    }
    {
        // The oscilloscope's copy: the finished block changes places with the
        // hand-over buffer, so nothing is copied on this thread.
        std::lock_guard<std::mutex> l(m_blockLock);
        m_block.swap(m_doneBlock);
    }
    Host().OnOscilloscopeBlock();
}

void CSoundMixer::TakeBlock(std::vector<double>& out) {
    std::lock_guard<std::mutex> l(m_blockLock);
    out = m_doneBlock;
}

void CSoundMixer::BlockFields(CStateArchive& ar) {
    ar.Vector(m_block);
    ar.Vector(m_tapeInput);
    ar.Value(m_blockPos, m_tapeInputIndex, m_tapeInputMean);
    if (ar.IsLoading()) {
        // Whether the block put back holds a signal is not kept: its rest is
        // mixed sample by sample.
        m_blockSignal = true;
        m_quietKnown = false;
    }
}
