#pragma once
// One emulated 5.25" floppy drive of a BK floppy controller.
//
// The drive holds a plain sector image (512-byte sectors in cylinder, head,
// sector order, no header) and shows its controller one track at a time as
// the raw MFM byte stream that passes under the head in one revolution:
// 6250 bytes at 250 kbit/s and 300 rpm. Moving the head to another track
// writes the current raw track back into the image when it was changed, and
// builds the raw track of the new position from the image's sectors.
//
// CFloppyVG93 is the drive of the OPTOK controller, whose WD1793-type
// command engine needs an index-mark field, a different sector spacing and
// a per-byte map of the fields on the track.
//
// Threads: a drive has no lock of its own. The emulation thread uses it
// through its controller; attach and detach run on the UI thread while the
// emulation is stopped or suspended.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Sector size by size code N: 128 << N.
inline constexpr int kSectorSizes[4] = {128, 256, 512, 1024};

class CFloppyDrive {
public:
    static constexpr uint32_t kRawTrackLength = 6250;

    CFloppyDrive(int cylinders = 83, int heads = 2, int sectors = 10, int sizeCode = 2);
    virtual ~CFloppyDrive();
    CFloppyDrive(const CFloppyDrive&) = delete;
    CFloppyDrive& operator=(const CFloppyDrive&) = delete;

    // Track bytes = sectors x sector size; reallocates the raw track and the
    // mark flags, zero-filled. Set the geometry first.
    virtual bool InitGeometry();
    // Builds the raw track of the current cylinder and head from the track's
    // bytes as the image stores them (sector R at (R - 1) x sector size).
    virtual void EncodeTrack(const uint8_t* sectors);
    // Parses the raw track back into the track's bytes; false when it does
    // not parse. `out` must hold the image's current bytes of the track:
    // sectors that the raw track does not carry keep them.
    virtual bool DecodeTrack(uint8_t* out) const;

    // Attaches an image file. `exclusive`: no other process may write it
    // while it is attached (the setting "Exclusive Open Image Files").
    bool AttachImage(const std::wstring& path, bool exclusive);
    void DetachImage();
    // Makes a track current (writes the previous one back first).
    void SeekTrack(int cylinder, int head);
    // Writes the raw track back into the image when it was modified.
    void FlushTrack();
    // Rebuilds the current raw track from the image, after the image was
    // written past the raw track (the direct disk call).
    void ReloadTrack();

    // --- direct access to the image (the emulated disk call) ---
    // Bytes read at `offset`; fewer at the end of the file.
    size_t ReadImage(uint64_t offset, uint8_t* data, size_t length);
    // True when all bytes were written; the file grows as needed.
    bool WriteImage(uint64_t offset, const uint8_t* data, size_t length);

    // --- state ---
    bool IsOpen() const { return m_fd >= 0; }
    bool IsReadOnly() const { return m_readOnly; }
    bool IsModified() const { return m_modified; }
    void SetModified() { m_modified = true; }
    const std::wstring& GetImagePath() const { return m_imagePath; }
    int GetCylinder() const { return m_cylinder; }
    int GetHead() const { return m_head; }
    int GetCylinders() const { return m_cylinders; }
    int GetHeads() const { return m_heads; }
    int GetSectors() const { return m_sectors; }
    int GetSizeCode() const { return m_sizeCode; }
    int GetTrackBytes() const { return m_trackBytes; }
    void SetGeometry(int cylinders, int heads, int sectors, int sizeCode);

    // The raw track as the controller's word clock sees it.
    uint32_t GetPosition() const { return m_position; }
    void SetPosition(uint32_t p) { m_position = p % m_rawLength; }
    // The disk turns on by n bytes (n below the raw-track length).
    void Advance(uint32_t n) {
        m_position += n;
        if (m_position >= m_rawLength) {
            m_position -= m_rawLength;
        }
    }
    // The disk turns on by `bytes`, any number of them.
    void Turn(uint64_t bytes) { m_position = uint32_t((m_position + bytes % m_rawLength) % m_rawLength); }
    uint32_t GetRawLength() const { return m_rawLength; }
    uint8_t* RawTrack() { return m_raw.get(); }
    const uint8_t* RawTrack() const { return m_raw.get(); }
    // One flag per 16-bit word: a sync run A1 A1 A1 of a mark begins there.
    uint8_t* MarkFlags() { return m_marks.get(); }
    const uint8_t* MarkFlags() const { return m_marks.get(); }

protected:
    // Reads the image's bytes of the current track into buf (zeros where the
    // image is short or closed).
    void ReadTrackBytes(uint8_t* buf);
    uint64_t TrackOffset() const;

    int m_fd = -1;
    std::wstring m_imagePath;
    bool m_readOnly = false;
    bool m_modified = false;
    int m_cylinder = -1;
    int m_head = -1;
    uint32_t m_position = 0;
    std::unique_ptr<uint8_t[]> m_raw;
    std::unique_ptr<uint8_t[]> m_marks;
    // The track's bytes as the image holds them, read on every head step
    // (the emulation thread allocates nothing there).
    std::unique_ptr<uint8_t[]> m_trackBuf;
    int m_cylinders;
    int m_heads;
    int m_sectors;
    int m_sizeCode;
    int m_trackBytes = 0;
    uint32_t m_rawLength = kRawTrackLength;
    uint32_t m_markCount = kRawTrackLength / 2;
};

// The drive of the OPTOK controller.
class CFloppyVG93 : public CFloppyDrive {
public:
    // Field states of the field map.
    enum : uint8_t {
        FIELD_NONE = 0,
        FIELD_ID = 1,
        FIELD_DATA = 2,
        FIELD_DELETED = 3,
        FIELD_CRC = 4,
        FIELD_SYNC = 15,
    };

    CFloppyVG93();
    ~CFloppyVG93() override;

    bool InitGeometry() override;
    // Index-mark field C1 C1 C1 FC, sectors spaced evenly over the track;
    // `sectors` may be null (the sectors then hold zeros).
    void EncodeTrack(const uint8_t* sectors) override;

    // One byte time; true when a revolution ended.
    bool NextPosition();
    // Rebuilds the field map and the sector positions. In write mode (the end
    // of a write-track command) it also turns the format bytes F5 and F6
    // into the sync bytes A1 and C2 and writes the CRC after each field.
    void BuildFieldMap(bool writeMode);

    uint8_t GetFieldState() const { return m_fieldState; }
    bool IsIndex() const { return m_index; }
    uint32_t GetSectorPosition(uint8_t r) const { return m_sectorPos[r]; }
    const uint8_t* FieldMap() const { return m_fieldMap.get(); }

private:
    std::unique_ptr<uint8_t[]> m_fieldMap;
    uint32_t m_sectorPos[256] = {};
    bool m_index = false;
    uint8_t m_fieldState = 0;
};
