#include "interfaces/drivers/DMXDriverSupport.h"

namespace dmxdriver {

vexa::VXString devicePath(const vexa::VXString& device) {
    if (device.isEmpty() || device.startsWith("/"))
        return device;
    return "/dev/" + device;
}

vexa::VXSerialSettings serialSettings(const DMXObject& o, bool xonDefault) {
    vexa::VXSerialSettings s;
    s.baudRate = o.getUInt32Value("BaudRate", 256000);
    s.parity = o.getInt32Value("Parity", 0);
    s.dataBits = o.getInt32Value("DataBits", 8);
    s.stopBits = o.getInt32Value("StopBits", 0);
    s.parityCheck = o.getInt32Value("bParity", 1) != 0;
    s.dsrOutFlow = o.getInt32Value("bDSR", 0) != 0;
    s.dtrControl = o.getInt32Value("bDTR", 0);
    s.ctsOutFlow = o.getInt32Value("bCTS", 0) != 0;
    s.xonIn = o.getInt32Value("bXIN", xonDefault ? 1 : 0) != 0;
    s.xonOut = o.getInt32Value("bXOUT", xonDefault ? 1 : 0) != 0;
    return s;
}

} // namespace dmxdriver
