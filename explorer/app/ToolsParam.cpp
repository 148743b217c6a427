/*
 * Answers a request word with a reply word and two string ids, and offers the same exchange as a
 * text command. The command goes through the entry itself, so both accept the same word.
 */
#include "explorer/app/ToolsParam.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "base/Text.h"
#include "base/ToolsEntry.h"
#include "explorer/ExplorerTexts.h"

extern "C" __attribute__((visibility("default"))) int32_t GetToolsParam(uint32_t* request, uint32_t* captionId,
                                                                       uint32_t* argumentId) {
    if (!request || !captionId || !argumentId || *request != kToolsRequest) return -1;
    *request = kToolsReplyExplorer;
    *captionId = IDS_TOOL_CAPTION;
    *argumentId = IDS_TOOL_ARGUMENTS;
    return 0;
}

int ToolsParamCommand(const char* word, std::string& line) {
    line.clear();
    if (!word || !*word) return 1;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, hex and octal alike: "16", "0x10" and "020" are one value.
    const unsigned long long value = std::strtoull(word, &end, 0);
    // Larger values must be refused before the cast, which would cut 0x100000001 to 1.
    if (errno != 0 || *end != '\0' || *word == '-' || value > 0xFFFFFFFFull) return 1;
    uint32_t request = uint32_t(value), caption = 0, argument = 0;
    if (GetToolsParam(&request, &caption, &argument) != 0) return 1;
    char head[32];
    // The entry has overwritten request, so this prints the reply.
    std::snprintf(head, sizeof head, "0x%08" PRIX32, request);
    line = std::string(head) + "\t" + std::to_string(caption) + "\t" + WideToUtf8(ExplorerString(caption)) + "\t" +
           std::to_string(argument) + "\t" + WideToUtf8(ExplorerString(argument));
    return 0;
}
