#pragma once
// The sound mixing: one stereo sample per sample time, the sum of every
// enabled sound device (speaker, Covox, Menestrel, the AY pair) over the
// tape signal, mixed into 40 ms blocks for the audio output, the tape
// recorder and the oscilloscope; and the tape input bit of the board from
// the block's tape signal: a comparator against the block's mean, on the
// signal interpolated between samples to the tick the mixer is brought up
// to (one sample late), as the input of a real machine follows the
// continuous signal.
//
// The mixer keeps its own countdown (the state file's frame data) and its
// block; the emulation loop runs it with Advance, any number of passes at
// once.
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/PlatformLinks.h"

class CBK001001;
class CStateArchive;

class CSoundMixer {
public:
    // The sources, the output and the board (null = absent).
    void Connect(CBK001001* board, CSpeakerLink* speaker, CSoundSourceLink* covox, CSoundSourceLink* menestrel,
                 CAYPairLink* ay, CAudioOutLink* audio, CTapeLink* tape) {
        m_pBoard = board;
        m_pSpeaker = speaker;
        m_pCovox = covox;
        m_pMenestrel = menestrel;
        m_pAY = ay;
        m_pAudio = audio;
        m_pTape = tape;
    }

    // A block of `frames` stereo frames (at least 1); the block starts over.
    // Throws std::bad_alloc.
    void SetBlockFrames(int frames);
    int GetBlockFrames() const { return m_blockFrames; }
    bool HasBlock() const { return !m_block.empty() && !m_tapeInput.empty(); }
    // The next sample starts a new block.
    void RestartBlock() { m_blockPos = 0; }

    // The time to the next sample, in units of 1/rate tick (a sample is
    // f / rate ticks: f units); the state file keeps it in ticks.
    int64_t GetCount() const { return m_count; }
    void SetCount(int64_t c) { m_count = c; }
    // The unit: 1/rate of a tick. A new rate keeps the time to the next
    // sample.
    int64_t GetDen() const { return m_den; }
    void SetDen(int64_t den);

    // The next `passes` passes: the speaker's smoothing (while its filter is
    // on) a tick a pass, and the sample times, `per` units apart, each after
    // the smoothing of its pass; `tickPeriod` is a tick in seconds.
    void Advance(int64_t passes, int64_t per, double tickPeriod);
    // No tape signal, no DC correction, the tape input bit clear and every
    // enabled sound device holding one sample until its next port write:
    // every sample is the same mix (`left`, `right`) and keeps the bit
    // clear, so the samples need no particular moment and go out in blocks.
    bool IsSteady(double& left, double& right) const;
    // Whether Advance may take steady samples as such (the batched loop); the
    // answer of IsSteady is kept until Recheck. A source changes its sample
    // only at a port write, a reset or with the tape, and the board calls
    // Recheck at each; one that falls quiet meanwhile is mixed sample by
    // sample (which gives the same samples) until the block ends.
    void AllowQuietBlocks(bool allow) {
        m_allowQuiet = allow;
        m_quietKnown = false;
    }
    void Recheck() { m_quietKnown = false; }

    // The 40 ms block last finished (the oscilloscope's copy).
    void TakeBlock(std::vector<double>& out);
    // Whether that block is silence, every sample 0 (the emulation thread,
    // as the block is finished).
    bool FinishedBlockIsSilent() const { return m_doneBlockZero; }

    // The block being mixed, for the machine's roll-back copy (both ways;
    // put back only at the size it had).
    void BlockFields(CStateArchive& ar);

private:
    void Sample();
    void StartBlock();
    void FinishBlock();

    void SteadySamples(int64_t n);

    int64_t m_count = 0;
    int64_t m_den = 44100;
    bool m_allowQuiet = false;
    bool m_quietKnown = false;
    bool m_quiet = false;  // steady, at m_steady
    double m_steady[2] = {0.0, 0.0};
    // Mixing block: n stereo frames; the finished block is handed over to
    // the oscilloscope under a mutex by swapping buffers.
    int m_blockFrames = 0;
    int m_blockPos = 0;
    bool m_blockSignal = false;  // the block holds a tape signal or DC-corrected input
    std::vector<double> m_block;
    std::vector<double> m_doneBlock;
    // Which buffers are all silence, so a new block need not clear them.
    bool m_blockZero = true;
    bool m_doneBlockZero = true;
    bool m_tapeInputZero = true;
    mutable std::mutex m_blockLock;
    std::vector<double> m_tapeInput;  // one entry per frame of the block
    int m_tapeInputIndex = 0;
    double m_tapeInputMean = 0.0;
    // The comparator's input (entry less the block mean) of the sample
    // before the last and of the last one.
    double m_tapeLevel[2] = {0.0, 0.0};

    CBK001001* m_pBoard = nullptr;
    CSpeakerLink* m_pSpeaker = nullptr;
    CSoundSourceLink* m_pCovox = nullptr;
    CSoundSourceLink* m_pMenestrel = nullptr;
    CAYPairLink* m_pAY = nullptr;
    CAudioOutLink* m_pAudio = nullptr;
    CTapeLink* m_pTape = nullptr;
};
