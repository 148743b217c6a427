/*
 * Picks the file-system class for a probed disk. CreateFileSystem switches on the recognised
 * system in the probe result and hands that same result to the constructor of the matching class.
 * The caller gets sole ownership through the base-class pointer, and nothing is opened or read in
 * the switch itself.
 */
#include "explorer/FileSystemFactory.h"

#include "explorer/BKFloppyImage_ANDos.h"
#include "explorer/BKFloppyImage_AODOS.h"
#include "explorer/BKFloppyImage_CSIDOS3.h"
#include "explorer/BKFloppyImage_DaleOS.h"
#include "explorer/BKFloppyImage_HCDOS.h"
#include "explorer/BKFloppyImage_Holografy.h"
#include "explorer/BKFloppyImage_MKDOS.h"
#include "explorer/BKFloppyImage_MSDOS.h"
#include "explorer/BKFloppyImage_MicroDOS.h"
#include "explorer/BKFloppyImage_NORD.h"
#include "explorer/BKFloppyImage_Optok.h"
#include "explorer/BKFloppyImage_RT11.h"

std::unique_ptr<CBKFloppyImage_Prototype> CreateFileSystem(const DiskProbeResult& info) {
    switch (info.osType) {
        // Both values share one class, and the whole probe result is passed on, so the constructor
        // still receives which of the two was recognised.
        case DISK_OS_TYPE::ANDOS:
        case DISK_OS_TYPE::DXDOS: return std::make_unique<CBKFloppyImage_ANDos>(info);
        case DISK_OS_TYPE::MKDOS: return std::make_unique<CBKFloppyImage_MKDos>(info);
        case DISK_OS_TYPE::AODOS: return std::make_unique<CBKFloppyImage_AODos>(info);
        case DISK_OS_TYPE::NORD: return std::make_unique<CBKFloppyImage_Nord>(info);
        case DISK_OS_TYPE::MICRODOS: return std::make_unique<CBKFloppyImage_MicroDos>(info);
        case DISK_OS_TYPE::CSIDOS3: return std::make_unique<CBKFloppyImage_Csidos3>(info);
        case DISK_OS_TYPE::RT11: return std::make_unique<CBKFloppyImage_RT11>(info);
        case DISK_OS_TYPE::HCDOS: return std::make_unique<CBKFloppyImage_HCDos>(info);
        case DISK_OS_TYPE::OPTOK: return std::make_unique<CBKFloppyImage_Optok>(info);
        case DISK_OS_TYPE::HOLOGRAFY: return std::make_unique<CBKFloppyImage_Holography>(info);
        case DISK_OS_TYPE::DALE: return std::make_unique<СBKFloppyImage_DaleOS>(info);
        case DISK_OS_TYPE::MSDOS: return std::make_unique<CBKFloppyImage_MSDOS>(info);
        // Anything without a case gives a null pointer, so a caller has to test the result before
        // using it.
        default: return nullptr;
    }
}
