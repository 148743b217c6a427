/*
 * Hands registration on to the device groups' own functions.
 */
#include "devices/BusDevices.h"

#include "devices/floppy/FDDStd.h"
#include "devices/serial/IRPS.h"

// `cardAudio` is moved from here, so use it before that.
void RegisterBusDevices(AZBKAudioFactory cardAudio) {
    RegisterFloppyControllers();
    RegisterSerialLine();
    RegisterAZBKCard(std::move(cardAudio));
}
