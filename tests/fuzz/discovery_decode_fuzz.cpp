// Decodes arbitrary bytes as a LAN datagram of the discovery service and as
// an advert record. What is taken must be a valid advert, and an advert must
// come back unchanged through its record.
#include <cstdint>
#include <cstdlib>
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXUUID.h"
#include "platform/vexakit/VXAdvert.h"
#include "services/discovery/DiscoveryService.h"

using discovery::LanDatagram;
using util::VXAdvert;
using vexa::VXMsg;

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

// An advert survives a store and a load.
void roundTrip(const VXAdvert& advert) {
    VXMsg again(0x311);
    advert.store(again);
    VXAdvert back;
    require(back.load(again) && back == advert);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* kSource = "192.0.2.7";
    const LanDatagram d = discovery::decodeLanDatagram(data, size, kSource);
    if (d.kind == LanDatagram::Invalid) {
        require(!d.why.empty());
    } else {
        vexa::VXUUID origin;
        require(size <= discovery::kMaxDatagram && origin.parse(d.origin) && origin.toString() == d.origin);
        require(d.advert.address() == kSource && d.advert.isValid());
        if (d.kind == LanDatagram::Announce) {
            require(VXAdvert::isHostName(d.host));
            roundTrip(d.advert);
        }
    }

    VXMsg msg;
    if (vexa::VXMsgCodec::decode(data, size, msg) != vexa::VX_OK)
        return 0;
    VXAdvert advert;
    const VXAdvert before = advert;
    vexa::VXString why;
    if (advert.load(msg, &why)) {
        require(advert.isValid());
        roundTrip(advert);
    } else {
        require(!why.empty() && advert == before);   // a refused record changes nothing
    }
    return 0;
}

// Quiet the platform log: malformed input is the normal case here.
static const bool quiet = [] {
    static vexa::VXLog log("fuzz");
    log.setLevel(vexa::VXLog::Error);
    vexa::VXLog::setPlatform(&log);
    return true;
}();
