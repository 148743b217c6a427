#pragma once
// A card folder in a scratch directory, the controller on it, and the
// processor's side of its registers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/BKText.h"
#include "devices/azbk/AZBKController.h"

namespace azbktest {

namespace fs = std::filesystem;

class CTestLink : public CAZBKControllerLink {
public:
    void WriteCardRegister(uint16_t addr, uint16_t value) override { regWrites.emplace_back(addr, value); }
    void RequestInterrupt(uint16_t vector) override { irqs.push_back(vector); }
    void RequestRestart() override { ++restarts; }
    void ReportError(const std::wstring& text) override { errors.push_back(text); }
    std::wstring NetworkAdapter() const override { return adapter; }
    void SetNetworkAdapter(const std::wstring& name) override { adapter = name; }

    std::vector<std::pair<uint16_t, uint16_t>> regWrites;
    std::vector<uint16_t> irqs;
    int restarts = 0;
    std::vector<std::wstring> errors;
    std::wstring adapter;
};

// A network source with nothing: the tests decide what the host has.
class CNoNetwork : public CAZBKNetworkSource {
public:
    std::vector<std::pair<std::wstring, std::wstring>> EnumNetworkAdapters() const override { return {}; }
    bool QueryHostAdapter(AzbkNetBlock& b, const std::wstring&) const override {
        b.fill(0);
        return false;
    }
    bool QueryHostAdapterMAC(AzbkNetBlock&, const std::wstring&) const override { return false; }
};

// The temporary stream closes at the end of the statement, so the bytes are in the file on return;
// a failed open or write goes unreported.
inline void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}
// A file that can't be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline std::string ReadText(const fs::path& p) {
    const auto b = ReadFile(p);
    return std::string(b.begin(), b.end());
}
// Repeatable bytes: the same seed gives the same sequence, so a test can regenerate its expected
// data instead of keeping it.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return v;
}

class ControllerRig : public ::testing::Test {
protected:
    static constexpr size_t kMemSize = 1u << 20;

    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "azbk-ctl-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        root = t;
        folder = root / "AZBK";
        fs::create_directories(folder);
        // A non-zero fill lets tests tell memory the loader left alone from memory it cleared.
        mem.assign(kMemSize, 0xEE);
    }
    void TearDown() override {
        ctl.reset();
        std::error_code ec;
        fs::permissions(root, fs::perms::all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    CAZBKController& Make() {
        ctl = std::make_unique<CAZBKController>(folder, link);
        ctl->SetNetworkSource(&noNet);
        return *ctl;
    }
    bool Load() {
        // Keeps an existing controller, so a second Load repeats the start-up on the same object;
        // call Make first for a fresh one.
        if (!ctl) Make();
        return ctl->LoadConfig(mem.data(), mem.size());
    }
    // Command 0, so the controller is ready.
    void Ready() {
        ctl->WriteStatus(0);
        ASSERT_TRUE(ctl->IsReady());
    }
    // Writes the data register (when given) and runs a command; the status.
    uint16_t Cmd(int code, int data = -1, uint16_t extraBits = 0) {
        // Zero is real data; only a negative value leaves the data register unwritten.
        if (data >= 0) ctl->WriteData(uint16_t(data));
        ctl->WriteStatus(uint16_t(code | extraBits));
        return ctl->ReadStatus();
    }
    // Runs the command, with all its effects, rather than querying the last result.
    bool Failed(int code, int data = -1) { return (Cmd(code, data) & CAZBKController::kStatusError) != 0; }
    std::vector<uint16_t> Read(size_t n) {
        std::vector<uint16_t> w(n);
        for (auto& x : w) x = ctl->ReadData();
        return w;
    }
    void Write(const std::vector<uint16_t>& words) {
        for (uint16_t w : words) ctl->WriteData(w);
    }
    // The general buffer through command 19, as BK text (a host-file name).
    void PutName(const std::wstring& name) {
        // At most 511 characters are copied, so a zero byte always ends the name.
        std::vector<uint8_t> bytes(512, 0);
        for (size_t i = 0; i < name.size() && i < 511; ++i) bytes[i] = UnicodeToBKChar(name[i]);
        Cmd(19);
        std::vector<uint16_t> w(256);
        for (size_t i = 0; i < 256; ++i) w[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        Write(w);
    }
    // `from` counts bytes but `n` counts words: from 2560 with 256 words covers bytes 2560 to
    // 3071, which must exist.
    static std::vector<uint16_t> Words(const std::vector<uint8_t>& b, size_t from, size_t n) {
        std::vector<uint16_t> w(n);
        for (size_t i = 0; i < n; ++i) w[i] = uint16_t(b[from + 2 * i] | b[from + 2 * i + 1] << 8);
        return w;
    }
    // Low word first: 4464 followed by 1 gives 65536 + 4464 = 70000.
    static uint32_t Long(const std::vector<uint16_t>& w, size_t i) { return w[i] | uint32_t(w[i + 1]) << 16; }

    fs::path root, folder;
    std::vector<uint8_t> mem;
    CTestLink link;
    CNoNetwork noNet;
    // Declared last, so it is destroyed before the link and network source it was given.
    std::unique_ptr<CAZBKController> ctl;
};

}  // namespace azbktest
