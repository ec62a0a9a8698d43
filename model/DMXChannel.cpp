/*
 * Holds a channel's settings, value ranges and run-time value, and moves the settings and ranges
 * to and from XML. Loading goes from the channel array to the channel at each offset, then to its
 * ranges and their colours; values read for limits are clamped to 0..255 and list lengths are
 * capped. Ranges stay in the order they were added or loaded, and both the tiling in checkRanges
 * and the lookup by value depend on that order. The run-time value sits apart in two atomics and
 * is not written to the file.
 */
#include "model/DMXChannel.h"

#include "model/DMXXml.h"
#include "model/Kestcore.h"

using vexa::VXLog;
using vexa::VXString;
using vexa::VXValue;

namespace {

// Indexed by DMXChannel::Type, so the order must follow the enum. The same texts are written to
// files and matched on loading, so changing one stops files that hold the old text from matching
// by name.
const char* const kChannelTypeNames[DMXChannel::TypeCount] = {
    "Unknown", "Fixed", "Dimmer", "Mode", "Pan", "Tilt", "Variable", "Switch", "Color Mode", "Shutter",
    "Gobo", "Red", "Green", "Blue", "White", "Pan Fine", "Tilt Fine", "Pan+Tilt Speed", "Pan Speed",
    "Tilt Speed"};

// Also indexed by DMXChannel::Type. A COLORREF keeps red in its low byte, so the entry for Red is
// 0x0000FF and the one for Blue 0xFF0000.
const COLORREF kDefaultFaderColors[DMXChannel::TypeCount] = {
    0x7F7F7F, 0x323232, 0x000000, 0x00FF00, 0x00FFFF, 0x00C8FF, 0xFF00FF, 0xFFFFFF, 0x00FF00, 0x7F7F00,
    0x7F0000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x7F7F7F, 0x7F7F7F, 0x00FFFF, 0x00FFFF, 0x00C8FF};

// The position is the DMXChannelRange::Type value: Static is 0 and Variable is 1.
const char* const kRangeTypeNames[] = {"Static", "Variable"};

int clampValue(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

} // namespace

// ---- DMXChannelRange

DMXChannelRange::DMXChannelRange() = default;

DMXChannelRange::DMXChannelRange(int start, int end, int type, const VXString& name)
    : m_start(start), m_end(end), m_type(type), m_name(name) {}

DMXChannelRange::DMXChannelRange(const DMXChannelRange& other) { *this = other; }

// Written out by hand, so a new member has to be added here too; the copy constructor goes through
// this operator as well.
DMXChannelRange& DMXChannelRange::operator=(const DMXChannelRange& other) {
    if (this == &other) return *this;
    m_start = other.m_start;
    m_end = other.m_end;
    m_type = other.m_type;
    m_name = other.m_name;
    m_shutter = other.m_shutter;
    m_colors = other.m_colors;
    return *this;
}

DMXChannelRange::~DMXChannelRange() = default;

VXString DMXChannelRange::typeAsString(int type) { return type == Variable ? "Variable" : "Static"; }

// A range touching either end of the scale gives that end, with 0 tested first, so 0..255 gives 0.
// Others give the middle, rounded down: 10..21 gives 10 + 11 / 2 = 15.
int DMXChannelRange::select() const {
    if (m_start == 0) return 0;
    if (m_end == 255) return 255;
    return m_start + (m_end - m_start) / 2;
}

int DMXChannelRange::getColorCount() const { return int(m_colors.size()); }

COLORREF DMXChannelRange::color(int index) const {
    if (index < 0 || index >= getColorCount()) return DMX_NO_COLOR;
    return m_colors.get(index);
}

void DMXChannelRange::color(int index, COLORREF c) {
    // An index of kMaxColors or more is ignored too, which bounds the padding below. Setting index
    // 3 on a range with one colour pads 1 and 2, then appends the new colour as 3.
    if (index < 0 || index >= kMaxColors) return;
    while (getColorCount() < index) m_colors.add(DMX_NO_COLOR);
    if (index == getColorCount())
        m_colors.add(c);
    else
        m_colors.at(index) = c;
}

// Applies no limit of its own; load checks kMaxColors before calling it.
void DMXChannelRange::addColor(COLORREF c) { m_colors.add(c); }

void DMXChannelRange::clearColors() { m_colors.clear(); }

void DMXChannelRange::save(xml::XmlNode* parent) const {
    xml::XmlNode* e = dmxxml::addChild(parent, "range");
    dmxxml::setAttr(e, "start", m_start);
    dmxxml::setAttr(e, "end", m_end);
    dmxxml::setAttr(e, "name", m_name);
    dmxxml::setAttr(e, "shutter", m_shutter);
    dmxxml::setAttr(e, "type", typeAsString());
    for (int i = 0; i < getColorCount(); ++i) {
        xml::XmlNode* c = dmxxml::addChild(e, "color");
        dmxxml::setAttr(c, "value", GetColorName(color(i), true));
    }
}

void DMXChannelRange::load(xml::XmlNode* element) {
    if (!element) return;
    clearColors();
    if (dmxxml::getInt(element, "start", m_start)) m_start = clampValue(m_start);
    if (dmxxml::getInt(element, "end", m_end)) m_end = clampValue(m_end);
    dmxxml::getString(element, "name", m_name);
    dmxxml::getInt(element, "shutter", m_shutter);
    // Set before the lookup so that the type held before the load cannot survive it.
    m_type = Static;
    dmxxml::getEnum(element, "type", kRangeTypeNames, 2, m_type);
    bool truncated = false;
    dmxxml::forEachChild(element, [&](xml::XmlNode* child) {
        if (dmxxml::nodeName(child) != "color") return;
        COLORREF c = 0;
        if (!dmxxml::getColor(child, "value", c, 0)) return;
        // Tested after the colour has parsed, so only a usable colour beyond the limit raises the
        // warning. The return leaves just this child; the walk goes on, and the warning is logged
        // once after it.
        if (getColorCount() >= kMaxColors) { truncated = true; return; }
        addColor(c);
    });
    if (truncated) theAppLog.warning("Range %s: more than %d colours, the rest ignored\n", m_name.c_str(), kMaxColors);
    // The "color" and "color2" attributes count only when no child element gave a colour, so the
    // two forms are not mixed.
    if (getColorCount() == 0) {
        COLORREF c = 0;
        if (dmxxml::getColor(element, "color", c, 0)) addColor(c);
        if (dmxxml::getColor(element, "color2", c, 0)) addColor(c);
    }
}

// ---- DMXChannel

DMXChannel::DMXChannel(int type) : m_type(type) {}

DMXChannel::DMXChannel(const DMXChannel& other) { *this = other; }

// The atomic members cannot be copied by a defaulted operator, so each member is copied by hand
// and a new one must be added here.
DMXChannel& DMXChannel::operator=(const DMXChannel& other) {
    if (this == &other) return *this;
    m_offset = other.m_offset;
    m_type = other.m_type;
    m_fixedValue = other.m_fixedValue;
    m_minValue = other.m_minValue;
    m_maxValue = other.m_maxValue;
    m_name = other.m_name;
    m_ranges = other.m_ranges;
    m_color = other.m_color;
    m_faderColor = other.m_faderColor;
    m_invert = other.m_invert;
    m_value.store(other.m_value.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_hasValue.store(other.m_hasValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

DMXChannel::~DMXChannel() = default;

COLORREF DMXChannel::defaultFaderColor(int type) {
    // Types from files can be any number; those without a colour of their own
    // take the grey of "Unknown".
    if (type < 0 || type >= TypeCount) return 0x7F7F7F;
    return kDefaultFaderColors[type];
}

COLORREF DMXChannel::faderColor() const {
    return m_faderColor != DMX_NO_COLOR ? m_faderColor : defaultFaderColor(m_type);
}

VXValue DMXChannel::value() const {
    if (!m_hasValue.load(std::memory_order_relaxed)) return VXValue();
    return VXValue(int(m_value.load(std::memory_order_relaxed)));
}

void DMXChannel::value(const VXValue& v) {
    // Clearing also zeroes the integer, because intValue() reads it without looking at the flag
    // and must give 0 for an unset channel.
    if (v.isNull()) {
        m_hasValue.store(false, std::memory_order_relaxed);
        m_value.store(0, std::memory_order_relaxed);
        return;
    }
    m_value.store(v.toInt32(), std::memory_order_relaxed);
    m_hasValue.store(true, std::memory_order_relaxed);
}

VXString DMXChannel::typeAsString(int type) {
    if (type < 0 || type >= TypeCount) return "Unknown";
    return kChannelTypeNames[type];
}

// Case is ignored. The text "Unknown" is a match and returns 0, so callers must test for a
// negative result, not for zero.
int DMXChannel::typeFromString(const VXString& text) {
    for (int i = 0; i < TypeCount; ++i)
        if (text.equalsNoCase(kChannelTypeNames[i])) return i;
    return -1;
}

int DMXChannel::rangeCount() const { return int(m_ranges.size()); }

DMXChannelRange* DMXChannel::getRange(int index) {
    // load and resizeChannels append by calling at() with the index just past the end, so this
    // check also keeps a mere lookup from growing the array.
    if (index < 0 || index >= rangeCount()) return nullptr;
    return &m_ranges.at(index);
}

const DMXChannelRange* DMXChannel::getRange(int index) const {
    if (index < 0 || index >= rangeCount()) return nullptr;
    return &m_ranges.get(index);
}

void DMXChannel::addRange(const DMXChannelRange& range) {
    int n = rangeCount();
    for (int i = 0; i < n; ++i) {
        const DMXChannelRange& r = m_ranges.get(i);
        if (r.start() > range.start() || (r.start() == range.start() && r.end() > range.end())) {
            m_ranges.insert(range, i);
            return;
        }
    }
    m_ranges.add(range);
}

void DMXChannel::removeRange(int index) {
    if (index < 0 || index >= rangeCount()) return;
    m_ranges.remove(index, 1);
}

void DMXChannel::clearRanges() { m_ranges.clear(); }

// Works on neighbouring pairs and expects the ranges in start order, as addRange keeps them. Where
// two overlap, the later start normally wins: 0..50 and 30..100 over 0..255 become 0..29 and
// 30..255. A gap goes to the range before it: 0..9 and 20..29 become 0..19 and 20..255.
void DMXChannel::checkRanges(int lo, int hi) {
    // One tiling pass can leave a range that ends before it starts, when a
    // range lies inside its predecessor; such ranges are dropped and the pass
    // runs again. Every repeat removes a range, so this ends.
    for (;;) {
        int count = rangeCount();
        if (count == 0) return;
        m_ranges.at(0).start(lo);
        if (count == 1) {
            m_ranges.at(0).end(hi);
            return;
        }
        for (int i = 0; i + 1 < count; ++i) {
            DMXChannelRange& r = m_ranges.at(i);
            DMXChannelRange& s = m_ranges.at(i + 1);
            // In the middle case, cutting r back would leave it one value or none, so s is pushed
            // behind it instead: 0..50 and 0..100 become 0..50 and 51..100. That push is what can
            // leave s ending before it starts.
            if (r.end() < s.start())
                r.end(s.start() - 1);
            else if (s.start() - 1 <= r.start())
                s.start(r.end() + 1);
            else
                r.end(s.start() - 1);
            // Nothing above hi is left to cover, so the ranges after r are removed. The break is
            // needed because count still holds the old length.
            if (r.end() >= hi) {
                r.end(hi);
                m_ranges.remove(i + 1, rangeCount() - (i + 1));
                break;
            }
        }
        m_ranges.at(rangeCount() - 1).end(hi);
        bool dropped = false;
        // Runs backwards so a removal does not shift entries still to be tested. With 0..100,
        // 0..50 and 60..80 over 0..255, the second becomes 101..59 and is dropped here; the next
        // pass cuts the first to 0..59 beside 60..255.
        for (int i = rangeCount() - 1; i >= 0; --i) {
            if (m_ranges.get(i).end() < m_ranges.get(i).start()) {
                m_ranges.remove(i, 1);
                dropped = true;
            }
        }
        if (!dropped) return;
    }
}

// Shares the const search. Casting const away is valid because this overload runs only on a
// non-const channel.
DMXChannelRange* DMXChannel::findRangeForValue(int value) {
    return const_cast<DMXChannelRange*>(static_cast<const DMXChannel*>(this)->findRangeForValue(value));
}

// Both ends are inclusive, and the first match in list order wins where ranges overlap. A value in
// a gap gives null.
const DMXChannelRange* DMXChannel::findRangeForValue(int value) const {
    for (int i = 0; i < rangeCount(); ++i) {
        const DMXChannelRange& r = m_ranges.get(i);
        if (r.start() <= value && value <= r.end()) return &r;
    }
    return nullptr;
}

void DMXChannel::save(xml::XmlNode* parent) const {
    xml::XmlNode* e = dmxxml::addChild(parent, "channel");
    dmxxml::setAttr(e, "offset", m_offset);
    dmxxml::setAttr(e, "type", typeAsString());
    dmxxml::setAttr(e, "name", m_name);
    dmxxml::setAttr(e, "invert", m_invert);
    // The resolved colour is written, so the attribute is there even when the channel stores no
    // fader colour of its own.
    dmxxml::setAttr(e, "fadercolor", GetColorName(faderColor(), true));
    // Limits are written only when they differ from the member defaults 0 and 255, and the fixed
    // value only for a Fixed channel.
    if (m_minValue != 0) dmxxml::setAttr(e, "minvalue", m_minValue);
    if (m_maxValue != 255) dmxxml::setAttr(e, "maxvalue", m_maxValue);
    if (m_type == Fixed) dmxxml::setAttr(e, "fixedValue", m_fixedValue);
    // The reader takes "color"; without it a channel colour set in the
    // channel dialog would be lost on every save.
    if (m_color != DMX_NO_COLOR) dmxxml::setAttr(e, "color", GetColorName(m_color, true));
    for (int i = 0; i < rangeCount(); ++i) {
        // Whitespace text puts each range on its own indented line; the shorter one after the loop
        // places the closing tag.
        dmxxml::addText(e, "\n\t\t\t\t");
        m_ranges.get(i).save(e);
    }
    if (rangeCount() > 0) dmxxml::addText(e, "\n\t\t\t");
}

void DMXChannel::load(xml::XmlNode* element) {
    if (!element) return;
    // An element without an offset is ignored as a whole, leaving the channel as it was.
    if (!dmxxml::hasAttr(element, "offset")) return;
    VXString typeText;
    if (dmxxml::getString(element, "type", typeText)) {
        // The name is tried first and a number is the fallback, so "Tilt" and "5" both give Tilt.
        // The number is not checked against TypeCount, which is why the table lookups test their
        // index.
        int t = typeFromString(typeText.trimmed());
        if (t >= 0)
            m_type = t;
        else
            dmxxml::getInt(element, "type", m_type);
    }
    dmxxml::getInt(element, "offset", m_offset);
    dmxxml::getString(element, "name", m_name);
    dmxxml::getColor(element, "color", m_color, 0);
    dmxxml::getColor(element, "fadercolor", m_faderColor, 0);
    if (dmxxml::getInt(element, "fixedValue", m_fixedValue)) m_fixedValue = clampValue(m_fixedValue);
    dmxxml::getBool(element, "invert", m_invert);
    // The writer spells these "minvalue"/"maxvalue"; the attribute lookup
    // ignores case, so both spellings load.
    if (dmxxml::getInt(element, "minValue", m_minValue)) m_minValue = clampValue(m_minValue);
    if (dmxxml::getInt(element, "maxValue", m_maxValue)) m_maxValue = clampValue(m_maxValue);
    // Checked after both are clamped, so a lowest value of 200 with a highest of 50 loads as
    // 50..200.
    if (m_minValue > m_maxValue) {
        theAppLog.warning("Channel %s: lowest value %d above highest %d, swapped\n", m_name.c_str(), m_minValue,
                          m_maxValue);
        std::swap(m_minValue, m_maxValue);
    }
    if (theAppLog.isEnabled(VXLog::Info))
        theAppLog.info("Loading channel %s, type=%d, offset=%d\n", m_name.c_str(), m_type, m_offset);
    bool truncated = false;
    dmxxml::forEachChild(element, [&](xml::XmlNode* child) {
        if (dmxxml::nodeName(child) != "range") return;
        if (rangeCount() >= kMaxRanges) { truncated = true; return; }
        // at() one past the end makes the new range, which is then loaded in place. Ranges follow
        // those already held, in file order, without the sorting of addRange.
        m_ranges.at(rangeCount()).load(child);
    });
    if (truncated) theAppLog.warning("Channel %s: more than %d ranges, the rest ignored\n", m_name.c_str(), kMaxRanges);
}

// Shrinking cuts channels off the end, and those that remain are left untouched. Growing from 3 to
// 5 adds channels 3 and 4 with those offsets.
void DMXChannel::resizeChannels(vexa::VXArray<DMXChannel>& channels, int n) {
    int old = int(channels.size());
    if (n < old) channels.remove(n, old - n);
    for (int i = old; i < n; ++i) {
        DMXChannel& c = channels.at(i);
        c = DMXChannel(Unknown);
        c.offset(i);
    }
}

// The untyped half of the loadChannels template: context carries the address of the caller's
// callable, used only during this call. Channels that no element names keep their contents.
void DMXChannel::loadChannelsImpl(xml::XmlNode* element, vexa::VXArray<DMXChannel>& channels, int count,
                                  void (*outOfRange)(void*, int), void* context) {
    dmxxml::forEachChild(element, [&](xml::XmlNode* child) {
        if (child->name != "channel") return;
        int offset = 0;
        // A child without an offset is skipped silently; outOfRange hears only of offsets that
        // were read but do not fit.
        if (!dmxxml::getInt(child, "offset", offset)) return;
        // The array size is tested as well as count, because at() beyond the end would add
        // channels.
        if (offset < 0 || offset >= count || offset >= int(channels.size())) {
            outOfRange(context, offset);
            return;
        }
        DMXChannel& c = channels.at(offset);
        c.load(child);
        // The channel's place is its index, whatever the element said.
        c.offset(offset);
    });
}
