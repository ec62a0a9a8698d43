#include "interfaces/drivers/DMXFrameController.h"

DMXFrameController::DMXFrameController(int classid, int type) : DMXController(classid, type) {
    clearFrame();
}

void DMXFrameController::clearFrame() {
    for (auto& b : m_frame)
        b.store(0, std::memory_order_relaxed);
}

vexa::VXStatus DMXFrameController::setChannelValue(int channel, const vexa::VXValue& value) {
    uint8_t v = 0;
    if (!isOpen() || channel < 1 || channel > kChannels || !channelValue(value, v))
        return vexa::VX_E_NOT_OPEN;
    m_frame[size_t(channel)].store(v, std::memory_order_relaxed);
    return vexa::VX_OK;
}

vexa::VXStatus DMXFrameController::setMaxChannel(int n) {
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    changeMaxChannel(n);
    return vexa::VX_OK;
}

void DMXFrameController::frame(uint8_t out[kSlots]) const {
    for (int i = 0; i < kSlots; ++i)
        out[i] = m_frame[size_t(i)].load(std::memory_order_relaxed);
}
