/*
 * Answers the Tools handshake from the command line: HandleToolsParam passes the word to
 * AnswerToolsParam, which checks it through ParseToolsWord and builds the line that is then
 * printed.
 */
#include "base/ToolsEntry.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ParseToolsWord(const char* word, uint32_t& value) {
    if (!word || !*word || *word == '-' || *word == '+') return false;
    // strtoull leaves errno alone on success, so a stale value would reject a good word.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word, &end, 0);
    // A word without digits, such as "x", leaves end at its start and fails here too.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    value = uint32_t(v);
    return true;
}

int AnswerToolsParam(const char* word, uint32_t reply, uint32_t captionId, const std::string& caption,
                     uint32_t argumentId, const std::string& argument, std::string& line) {
    line.clear();
    uint32_t request = 0;
    if (!ParseToolsWord(word, request) || request != kToolsRequest) return 1;
    char head[16];
    std::snprintf(head, sizeof head, "0x%08" PRIX32, reply);
    line = std::string(head) + "\t" + std::to_string(captionId) + "\t" + caption + "\t" + std::to_string(argumentId) +
           "\t" + argument;
    return 0;
}

bool HandleToolsParam(int argc, char** argv, uint32_t reply, uint32_t captionId, const std::string& caption,
                      uint32_t argumentId, const std::string& argument, int& code) {
    if (argc < 2 || std::strcmp(argv[1], "--tools-param") != 0) return false;
    std::string line;
    // A missing word goes in as null, which fails parsing and gives code 1.
    code = AnswerToolsParam(argc >= 3 ? argv[2] : nullptr, reply, captionId, caption, argumentId, argument, line);
    if (code == 0) {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    // True even when the request was refused; code carries the outcome.
    return true;
}
