// DMXController: the system's view of one DMX interface. The drivers derive
// from it; its named values (DMXObject) hold the controller's settings.
#pragma once
#include <atomic>
#include <cstdint>
#include "model/DMXObject.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa { class VXMsg; }
namespace xml { class XmlNode; }
class DMXUniverse;

class DMXController : public DMXObject {
public:
    enum Type {
        TypeUnknown = 0,
        TypeUSBDMX = 1,
        TypeK8062 = 2,
        TypeDMXServer = 3,
        TypeRelay = 4,
        TypeEnttecUSBPro = 5,
        TypeOpenDMX = 6,
    };
    // Channels at the interface are 1 .. 512; frames have 513 slots, slot 0
    // being the start code.
    static constexpr int kChannels = 512;
    static constexpr int kSlots = kChannels + 1;

    // Message fields of the controller's message form.
    static constexpr unsigned kIdField = 15;
    static constexpr unsigned kTypeField = 17;
    static constexpr unsigned kClassField = 104;

    DMXController(int classid, int type);
    ~DMXController() override;
    // A copy would close the same interface, or join the same thread, twice.
    DMXController(const DMXController&) = delete;
    DMXController& operator=(const DMXController&) = delete;

    virtual vexa::VXStatus open() = 0;
    virtual vexa::VXStatus close() = 0;
    virtual bool isOpen() = 0;
    virtual bool verify() = 0;
    virtual vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& value) = 0;
    virtual vexa::VXStatus setMaxChannel(int maxChannel) = 0;
    // Gives the interface a universe's whole state: the highest channel
    // `count` and slots 0 .. count - 1, sent whatever the driver believes
    // the interface holds already (a driver that skips values it sent before
    // sends them again here). For a new binding, a reopened interface, and
    // the controller check's passes, which refresh an interface that lost
    // its values while its port stayed open. This one: setMaxChannel, then
    // setChannelValue for every slot.
    virtual vexa::VXStatus refreshChannels(const uint8_t* slots, int count);
    // Waits, at most timeoutMs, until every value given so far has reached
    // the interface (a queue forwarded, a frame written whole); a driver
    // that writes in setChannelValue itself has nothing to wait for. 0;
    // VX_E_TIMEOUT; VX_E_NOT_OPEN when nothing can go out. Used before a
    // close that must not leave part of the rig at older values.
    virtual vexa::VXStatus flush(int timeoutMs) { return isOpen() ? vexa::VX_OK : vexa::VX_E_NOT_OPEN; }
    virtual int getMaxChannel() const { return m_maxChannel.load(std::memory_order_acquire); }
    virtual bool canReadChannelValues() { return false; }
    virtual unsigned char getChannelValue(int channel) { return 0; }
    virtual void getChannelValues(int first, int count, unsigned char* out) {}
    virtual bool startReadingChannelValues() { return false; }
    virtual bool stopReadingChannelValues() { return false; }
    // While held nothing goes out to the interface and what the driver was
    // given counts as not sent, so the refresh at the release sends it all,
    // once (a console's start, until its show is complete). The USB DMX and
    // Enttec Pro drivers send nothing; the frame drivers' output threads
    // write no frame.
    void holdOutput(bool held) { m_outputHeld.store(held, std::memory_order_release); }
    bool outputHeld() const { return m_outputHeld.load(std::memory_order_acquire); }
    // Ends the hold with a universe's whole state (as refreshChannels) as
    // the first thing the interface gets after it. This one: the hold ends,
    // then refreshChannels.
    virtual void releaseOutputWith(const uint8_t* slots, int count);
    // The last open failed because another program holds the interface
    // (the device drivers: USB DMX, Enttec Pro, Open DMX, K8062): the windows
    // say so, and the program takes the interface once it comes free.
    bool heldElsewhere() const { return m_heldElsewhere.load(std::memory_order_relaxed); }
    // The output closed the interface on a write that did not go out (a
    // stalled reader), and no write has gone out whole since: the program
    // opens it again until it takes writes, and it counts as not reached
    // until then (the device drivers). A close clears it.
    bool writeFailed() const { return m_writeFailed.load(std::memory_order_acquire); }
    // The output reaches the interface or server now, as the tiles and the
    // consoles' titles show it: open, and after a failed write a write went
    // out since. A DMX server that answers late is open (it takes every
    // value, and its universe stays bound) but not reached.
    virtual bool reached() { return isOpen() && !writeFailed(); }
    // Opens the interface with a universe's whole state (as refreshChannels)
    // as the first thing it gets, never a dark frame before it. This one:
    // open, then refreshChannels.
    virtual vexa::VXStatus openWith(const uint8_t* slots, int count);
    // The last open was refused (EACCES, EPERM: the user may not open the
    // device node, a udev rule is missing): kept and tried again as a held
    // one, since a rule added and the interface plugged in again allow it.
    bool accessRefused() const { return m_accessRefused.load(std::memory_order_relaxed); }
    // Either of the two above: the interface is there, its open may succeed later.
    bool openMayFollow() const { return heldElsewhere() || accessRefused(); }
    // As openWith, for the periodic retry of a failed output, without
    // waiting on the interface: a driver whose opening asks the interface
    // (USB DMX, Enttec Pro) runs it on a thread of its own and returns
    // VX_E_TIMEOUT meanwhile; isOpen turns true once the look went out.
    virtual vexa::VXStatus retakeWith(const uint8_t* look, int count) { return openWith(look, count); }

    int id() const { return m_id; }
    void id(int v) { m_id = v; }
    int type() const { return m_type; }
    void type(int v) { m_type = v; }
    int classid() const { return m_classid; }
    void classid(int v) { m_classid = v; }
    DMXUniverse* universe() const { return m_universe.load(std::memory_order_acquire); }
    void universe(DMXUniverse* u) { m_universe.store(u, std::memory_order_release); }
    vexa::VXString name() const { return getStringValue("name", ""); }
    void name(const vexa::VXString& v) { setValue("name", vexa::VXValue(v)); }

    static vexa::VXString typeAsString(int type);
    vexa::VXString typeAsString() const { return typeAsString(m_type); }
    vexa::VXString classAsString() const;
    // Name, a line break and the type name in brackets.
    vexa::VXString description() const;

    // The controller element ("controller" with "id" and "type", one child per
    // setting), appended to `parent`; returns it.
    xml::XmlNode* save(xml::XmlNode* parent) const;
    // Id and type from the attributes that are present, the class from an
    // optional "class" attribute, and all settings from the children.
    void load(xml::XmlNode* element);
    // Fields 15 id, 17 type, 104 class, then the settings as 13/14 pairs.
    void save(vexa::VXMsg& msg) const;
    // Fields 15 and 17 when present, the settings from the 13/14 pairs; the
    // class is not read.
    void load(const vexa::VXMsg& msg);

    // The one rule of every driver for a channel value: 0 .. 255 is taken as
    // it is; anything else is refused (VX_E_NOT_OPEN, nothing sent), never
    // cut to its low byte. True with `out` set when the value is usable.
    static bool channelValue(const vexa::VXValue& value, uint8_t& out) {
        const int32_t v = value.toInt32();
        if (v < 0 || v > 255)
            return false;
        out = uint8_t(v);
        return true;
    }

