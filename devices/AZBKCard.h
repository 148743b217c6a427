#pragma once
// What the AZBK card and its service controller (with the PCM player) see
// of each other. The card owns the controller; the controller reaches the
// card only through CAZBKCard, so it can be built and tested against a
// plain array of card memory.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// 32 MB of card memory: 8192 pages of 4 KB.
constexpr uint32_t kAzbkMemorySize = 0x2000000;
constexpr uint32_t kAzbkPageSize = 4096;
constexpr uint32_t kAzbkPages = kAzbkMemorySize / kAzbkPageSize;

// The PCM player's registers. The PCM thread reads them while the machine
// runs, so each is one atomic word.
struct AzbkPcmRegisters {
    std::atomic<uint16_t> control{0};      // 0177160
    std::atomic<uint16_t> startPage{0};    // 0177162
    std::atomic<uint32_t> length{0};       // 0177164 (bits 16-23), 0177166 (bits 0-15)
    std::atomic<uint16_t> currentPage{0};  // 0177170
};

// The card as its controller sees it.
class CAZBKCard {
public:
    virtual ~CAZBKCard() = default;
    // The whole card memory, kAzbkMemorySize bytes.
    virtual uint8_t* CardMemory() = 0;
    // A register write of the processor's kind (the start-up picture sets
    // the plane base 0177232 and the video mode 0177230 this way).
    virtual void WriteCardRegister(uint16_t addr, uint16_t value) = 0;
    // The processor's interrupt request (vector 0174 after a transfer).
    virtual void RequestInterrupt(uint16_t vector) = 0;
    virtual AzbkPcmRegisters& PcmRegisters() = 0;
    // A message for the user (the card hands it to the platform).
    virtual void ReportError(const std::wstring& text) = 0;
};

// The service controller and PCM player as the card drives them.
class CAZBKControllerLink {
public:
    virtual ~CAZBKControllerLink() = default;
    // Power-on reset: the card folder's settings, ROM images and picture
    // into card memory. False when the card folder or its settings file is
    // missing.
    virtual bool LoadConfig() = 0;
    // Bus reset: the four controller registers cleared.
    virtual void ResetRegisters() = 0;
    virtual uint16_t ReadStatus() const = 0;       // 0177220
    virtual void WriteStatus(uint16_t value) = 0;  // bits 0-6 := value, then the command runs
    // 0177222, asked only while status bit 7 (ready) is set; `debug` reads
    // the register without moving a transfer on.
    virtual uint16_t ReadData(bool debug) = 0;
    virtual void WriteData(uint16_t value) = 0;
    // After every processor write of 0177160 (already stored in the PCM
    // registers): starts or stops the player.
    virtual void PlaybackControl() = 0;
    // Stops a running player and waits for it (bounded).
    virtual void StopPlayback() = 0;
};

// The controller's constructor, registered at program start. Without one
// the card has no controller: its configuration never loads, 0177220 reads
// 0 and the data registers do not answer.
using AzbkControllerFactory = std::unique_ptr<CAZBKControllerLink> (*)(CAZBKCard& card);
void SetAzbkControllerFactory(AzbkControllerFactory make);
AzbkControllerFactory GetAzbkControllerFactory();
