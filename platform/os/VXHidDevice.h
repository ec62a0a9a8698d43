// VXHidDevice: output reports to a hidraw node. For a device without
// numbered reports hidraw takes the report with a leading 0 byte, the same
// form as the report buffers of the interfaces here.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/os/VXDeviceFile.h"

namespace vexa {

class VXHidDevice : public VXDeviceFile {
public:
    static constexpr size_t kMaxReport = 4096;

    VXHidDevice() = default;
    ~VXHidDevice() override;

    // Writes one report (report number in byte 0) as one write, waiting up to
    // timeoutMs for the device to take it. Virtual so a test can hold it.
    virtual VXStatus writeReport(const uint8_t* report, size_t length, int timeoutMs = 1000);
};

} // namespace vexa
