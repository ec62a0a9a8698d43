// What the interface drivers share: the device path of a device string and
// the serial settings of a controller.
#pragma once
#include "model/DMXObject.h"
#include "platform/os/VXSerialPort.h"
#include "platform/vexacore/VXString.h"

namespace dmxdriver {

// The path opened for a device string: absolute paths (such as
// /dev/serial/by-id/...) as they are, a bare name below /dev.
vexa::VXString devicePath(const vexa::VXString& device);

// The serial settings of a controller: "BaudRate" (256000), "Parity",
// "DataBits" (8), "StopBits", "bParity" (1), "bDSR", "bDTR", "bCTS", and
// "bXIN"/"bXOUT" with the driver's default.
vexa::VXSerialSettings serialSettings(const DMXObject& settings, bool xonDefault);

} // namespace dmxdriver
