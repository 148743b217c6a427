#pragma once
// The emulator's common helpers in one include: message boxes, number and
// colour texts, file names, BK text, BK binary files and the spin lock.
#include "core/base/BKText.h"
#include "core/base/BinFile.h"
#include "core/base/ColorText.h"
#include "core/base/FileNames.h"
#include "core/base/MessageBoxes.h"
#include "core/base/NumberText.h"
#include "core/base/SpinLock.h"
