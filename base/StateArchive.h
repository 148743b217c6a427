#pragma once
// One list of fields per block of machine state, walked in both directions.
//
// A device (the boards, the CPU, the loop, and every device to come) names
// the fields of a block once, in their stored order, in one function:
//
//     void CMyDevice::StateFields(CStateArchive& ar) {
//         ar.Value(m_control, m_status);        // 16-bit each, as the members are
//         ar.As<uint32_t>(m_enabled);           // a bool stored as 0 or 1 in 32 bits
//         ar.Value(m_bank);
//         ar.Check(m_bank < 4);                 // a state file is outside input
//         if (ar.IsLoading() && ar.Ok()) MakeMemoryMap();  // derived values after loading
//     }
//
// The archive's direction is chosen when it is made. Saving, it appends each
// field to a byte buffer; loading, it takes each field from a buffer and
// stores it into the member. So the same function writes a block and reads
// it back, and the offsets cannot drift apart.
//
// Stored form: integers little-endian in the width of the type named (the
// member's own, or the one given to As), doubles as their 64-bit IEEE
// pattern, bools as one byte 0 or 1 unless As widens them. Nothing is
// padded or tagged: the bytes are exactly the block's layout.
//
// Loading is checked. A read past the end of the buffer, or a Check that
// fails, puts the archive in its failed state: from then on no field is
// stored any more, and Ok() is false, so the caller fails the whole load
// (the machine's roll-back puts back what was there). Values a field list
// cannot keep as they came (a count beyond the hardware's range) are
// Checked; fields a later one depends on are checked before that one is
// used. Finish() also wants every byte used. Saving never fails.
//
// The archive does no allocation while loading and one growing buffer
// while saving; it is not for the emulation's hot path but for snapshots,
// state files and the roll-back copy of a load.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

class CStateArchive {
public:
    // Saving: the fields are appended to `out`.
    explicit CStateArchive(std::vector<uint8_t>& out) : m_out(&out) {}
    // Loading: the fields are taken from `in`, which must outlive the walk.
    explicit CStateArchive(std::span<const uint8_t> in) : m_in(in) {}
    CStateArchive(const CStateArchive&) = delete;
    CStateArchive& operator=(const CStateArchive&) = delete;

    bool IsLoading() const { return m_out == nullptr; }
    bool IsSaving() const { return m_out != nullptr; }
    // No read ran past the end and no check failed.
    bool Ok() const { return m_ok; }
    // Loading: Ok() and every byte of the buffer used. Saving: true.
    bool Finish() const { return m_ok && (IsSaving() || m_pos == m_in.size()); }
    // Bytes written or read so far.
    size_t Position() const { return IsSaving() ? m_out->size() : m_pos; }

    // A field stored in the width of its own type: an integer, an enum (as
    // its underlying type), a bool (one byte) or a double (8 bytes).
    template <class T>
    void Value(T& v) {
        As<T>(v);
    }
    // Several fields, each in the width of its own type, in this order.
    template <class T, class U, class... More>
    void Value(T& first, U& second, More&... more) {
        Value(first);
        Value(second, more...);
    }
    // A field stored as `Stored`: saving converts the member to it, loading
    // converts back (a bool is set by "not 0"; a narrower member keeps the
    // low bits, as the hardware register would).
    template <class Stored, class T>
    void As(T& v) {
        static_assert(IsField<Stored>() && IsField<T>(), "a field is an integer, enum, bool or double");
        if (IsSaving()) {
            Put(Convert<Stored>(v));
            return;
        }
        Stored s{};
        if (Get(s)) v = Convert<T>(s);
    }
    // Members that other threads write (keyboard, ports): one load or store.
    template <class T>
    void Value(std::atomic<T>& v) {
        As<T>(v);
    }
    template <class Stored, class T>
    void As(std::atomic<T>& v) {
        T value = v.load(std::memory_order_relaxed);
        As<Stored>(value);
        if (IsLoading() && m_ok) v.store(value, std::memory_order_relaxed);
    }
    // A fixed number of fields of one type, in order.
    template <class T, size_t N>
    void Values(T (&a)[N]) {
        for (T& v : a) Value(v);
    }
    template <class T>
    void Values(std::span<T> a) {
        for (T& v : a) Value(v);
    }
    // A run of raw bytes (memory images).
    void Bytes(std::span<uint8_t> bytes) {
        if (IsSaving()) {
            m_out->insert(m_out->end(), bytes.begin(), bytes.end());
            return;
        }
        if (!m_ok || m_in.size() - m_pos < bytes.size()) {
            m_ok = false;
            return;
        }
        if (!bytes.empty()) std::memcpy(bytes.data(), m_in.data() + m_pos, bytes.size());
        m_pos += bytes.size();
    }
    // A vector with its 32-bit length first. Loading keeps the vector's
    // size: a stored length that differs fails the archive.
    template <class T>
    void Vector(std::vector<T>& v) {
        uint32_t n = uint32_t(v.size());
        Value(n);
        Check(n == v.size());
        Values(std::span<T>(v));
    }

