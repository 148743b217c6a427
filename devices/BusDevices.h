#pragma once
// The peripheral devices of the bus as the device factory makes them: the
// floppy controllers (standard, with RAM, A16M, SMK512, Samara, OPTOK), the
// serial line and the AZBK card. The boards and MSTD blocks are the core's
// own.
#include "devices/azbk/AZBK.h"

// Gives the factory the constructor of every peripheral bus device. The
// AZBK card's PCM player plays into what `cardAudio` makes (null: the null
// device). Call once at start, before a machine is made; the window, the
// benchmarks, the tests and the fuzz targets all build their machines on it.
void RegisterBusDevices(AZBKAudioFactory cardAudio = nullptr);