protected:
    // The common rule of a new maximum: channels between the old and the new
    // maximum, both ends included, go to 0 through setChannelValue (before
    // the change when shrinking, after it when growing); `stored` runs right
    // after maxChannel changed (a driver tells the interface there).
    template <class Stored>
    void changeMaxChannel(int n, Stored&& stored) {
        int m = getMaxChannel();
        if (n < m)
            for (int c = n; c <= m; ++c)
                setChannelValue(c, vexa::VXValue(0));
        m_maxChannel.store(n, std::memory_order_release);
        stored();
        if (n > m)
            for (int c = m; c <= n; ++c)
                setChannelValue(c, vexa::VXValue(0));
    }
    void changeMaxChannel(int n) {
        changeMaxChannel(n, [] {});
    }

    std::atomic<int> m_maxChannel{0};
    void heldElsewhere(bool held) { m_heldElsewhere.store(held, std::memory_order_relaxed); }
    void writeFailed(bool failed) { m_writeFailed.store(failed, std::memory_order_release); }
    // A write went out whole: a failed output says once that it takes
    // writes again, before it counts as reached.
    void writesTaken();
    // Records a failed open with the device's errno (EBUSY: another program
    // holds it; EACCES, EPERM: refused). True when the failure is worth a log
    // line: not every retry while the interface stays held or refused.
    bool openFailed(int err);

private:
    std::atomic<DMXUniverse*> m_universe{nullptr};
    std::atomic<bool> m_heldElsewhere{false};
    std::atomic<bool> m_writeFailed{false};
    std::atomic<bool> m_outputHeld{false};
    std::atomic<bool> m_accessRefused{false};
    int m_id = 0;
    int m_type;
    int m_classid;
};