    // Loading: a false condition fails the archive. Saving: ignored (the
    // machine's own values are what they are).
    void Check(bool condition) {
        if (IsLoading() && !condition) m_ok = false;
    }
    // Loading: marks the archive failed.
    void Fail() {
        if (IsLoading()) m_ok = false;
    }

private:
    template <class T>
    static constexpr bool IsField() {
        return std::is_integral_v<T> || std::is_enum_v<T> || std::is_same_v<T, double>;
    }
    // An enum's underlying type; an integer itself.
    template <class T, bool = std::is_enum_v<T>>
    struct Integer {
        using type = T;
    };
    template <class T>
    struct Integer<T, true> {
        using type = std::underlying_type_t<T>;
    };
    template <class To, class From>
    static To Convert(From v) {
        if constexpr (std::is_same_v<To, bool>) {
            return v != From{};
        } else if constexpr (std::is_same_v<From, bool>) {
            return To(v ? 1 : 0);
        } else {
            return static_cast<To>(v);
        }
    }
    template <class T>
    void Put(T v) {
        uint8_t b[sizeof(T)];
        if constexpr (std::is_same_v<T, double>) {
            const uint64_t u = std::bit_cast<uint64_t>(v);
            for (size_t i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
        } else if constexpr (std::is_same_v<T, bool>) {
            b[0] = v ? 1 : 0;
        } else {
            using U = std::make_unsigned_t<typename Integer<T>::type>;
            const U u = U(v);
            for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(uint64_t(u) >> (8 * i));
        }
        m_out->insert(m_out->end(), b, b + sizeof(T));
    }
    template <class T>
    bool Get(T& v) {
        if (!m_ok || m_in.size() - m_pos < sizeof(T)) {
            m_ok = false;
            return false;
        }
        const uint8_t* p = m_in.data() + m_pos;
        m_pos += sizeof(T);
        uint64_t u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u |= uint64_t(p[i]) << (8 * i);
        if constexpr (std::is_same_v<T, double>) {
            v = std::bit_cast<double>(u);
        } else if constexpr (std::is_same_v<T, bool>) {
            v = u != 0;
        } else {
            v = T(u);
        }
        return true;
    }

    std::vector<uint8_t>* m_out = nullptr;
    std::span<const uint8_t> m_in;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Runs a field list into a new buffer: the bytes of a block as it is now.
template <class Fields>
std::vector<uint8_t> SaveFields(Fields&& fields) {
    std::vector<uint8_t> bytes;
    CStateArchive ar(bytes);
    fields(ar);
    return bytes;
}

// Runs a field list over stored bytes; true when every field was read, every
// check held and every byte was used.
template <class Fields>
bool LoadFields(std::span<const uint8_t> bytes, Fields&& fields) {
    CStateArchive ar(bytes);
    fields(ar);
    return ar.Finish();
}
