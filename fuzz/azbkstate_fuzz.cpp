// Feeds arbitrary bytes to the AZBK card as its register block and device
// state block (the first 65 bytes and the next 4258), then draws two frames
// and runs the blitter. Whatever a state file holds, every line must render
// inside card memory and the texture, and the blitter stay inside card
// memory: no crash, no read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/Host.h"
#include "base/StateArchive.h"
#include "core/Platform.h"
#include "devices/azbk/AZBK.h"

namespace {

class CSilentHost : public CConsoleHost {
public:
    int MessageBox(const std::wstring&, const std::wstring&, unsigned) override { return IDOK; }
};

constexpr size_t kRegisterBlock = 65;
constexpr size_t kStateBlock = 4258;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CSilentHost host;
    SetHost(&host);
    // One card for the whole run: its 32 MB are made once.
    static CPlatform* platform = new CPlatform();
    static CAZBK* card = [] {
        auto* c = new CAZBK(platform->DeviceContext());
        c->Configure();
        c->SetTexture(nullptr);  // the card's own picture, as without a screen
        return c;
    }();
    std::vector<uint8_t> regs(kRegisterBlock, 0), state(kStateBlock, 0);
    std::memcpy(regs.data(), data, std::min(size, kRegisterBlock));
    if (size > kRegisterBlock) std::memcpy(state.data(), data + kRegisterBlock, std::min(size - kRegisterBlock, kStateBlock));
    {
        CStateArchive ar{std::span<const uint8_t>(regs)};
        card->RegisterFields(ar);
        if (!ar.Finish()) std::abort();
    }
    {
        CStateArchive ar{std::span<const uint8_t>(state)};
        card->DeviceStateFields(ar);
        if (!ar.Finish()) std::abort();
    }
    // Whatever blitter list the registers name may start.
    card->WriteWord(0177270, 040000 | 1);
    card->WriteWord(0177270, 040000 | 010000 | 0177);
    for (int i = 0; i < 2 * CAZBK::kLinesPerFrame; ++i) card->LineTick();
    card->DrawScreen();
    card->WriteWord(0177270, 0);
    return 0;
}
