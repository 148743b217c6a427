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
}  // namespace

void CSoundMixer::SetBlockFrames(int frames) {
    const int n = std::max(frames, 1);
    m_tapeInput.assign(size_t(n), 0.0);
    m_tapeInputIndex = 0;
    m_tapeInputMean = 0.0;
    m_tapeLevel[0] = m_tapeLevel[1] = 0.0;
    if (m_blockFrames != n || m_block.empty()) {
        m_blockFrames = n;
        m_block.assign(size_t(2 * n), 0.0);
        std::lock_guard<std::mutex> l(m_blockLock);
        m_doneBlock.assign(size_t(2 * n), 0.0);
        m_blockZero = m_doneBlockZero = true;
    }
    m_tapeInputZero = true;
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
        m_quiet = IsSteady(m_steady[0], m_steady[1]);
        m_quietKnown = true;
    }
    const bool quiet = m_allowQuiet && m_quiet;
    if (quiet) {
        // The smoothing counts its ticks alone; the samples, all alike, are
        // only counted.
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
        SteadySamples(n);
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
    // Between two samples the comparator sees the signal interpolated to
    // the current tick, so an edge of the tape signal reaches the input bit
    // at its own time, not at the next sample's.
    if (m_pBoard && m_tapeLevel[0] != m_tapeLevel[1] && per > 0) {
        const double f = std::clamp(1.0 - double(c) / double(per), 0.0, 1.0);
        m_pBoard->SetTapeInput(m_tapeLevel[0] + f * (m_tapeLevel[1] - m_tapeLevel[0]) > 0.0);
    }
}

// Steady samples: each is the mix of the samples the sources hold, the
// tape input bit stays clear; the output takes them as one stretch per
// block.
void CSoundMixer::SteadySamples(int64_t n) {
    const double left = m_steady[0];
    const double right = m_steady[1];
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
            m_pAudio->WriteSamples(left, right, k);
        }
        if (left != 0.0 || right != 0.0) {
            // (A block without a signal starts as silence.)
            m_blockZero = false;
            double* frame = &m_block[2 * size_t(m_blockPos)];
            for (int64_t i = 0; i < k; ++i) {
                frame[2 * i] = left;
                frame[2 * i + 1] = right;
            }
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

bool CSoundMixer::IsSteady(double& left, double& right) const {
    left = right = 0.0;
    // The block being mixed holds the tape's signal to its end, also when
    // the tape has stopped at its last block.
    if (m_blockPos != 0 && m_blockSignal) {
        return false;
    }
    if ((m_pTape && m_pTape->IsPlaying()) || (m_pSpeaker && m_pSpeaker->IsDCCorrectionOn())) {
        return false;
    }
    if (m_pBoard && (m_pBoard->GetSysRegInput() & 040)) {
        return false;
    }
    // The sources as Sample mixes them, each with the sample it holds.
    auto hold = [&left, &right](const CSoundSourceLink* d) {
        if (!d || !d->IsEnabled()) {
            return true;
        }
        if (!d->IsQuiet()) {
            return false;
        }
        double l, r;
        d->HeldSample(l, r);
        left = MixOne(left, l);
        right = MixOne(right, r);
        return true;
    };
    if (!hold(m_pSpeaker) || !hold(m_pCovox) || !hold(m_pMenestrel)) {
        return false;
    }
    if (m_pAY) {
        const CSoundSourceLink* first = m_pAY->GetChip(0);
        if (!hold(first)) {
            return false;
        }
        if (first && first->IsEnabled() && g_Config.secondAY8910Enabled.load(std::memory_order_relaxed) &&
            !hold(m_pAY->GetChip(1))) {
            return false;
        }
    }
    return true;
}

void CSoundMixer::StartBlock() {
    const int n = m_blockFrames;
    // Silence leaves a buffer as it was: only one written to is cleared.
    if (!m_blockZero) {
        std::fill(m_block.begin(), m_block.end(), 0.0);
        m_blockZero = true;
    }
    bool signal = false;
    if (m_pTape && m_pTape->IsPlaying()) {
        m_blockZero = false;
        signal = m_pTape->PlaySamples(m_block.data(), n) > 0;
    }
    if (m_pSpeaker) {
        m_pSpeaker->Reset();
    }
    m_tapeInputIndex = 0;
    const bool dc = m_pSpeaker && m_pSpeaker->IsDCCorrectionOn();
    m_blockSignal = signal || dc;
    if (!signal && !dc) {
        if (!m_tapeInputZero) {
            std::fill(m_tapeInput.begin(), m_tapeInput.end(), 0.0);
            m_tapeInputZero = true;
        }
        m_tapeInputMean = 0.0;
        return;
    }
    m_tapeInputZero = false;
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
    // The comparator runs one sample behind the signal, so that the time
    // up to the next sample can be interpolated also across a block's end.
    m_tapeLevel[0] = m_tapeLevel[1];
    m_tapeLevel[1] = in - m_tapeInputMean;
    if (m_pBoard) {
        m_pBoard->SetTapeInput(m_tapeLevel[0] > 0.0);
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
    m_blockZero = false;
    if (++m_blockPos >= m_blockFrames) {
        m_blockPos = 0;
        FinishBlock();
    }
}

void CSoundMixer::FinishBlock() {
    // A source that has fallen quiet meanwhile is found at the next pass.
    m_quietKnown = false;
    if (m_pTape) {
        m_pTape->RecordSamples(m_block.data(), m_blockFrames);
    }
    {
        // The oscilloscope's copy: the finished block changes places with the
        // hand-over buffer, so nothing is copied on this thread.
        std::lock_guard<std::mutex> l(m_blockLock);
        m_block.swap(m_doneBlock);
    }
    std::swap(m_blockZero, m_doneBlockZero);
    Host().OnOscilloscopeBlock();
}

void CSoundMixer::TakeBlock(std::vector<double>& out) {
    std::lock_guard<std::mutex> l(m_blockLock);
    out = m_doneBlock;
}

void CSoundMixer::BlockFields(CStateArchive& ar) {
    ar.Vector(m_block);
    ar.Vector(m_tapeInput);
    ar.Value(m_blockPos, m_tapeInputIndex, m_tapeInputMean, m_tapeLevel[0], m_tapeLevel[1]);
    if (ar.IsLoading()) {
        // Whether the block put back holds a signal is not kept: its rest is
        // mixed sample by sample.
        m_blockSignal = true;
        m_quietKnown = false;
        m_blockZero = m_tapeInputZero = false;
    }
}
