// The on-screen keyboard clicked as a person clicks it, its key messages
// handled as the screen view handles them, on a real BK-0010-01 board: the
// codes that reach 0177662, the latching modifiers, what is drawn pressed.
#include <gtest/gtest.h>

#include <map>

#include "common/RecordingHost.h"
#include "common/RomKeys.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "shell/KeyboardInput.h"
#include "shell/VirtualKeyboard.h"

namespace {

struct Message {
    bool down;
    int type;
    uint32_t param;
    bool operator==(const Message&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << (m.down ? "down " : "up ") << m.type << " 0" << std::oct << (m.param & 0377) << std::dec;
}
Message Down(int type, uint32_t code = 0) { return {true, type, code}; }
Message Up(int type, uint32_t code = 0) { return {false, type, code}; }

// The screen view's side: each message handled before the sender goes on.
struct ViewSink : CVKbdSink {
    explicit ViewSink(CKeyboardInput& in) : input(in) {}
    void SendKeyDown(int type, uint32_t param) override {
        sent.push_back({true, type, param & 0377});
        input.VKbdKeyDown(type, param);
    }
    void SendKeyUp(int type, uint32_t param) override {
        sent.push_back({false, type, param & 0377});
        input.VKbdKeyUp(type, param);
    }
    CKeyboardInput& input;
    std::vector<Message> sent;
};

// The centre of the first key of a type (and code, for character keys).
std::pair<int, int> Centre(std::span<const VKbdKey> keys, int type, int code = -1) {
    for (const VKbdKey& k : keys) {
        if (k.type == type && (code < 0 || k.code == code)) return {(k.left + k.right) / 2, (k.top + k.bottom) / 2};
    }
    ADD_FAILURE() << "no key of type " << type << " code 0" << std::oct << code;
    return {0, 0};
}

struct VirtualKeyboardTest : ::testing::Test {
    void SetUp() override {
        REQUIRE_TESTDATA("roms/monit10.rom");
        g_Config.InitConfig(L"movra.ini");
        testdata::SetBasic10RomKeys();
        g_Config.emulateBKKeyboard = true;
        ASSERT_TRUE(p.CreateMachine(1));
        ASSERT_TRUE(p.ResetMachine());
        board = p.GetBoard();
        ASSERT_TRUE(vk.SetKeyboardView(CVirtualKeyboard::kPushButtonPicture));
    }
    void TearDown() override { p.RemoveAllDevices(); }
    // A click with the picture shown at its own size.
    void Click(std::pair<int, int> at) {
        vk.MouseDown(at.first, at.second, CVirtualKeyboard::kPictureWidth, CVirtualKeyboard::kPictureHeight);
        vk.MouseUp();
    }
    void Click(int type, int code = -1) { Click(Centre(vk.Keys(), type, code)); }
    // The code the machine reads next (the ready bit cleared as a read does).
    int Read() {
        if (!(board->GetKeyStatus() & 0200)) return -1;
        board->ClearKeyReady();
        return board->GetKeyData();
    }
    bool NoKeyHeld() const { return board->GetSysRegInput() & 0100; }

