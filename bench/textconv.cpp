// Tilvo's conversion speed on a 10 MB Russian text, beside glibc's iconv on
// the same file. Prints one line per conversion and the main figure last.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/textconv/Tilvo.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs Tilvo in-process with its own output silenced; gives the seconds.
double RunTilvo(const fs::path& dir, std::vector<std::string> args) {
    // args is this function's own copy, so putting the program name in front as argv[0] leaves the
    // caller's list alone.
    args.insert(args.begin(), "Tilvo");
    std::vector<char*> argv;
    // argv only borrows the strings' buffers, so args must not grow or change from here until Run
    // returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path old = fs::current_path();
    // The callers pass bare file names, which resolve against the working directory. It is
    // process-wide, hence the restore below.
    fs::current_path(dir);
    // Text still buffered for the real stdout has to go out before descriptor 1 is redirected, or
    // it would end up in /dev/null.
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    (void)null;
    // The clock covers constructing the converter and the whole run, file reading and writing
    // included, but not the redirection.
    const auto t0 = std::chrono::steady_clock::now();
    CTilvo tilvo;
    const int rc = tilvo.Run(static_cast<int>(args.size()), argv.data());
    const double s = Seconds(t0);
    // Flushed while descriptor 1 is still /dev/null; after dup2 any leftover Tilvo output would
    // appear among the results.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fs::current_path(old);
    if (rc != 0) std::fprintf(stderr, "Tilvo failed on %s\n", args.back().c_str());
    return s;
}

// Times a shell command, so the figure includes starting the shell and the process. A non-zero
// status gives -1, which main tells from a real time by its sign.
double RunIconv(const std::string& cmd) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const double s = Seconds(t0);
    return rc == 0 ? s : -1;
}

}  // namespace

int main() {
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/tilvo-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;

    // About 10 MB of UTF-8 Russian prose with Latin words, digits, tabs and
    // runs of blanks, in lines of editor width.
    const std::string para =
        "Бытовой компьютер БК-0010 был одним из самых доступных в стране.  Его\r\n"
        "покупали для школ, кружков и для дома;\tна нем учились программировать\r\n"
        "целые поколения: BASIC, FOCAL, ассемблер MACRO-11 и редакторы текстов.\r\n"
        "        Программы хранили на кассетах, а позже на гибких дисках (800 КБ).\r\n";
    std::string text = "\xEF\xBB\xBF";
    while (text.size() < 10u * 1000u * 1000u) text += para;
    {
        // The enclosing block closes the stream, so the file is complete on disk before the first
        // timed run.
        std::ofstream f(dir / "ru.u8", std::ios::binary);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const double mb = static_cast<double>(text.size()) / 1e6;

    auto clean = [&](const char* name) { fs::remove(dir / name); };
    const double toUtf16 = RunTilvo(dir, {"ru.u8"});
    clean("ru.txt");
    const double toCp1251 = RunTilvo(dir, {"-o", "w", "ru.u8"});
    // Tilvo's CP1251 result is kept under a new name as input for the reverse run and for iconv's
    // reverse run further down.
    fs::rename(dir / "ru.txt", dir / "ru.w");
    const double fromCp1251 = RunTilvo(dir, {"-i", "w", "-o", "8", "ru.w"});
    clean("ru.txt");
    const double toEdasp = RunTilvo(dir, {"-o", "e", "ru.u8"});
    const double toVortex = RunTilvo(dir, {"-o", "v", "ru.u8"});
    // Reads the ru.vxt left by the run before, so these two must stay in this order.
    const double fromVortex = RunTilvo(dir, {"-i", "v", "-o", "8", "ru.vxt"});

    std::printf("file: %.1f MB of UTF-8 text\n", mb);
    std::printf("Tilvo UTF-8 -> UTF-16LE:  %.3f s\n", toUtf16);
    std::printf("Tilvo UTF-8 -> CP1251:    %.3f s\n", toCp1251);
    std::printf("Tilvo CP1251 -> UTF-8:    %.3f s\n", fromCp1251);
    std::printf("Tilvo UTF-8 -> Edasp:     %.3f s\n", toEdasp);
    std::printf("Tilvo UTF-8 -> Vortex:    %.3f s\n", toVortex);
    std::printf("Tilvo Vortex -> UTF-8:    %.3f s\n", fromVortex);
    const std::string d = dir.string();
    // -c: the byte-order mark has no place in CP1251.
    const double iconvTo = RunIconv("iconv -c -f UTF-8 -t CP1251 '" + d + "/ru.u8' > '" + d + "/iconv.w' 2>/dev/null");
    const double iconvFrom = RunIconv("iconv -c -f CP1251 -t UTF-8 '" + d + "/ru.w' > '" + d + "/iconv.u8' 2>/dev/null");
    const double iconv16 = RunIconv("iconv -f UTF-8 -t UTF-16LE '" + d + "/ru.u8' > '" + d + "/iconv.u16' 2>/dev/null");
    if (iconvTo >= 0 && iconvFrom >= 0 && iconv16 >= 0) {
        std::printf("iconv UTF-8 -> CP1251:    %.3f s\n", iconvTo);
        std::printf("iconv CP1251 -> UTF-8:    %.3f s\n", iconvFrom);
        std::printf("iconv UTF-8 -> UTF-16LE:  %.3f s\n", iconv16);
    } else {
        std::printf("iconv: not available\n");
    }
    // With an error code passed, a failed clean-up doesn't throw and the main figure is still
    // printed.
    std::error_code ec;
    fs::remove_all(dir, ec);
    // The rate counts UTF-8 input bytes, not CP1251 output: 10 MB in 0.050 s gives 200 MB/s.
    std::printf("speed: %.0f MB/s (10 MB UTF-8 -> CP1251 in %.3f s)\n", mb / toCp1251, toCp1251);
    return 0;
}
