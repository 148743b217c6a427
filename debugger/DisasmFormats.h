#pragma once
// The format operations of the instruction table (Disassembler.cpp): each
// writes the operand text of ctx.Opcode into ctx.Operands (and may rewrite
// ctx.Mnemonic), stores the words it consumed after the opcode into
// words[1...] and returns how many it consumed.
#include <cstdint>

#include "debugger/InstructionTable.h"

namespace disasm {
using Format = int (*)(DecodeContext&, uint16_t*);

int FmtNone(DecodeContext&, uint16_t*);
int FmtWord(DecodeContext&, uint16_t*);
int FmtClearCodes(DecodeContext&, uint16_t*);
int FmtSetCodes(DecodeContext&, uint16_t*);
int FmtRts(DecodeContext&, uint16_t*);
int FmtSingle(DecodeContext&, uint16_t*);
int FmtMark(DecodeContext&, uint16_t*);
int FmtTrapCode(DecodeContext&, uint16_t*);
int FmtBranch(DecodeContext&, uint16_t*);
int FmtBcc(DecodeContext&, uint16_t*);
int FmtBcs(DecodeContext&, uint16_t*);
int FmtJsr(DecodeContext&, uint16_t*);
int FmtEis(DecodeContext&, uint16_t*);
int FmtXor(DecodeContext&, uint16_t*);
int FmtFis(DecodeContext&, uint16_t*);
int FmtSob(DecodeContext&, uint16_t*);
int FmtDouble(DecodeContext&, uint16_t*);
int FmtCompare(DecodeContext&, uint16_t*);
int FmtSetF(DecodeContext&, uint16_t*);
int FmtSetD(DecodeContext&, uint16_t*);
int FmtSetI(DecodeContext&, uint16_t*);
int FmtSetL(DecodeContext&, uint16_t*);
int FmtFpuOne(DecodeContext&, uint16_t*);
int FmtFpuSrc(DecodeContext&, uint16_t*);
int FmtFpuLoad(DecodeContext&, uint16_t*);
int FmtFpuSrcAc(DecodeContext&, uint16_t*);
int FmtFpuLdcInt(DecodeContext&, uint16_t*);
int FmtFpuLdcFloat(DecodeContext&, uint16_t*);
int FmtFpuStore(DecodeContext&, uint16_t*);
int FmtFpuAcDst(DecodeContext&, uint16_t*);
int FmtFpuStcInt(DecodeContext&, uint16_t*);
int FmtFpuStcFloat(DecodeContext&, uint16_t*);
}  // namespace disasm
