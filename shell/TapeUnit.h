#pragma once
// One file of the tape manager's list: a tape file on disk (a WAVE
// recording, the tape block of a state file, a BK binary file, or a raw
// capture the manager made itself), classified by its content, decoded to
// learn the BK file recorded in it, and saved again in a chosen format.
//
// The manager's list reads an entry on the UI thread while the decoder
// thread decodes it, so the fields are kept under the entry's own lock and
// read as one consistent copy.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CTape;

class CTapeUnit {
public:
    enum Type : int { TYPE_NONE = -1, TYPE_BINARY = 0, TYPE_WAVE = 1, TYPE_MSF = 2, TYPE_RAW = 3 };
    enum Format : int { FORMAT_BIN = 0, FORMAT_WAV = 1, FORMAT_TAP = 2 };

    // The entry's fields at one moment. A number the decoder has not found
    // yet is -1; a wave length of -1 means "not decoded yet".
    struct Fields {
        int type = TYPE_NONE;
        int address = -1;      // load address of the BK file (16 bits)
        int length = -1;       // its length in bytes
        int time = -1;         // playing time of the whole signal, ms
        int waveLength = -1;   // frames of the whole signal at 44100 Hz
        bool checksumGood = false;
        std::wstring name;     // the BK name, trailing blanks removed
        std::filesystem::path path;
    };

    CTapeUnit();
    virtual ~CTapeUnit();
    CTapeUnit(const CTapeUnit&) = delete;
    CTapeUnit& operator=(const CTapeUnit&) = delete;

    // Classifies the file at `path` by its content: false, the entry
    // unchanged, when it is no tape file this program reads.
    bool LoadFile(const std::filesystem::path& path);
    // Loads the file into a tape of its own and decodes the first BK file
    // in it. Texts of what went wrong (memory short, a broken state file)
    // go to `errors` when given, else to message boxes: the decoder thread
    // hands them to the window instead of asking the user itself.
    bool Decode(std::vector<std::wstring>* errors = nullptr);
    // Writes the entry into `folder` as BIN, WAV or TAP under a name made
    // from its BK name; false when nothing was written.
    bool SaveAs(const std::filesystem::path& folder, int format);
    // The path SaveAs would write to now (empty when every candidate name
    // is taken).
    std::filesystem::path SaveName(const std::filesystem::path& folder, int format) const;

    Fields Get() const;
    // The manager's own captures: a raw recording, not decoded yet.
    void SetCapture(const std::filesystem::path& rawPath);

    int Type() const;
    int WaveLength() const;
    bool ChecksumGood() const;
    std::wstring Name() const;
    std::filesystem::path Path() const;

    // The largest n of the "name(n).ext" candidates tried before a save
    // gives up.
    static constexpr int kMaxSaveIndex = 10000;

protected:
    // The tape a decode or a save works on; null when memory is short.
    virtual std::unique_ptr<CTape> NewTape();

private:
    // Loads the file of `f` into `tape` by its type.
    static bool LoadInto(CTape& tape, const Fields& f);

    mutable std::mutex m_lock;
    Fields m_f;
};
