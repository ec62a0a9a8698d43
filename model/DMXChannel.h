// DMXChannel: one channel of a device or template, with its value ranges
// (DMXChannelRange).
#pragma once
#include <atomic>
#include <cstdint>
#include <type_traits>
#include "model/DMXColor.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"
#include "vexa/VXArray.h"

namespace xml { class XmlNode; }

class DMXChannelRange {
public:
    enum Type { Static = 0, Variable = 1 };

    DMXChannelRange();
    DMXChannelRange(int start, int end, int type = Static, const vexa::VXString& name = vexa::VXString());
    DMXChannelRange(const DMXChannelRange& other);
    DMXChannelRange& operator=(const DMXChannelRange& other);
    virtual ~DMXChannelRange();

    int start() const { return m_start; }
    void start(int v) { m_start = v; }
    int end() const { return m_end; }
    void end(int v) { m_end = v; }
    int type() const { return m_type; }
    void type(int v) { m_type = v; }
    const vexa::VXString& name() const { return m_name; }
    void name(const vexa::VXString& v) { m_name = v; }
    int shutter() const { return m_shutter; }
    void shutter(int v) { m_shutter = v; }

    static vexa::VXString typeAsString(int type);
    vexa::VXString typeAsString() const { return typeAsString(m_type); }

    // The value to send when the range is chosen.
    int select() const;

    int getColorCount() const;
    // DMX_NO_COLOR outside the colours.
    COLORREF color(int index) const;
    // Pads with DMX_NO_COLOR up to `index`; a negative index does nothing.
    void color(int index, COLORREF c);
    void addColor(COLORREF c);
    void clearColors();

    void load(xml::XmlNode* element);
    void save(xml::XmlNode* parent) const;

    // Most colours one range takes from a file.
    static constexpr int kMaxColors = 256;

private:
    int m_start = 0;
    int m_end = 255;
    int m_type = Static;
    vexa::VXString m_name;
    int m_shutter = 0;
    vexa::VXArray<COLORREF> m_colors;
};

class DMXChannel {
public:
    enum Type {
        Unknown = 0, Fixed = 1, Dimmer = 2, Mode = 3, Pan = 4, Tilt = 5, VariableType = 6,
        Switch = 7, ColorMode = 8, Shutter = 9, Gobo = 10, Red = 11, Green = 12, Blue = 13,
        White = 14, PanFine = 15, TiltFine = 16, PanTiltSpeed = 17, PanSpeed = 18, TiltSpeed = 19,
        TypeCount = 20
    };

    // Most ranges one channel takes from a file.
    static constexpr int kMaxRanges = 256;

    explicit DMXChannel(int type = Unknown);
    DMXChannel(const DMXChannel& other);
    DMXChannel& operator=(const DMXChannel& other);
    virtual ~DMXChannel();

    int offset() const { return m_offset; }
    void offset(int v) { m_offset = v; }
    int type() const { return m_type; }
    void type(int v) { m_type = v; }
    int fixedValue() const { return m_fixedValue; }
    void fixedValue(int v) { m_fixedValue = v; }
    int minValue() const { return m_minValue; }
    void minValue(int v) { m_minValue = v; }
    int maxValue() const { return m_maxValue; }
    void maxValue(int v) { m_maxValue = v; }
    const vexa::VXString& name() const { return m_name; }
    void name(const vexa::VXString& v) { m_name = v; }
    COLORREF color() const { return m_color; }
    void color(COLORREF c) { m_color = c; }
    bool invert() const { return m_invert; }
    void invert(bool v) { m_invert = v; }
    // Resolved: the stored fader colour, or the type's default when none.
    COLORREF faderColor() const;
    void faderColor(COLORREF c) { m_faderColor = c; }
    static COLORREF defaultFaderColor(int type);

    // The run-time value, as last set through the device (unscaled). Set from
    // player and window threads, so it is held as an atomic integer; an
    // unset value reads as an empty VXValue.
    vexa::VXValue value() const;
    void value(const vexa::VXValue& v);
    // The value as int (0 when unset) without building a VXValue.
    int intValue() const { return m_value.load(std::memory_order_relaxed); }
    bool hasValue() const { return m_hasValue.load(std::memory_order_relaxed); }

    static vexa::VXString typeAsString(int type);
    vexa::VXString typeAsString() const { return typeAsString(m_type); }
    // -1 when the text names no type.
    static int typeFromString(const vexa::VXString& text);
    static bool isColorType(int type) { return type >= Red && type <= White; }

    int rangeCount() const;
    DMXChannelRange* getRange(int index);
    const DMXChannelRange* getRange(int index) const;
    void addRange(const DMXChannelRange& range);
    void removeRange(int index);
    void clearRanges();
    // Makes the ranges cover lo .. hi without gaps or overlaps.
    void checkRanges(int lo, int hi);
    DMXChannelRange* findRangeForValue(int value);
    const DMXChannelRange* findRangeForValue(int value) const;

    void load(xml::XmlNode* element);
    void save(xml::XmlNode* parent) const;

    // The channel array of a device or template: resized to n, new channels
    // default ones with offset = index.
    static void resizeChannels(vexa::VXArray<DMXChannel>& channels, int n);
    // Loads every "channel" child with an offset inside 0 .. count-1 into
    // the channel at that index; `outOfRange` is called for the others.
    template <class OutOfRange>
    static void loadChannels(xml::XmlNode* element, vexa::VXArray<DMXChannel>& channels, int count,
                             OutOfRange&& outOfRange);

private:
    static void loadChannelsImpl(xml::XmlNode* element, vexa::VXArray<DMXChannel>& channels, int count,
                                 void (*outOfRange)(void*, int), void* context);

    int m_offset = 0;
    int m_type = Unknown;
    int m_fixedValue = 0;
    int m_minValue = 0;
    int m_maxValue = 255;
    vexa::VXString m_name;
    vexa::VXArray<DMXChannelRange> m_ranges;
    COLORREF m_color = DMX_NO_COLOR;
    COLORREF m_faderColor = DMX_NO_COLOR;
    bool m_invert = false;
    std::atomic<int32_t> m_value{0};
    std::atomic<bool> m_hasValue{false};
};

template <class OutOfRange>
void DMXChannel::loadChannels(xml::XmlNode* element, vexa::VXArray<DMXChannel>& channels, int count,
                              OutOfRange&& outOfRange) {
    loadChannelsImpl(element, channels, count,
                     [](void* ctx, int offset) { (*static_cast<std::remove_reference_t<OutOfRange>*>(ctx))(offset); },
                     &outOfRange);
}
