#pragma once
// The emulator's common helpers in one include: message boxes, number and
// colour texts, file names, BK text, BK binary files and the spin lock.
#include "base/BKText.h"
#include "base/BinFile.h"
#include "base/ColorText.h"
#include "base/FileNames.h"
#include "base/MessageBoxes.h"
#include "base/NumberText.h"
#include "base/SpinLock.h"
