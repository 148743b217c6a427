#pragma once
// Brelvik's side of Movra's Tools handshake (base/ToolsEntry.h): the tool
// entry itself and its command-line form.
#include <cstdint>
#include <string>

// The tool entry: with the request word in *request it writes the reply
// there, the caption and argument string ids (120, 121) into the others and
// returns 0; any other word: -1 and nothing written.
extern "C" int32_t GetToolsParam(uint32_t* request, uint32_t* captionId, uint32_t* argumentId);

// `Brelvik --tools-param WORD`: the line to print (empty on refusal) and
// the exit code.
int ToolsParamCommand(const char* word, std::string& line);