    CRecordingHost host;
    ScopedHost scoped{host};
    CPlatform p;
    CBK001001* board = nullptr;
    CKeyboardInput input{p};
    ViewSink sink{input};
    CVirtualKeyboard vk{input.Translator(), sink};
    const CKeyTranslator& modes = input.Translator();
};

}  // namespace

TEST(VirtualKeyboardTables, KeysLieApartInsideThePictureAndNumberCodesAlike) {
    struct Table {
        std::span<const VKbdKey> keys;
        size_t count;
    } tables[] = {{CVirtualKeyboard::PushButtonKeys(), 74}, {CVirtualKeyboard::MembraneKeys(), 90}};
    std::map<int, int> numberOfCode, codeOfNumber;
    for (const Table& t : tables) {
        ASSERT_EQ(t.keys.size(), t.count + 1);
        EXPECT_EQ(t.keys.back().type, VKT_END);
        const auto keys = t.keys.first(t.count);
        for (size_t i = 0; i < keys.size(); ++i) {
            const VKbdKey& a = keys[i];
            EXPECT_TRUE(a.left >= 0 && a.left < a.right && a.right < 1024 && a.top >= 0 && a.top < a.bottom &&
                        a.bottom < 401)
                << "key " << i;
            for (size_t j = i + 1; j < keys.size(); ++j) {
                const VKbdKey& b = keys[j];
                EXPECT_FALSE(a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom)
                    << "keys " << i << " and " << j << " overlap";
            }
            if (a.type != VKT_CHAR) continue;
            EXPECT_TRUE(a.vector == 060 || a.vector == 0274);
            EXPECT_GE(a.number, 1);
            EXPECT_LE(a.number, 89);
            // One number per code, one code per number, on both keyboards.
            EXPECT_EQ(numberOfCode.emplace(a.code, a.number).first->second, a.number) << "code " << int(a.code);
            EXPECT_EQ(codeOfNumber.emplace(a.number, a.code).first->second, a.code) << "number " << int(a.number);
        }
    }
}

TEST_F(VirtualKeyboardTest, ClickingAKeyTypesItsCodeAndLetsItGo) {
    Click(VKT_CHAR, 061);
    EXPECT_EQ(sink.sent, (std::vector<Message>{Down(VKT_CHAR, 061), Up(VKT_CHAR, 061)}));
    EXPECT_EQ(Read(), 061);
    EXPECT_TRUE(NoKeyHeld());
    EXPECT_EQ(vk.KeyUnderMouse(), -1);
    // Held with the mouse: down until the button comes up, drawn pressed.
    const auto at = Centre(vk.Keys(), VKT_CHAR, 040);
    vk.MouseDown(at.first, at.second, 1024, 401);
    EXPECT_EQ(Read(), 040);
    EXPECT_FALSE(NoKeyHeld());
    EXPECT_EQ(vk.PressedKeys(), std::vector<int>{vk.KeyAt(at.first, at.second)});
    vk.MouseUp();
    EXPECT_TRUE(NoKeyHeld());
    EXPECT_TRUE(vk.PressedKeys().empty());
}

TEST_F(VirtualKeyboardTest, GapsAndInertKeysSendNothing) {
    Click({101, 30});  // between the first two keys of the push-button keyboard
    ASSERT_TRUE(vk.SetKeyboardView(CVirtualKeyboard::kMembranePicture));
    Click({67, 100});  // between the membrane's first two columns
    Click(VKT_INERT);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(Read(), -1);
}

TEST_F(VirtualKeyboardTest, ShiftLatchesForOneKey) {
    Click(VKT_SHIFT);
    EXPECT_TRUE(modes.shift);
    EXPECT_EQ(vk.PressedKeys().size(), 1u);  // the shift key, drawn pressed
    Click(VKT_CHAR, 061);
    EXPECT_EQ(sink.sent, (std::vector<Message>{Down(VKT_SHIFT), Down(VKT_CHAR, 041), Up(VKT_CHAR, 041), Up(VKT_SHIFT)}));
    EXPECT_EQ(Read(), 041);
    EXPECT_FALSE(modes.shift);
    EXPECT_TRUE(vk.PressedKeys().empty());
}

TEST_F(VirtualKeyboardTest, SecondShiftLatchesAndASecondClickLetsItGo) {
    ASSERT_TRUE(vk.SetKeyboardView(CVirtualKeyboard::kMembranePicture));
    Click(VKT_SHIFT2);
    EXPECT_TRUE(modes.shift2);
    const auto at = Centre(vk.Keys(), VKT_SHIFT2);
    EXPECT_EQ(vk.PressedKeys(), std::vector<int>{vk.KeyAt(at.first, at.second)});
    Click(VKT_SHIFT2);
    EXPECT_FALSE(modes.shift2);
    EXPECT_TRUE(vk.PressedKeys().empty());
    EXPECT_EQ(sink.sent, (std::vector<Message>{Down(VKT_SHIFT2), Up(VKT_SHIFT2)}));
}

TEST_F(VirtualKeyboardTest, LetterCaseFollowsTheModes) {
    struct Case {
        bool rus, caps;
        int sent;
    } cases[] = {{true, false, 0112}, {true, true, 0152}, {false, false, 0152}, {false, true, 0112}};
    for (const Case& c : cases) {
        input.SetIndicator(CKeyTranslator::IND_RUS, c.rus);
        input.SetIndicator(CKeyTranslator::IND_CAPS, c.caps);
        Click(VKT_CHAR, 0112);
        EXPECT_EQ(Read(), c.sent & 0177) << c.rus << c.caps;
    }
    // ЗАГЛ and СТР set the capitals; СУ turns a letter into its control code.
    Click(VKT_LOWER);
    EXPECT_FALSE(modes.caps);
    Click(VKT_CAPS);
    EXPECT_TRUE(modes.caps);
    sink.sent.clear();
    Click(VKT_SU);
    Click(VKT_CHAR, 0103);
    EXPECT_EQ(Read(), 003);
    EXPECT_EQ(sink.sent.back(), Up(VKT_SU));
    EXPECT_FALSE(modes.su);
}

TEST_F(VirtualKeyboardTest, Ar2SendsTheSecondVector) {
    board->SetKeyStatus(0100);  // the interrupt masked: the platform holds its vector
    Click(VKT_AR2);
    Click(VKT_CHAR, 0101);
    EXPECT_EQ(p.GetHeldKeyboardVector(), 0274);
    EXPECT_FALSE(modes.ar2);
    p.DropHeldKeyboardVector();
    Read();
    Click(VKT_CHAR, 0101);
    EXPECT_EQ(p.GetHeldKeyboardVector(), 060);
}

TEST_F(VirtualKeyboardTest, StopLetsTheModifiersGoFirst) {
    Click(VKT_SHIFT);
    sink.sent.clear();
    const auto at = Centre(vk.Keys(), VKT_STOP);
    vk.MouseDown(at.first, at.second, 1024, 401);
    EXPECT_TRUE(p.GetCPU().GetFlag(CPU_STOP_KEY_HELD));
    vk.MouseUp();
    EXPECT_FALSE(p.GetCPU().GetFlag(CPU_STOP_KEY_HELD));
    EXPECT_EQ(sink.sent, (std::vector<Message>{Up(VKT_SHIFT), Down(VKT_STOP), Up(VKT_STOP)}));
}

TEST_F(VirtualKeyboardTest, HostAndOnScreenKeysAreHeldApart) {
    // On-screen key 49 and the host's "1" (virtual key 49) are two keys.
    const VKbdKey* key49 = nullptr;
    for (const VKbdKey& k : vk.Keys())
        if (k.type == VKT_CHAR && k.number == 49) key49 = &k;
    ASSERT_NE(key49, nullptr);
    g_Config.emulateBKKeyboard = false;
    input.KeyDown('1', 0x02);
    EXPECT_EQ(Read(), '1');
    Click({(key49->left + key49->right) / 2, (key49->top + key49->bottom) / 2});
    EXPECT_EQ(Read(), vk.ApplyModifiers(key49->code));
    EXPECT_FALSE(NoKeyHeld()) << "the host key is still down";
    input.KeyUp('1', 0x02);
    EXPECT_TRUE(NoKeyHeld());
}

TEST_F(VirtualKeyboardTest, TheTypeSwitchChangesTheTable) {
    const auto pushAt = Centre(vk.Keys(), VKT_CHAR, 061);
    ASSERT_TRUE(vk.SetKeyboardView(CVirtualKeyboard::kMembranePicture));
    EXPECT_EQ(vk.Keys().size(), 90u);
    EXPECT_FALSE(vk.SetKeyboardView(161));  // a pressed picture is no keyboard
    EXPECT_EQ(vk.PictureId(), CVirtualKeyboard::kMembranePicture);
    // Where the push-button keyboard has its 1, the membrane has its 2.
    Click(pushAt);
    EXPECT_EQ(Read(), 062);
}

TEST(VirtualKeyboardLayout, FitsThePaneKeepingTheAspect) {
    struct Case {
        int cw, ch;
        CVirtualKeyboard::Placement want;
    } cases[] = {
        {1024, 401, {0, 0, 1024, 401}},
        {512, 401, {0, 100, 512, 200}},    // narrower: scaled down
        {2000, 800, {488, 199, 1024, 401}},  // larger: centred at full size
        {700, 200, {95, 0, 510, 200}},
    };
    for (const Case& c : cases) {
        const auto r = CVirtualKeyboard::Fit(c.cw, c.ch);
        EXPECT_EQ(std::tie(r.left, r.top, r.width, r.height),
                  std::tie(c.want.left, c.want.top, c.want.width, c.want.height))
            << c.cw << "x" << c.ch;
    }
}
