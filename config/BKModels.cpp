#include "config/BKModels.h"

// Boards: 0x101 BK-0010, 0x102 BK-0010-01, 0x103 BK-0011, 0x104 BK-0011M.
// Add-ons: 0x201-0x204 MSTD blocks (0x202 with 32 KB of extra RAM), 0x401
// floppy controller 326, 0x402 the 253 controller, 0x403 the 326 with 16 KB
// of RAM, 0x404 A16M, 0x405 SMK512, 0x406 Samara, 0x407 OPTOK, 0x1001 AZBK.
// The three "_FDD" rows take three different standard controllers.
constinit const BKModelEntry g_BKModels[kBKModelCount] = {
    {L"BK-0010", 40373, 0x101, 0},
    {L"BK-0010-01", 40250, 0x102, 0},
    {L"BK-0010-01_MSTD", 40251, 0x102, 0x201},
    {L"BK-0010-01_EXT32RAM", 40252, 0x102, 0x202},
    {L"BK-0010-01_FDD", 40253, 0x102, 0x403},
    {L"BK-0010-01_A16M", 40254, 0x102, 0x404},
    {L"BK-0010-01_SMK512", 40255, 0x102, 0x405},
    {L"BK-0010-01_SAMARA", 40256, 0x102, 0x406},
    {L"BK-0010-01_OPTOK", 41012, 0x102, 0x407},
    {L"BK-0010-01_AZBK", 41014, 0x102, 0x1001},
    {L"BK-0011", 40257, 0x103, 0x203},
    {L"BK-0011_FDD", 40258, 0x103, 0x402},
    {L"BK-0011_A16M", 40259, 0x103, 0x404},
    {L"BK-0011_SMK512", 40260, 0x103, 0x405},
    {L"BK-0011_SAMARA", 40261, 0x103, 0x406},
    {L"BK-0011M", 40262, 0x104, 0x204},
    {L"BK-0011M_FDD", 40263, 0x104, 0x401},
    {L"BK-0011M_A16M", 40264, 0x104, 0x404},
    {L"BK-0011M_SMK512", 40265, 0x104, 0x405},
    {L"BK-0011M_SAMARA", 40266, 0x104, 0x406},
    {L"BK-0011M_AZBK", 41011, 0x104, 0x1001},
};
