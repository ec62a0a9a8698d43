/*
 * Keeps reusable fixture descriptions and moves them between XML files, live devices and a static
 * registry. loadAll reads a folder, builds a template from each usable XML file and hands it to
 * the registry, which find searches and unloadAll empties. The other direction starts at a
 * DMXDevice: load copies its setup without the channel values, then saveToFolder derives a file
 * name from the template's name and writes one document. m_channelCount and m_channels have to
 * agree, so resizing goes through channelCount.
 */
#include "model/DMXDeviceTemplate.h"

#include "model/DMXDevice.h"
#include "model/DMXXml.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXUUID.h"
#include "platform/vexamarkup/XmlFile.h"

using vexa::VXLog;
using vexa::VXStatus;
using vexa::VXString;

namespace {
// A name's position is the number stored in m_classid, in the order of DMXDevice::ClassId: "relay"
// loads as 2. A class added here also needs the count passed to getEnum in load raised.
const char* const kClassNames[] = {"unknown", "dmx", "relay", "projector"};
const char* const kTypeNames[] = {"Unknown", "Generic"};
} // namespace

DMXDeviceTemplate::DMXDeviceTemplate() = default;
DMXDeviceTemplate::DMXDeviceTemplate(const DMXDeviceTemplate& other) { *this = other; }

// The copy constructor runs through here too, so a field left out of this list is lost in both
// kinds of copy. The uuid is copied as well: the copy has the same identity until it is given
// another.
DMXDeviceTemplate& DMXDeviceTemplate::operator=(const DMXDeviceTemplate& other) {
    if (this == &other) return *this;
    m_uuid = other.m_uuid;
    m_name = other.m_name;
    m_type = other.m_type;
    m_classid = other.m_classid;
    m_imageType = other.m_imageType;
    m_image = other.m_image;
    m_channelCount = other.m_channelCount;
    m_channels = other.m_channels;
    return *this;
}

DMXDeviceTemplate::~DMXDeviceTemplate() = default;

// Clamps before resizing: 600 becomes 512 and -3 becomes 0.
void DMXDeviceTemplate::channelCount(int n) {
    if (n < 0) n = 0;
    if (n > kMaxChannels) n = kMaxChannels;
    DMXChannel::resizeChannels(m_channels, n);
    m_channelCount = n;
}

DMXChannel* DMXDeviceTemplate::getChannel(int index) {
    if (index < 0 || index >= m_channelCount) return nullptr;
    // An array shorter than the count is brought up to size before the element is handed out. The
    // const overload cannot do that and returns null instead.
    if (index >= int(m_channels.size())) channelCount(m_channelCount);
    return &m_channels.at(index);
}

const DMXChannel* DMXDeviceTemplate::getChannel(int index) const {
    if (index < 0 || index >= m_channelCount || index >= int(m_channels.size())) return nullptr;
    return &m_channels.get(index);
}

VXString DMXDeviceTemplate::typeAsString() const { return DMXDevice::typeAsString(m_type); }
VXString DMXDeviceTemplate::classAsString() const { return DMXDevice::classAsString(m_classid); }

void DMXDeviceTemplate::save(xml::XmlNode* element) {
    // A template without a uuid gets one at its first save and keeps it, so later saves write the
    // same id.
    if (m_uuid.isEmpty()) m_uuid = vexa::VXUUID::create().toString();
    dmxxml::setAttr(element, "id", m_uuid);
    dmxxml::setAttr(element, "name", m_name);
    dmxxml::setAttr(element, "channels", m_channelCount);
    dmxxml::setAttr(element, "image", m_image);
    dmxxml::setAttr(element, "imageType", m_imageType);
    if (m_classid != 0) dmxxml::setAttr(element, "class", classAsString());
    if (m_type != 0) dmxxml::setAttr(element, "type", typeAsString());
    for (int i = 0; i < m_channelCount; ++i) {
        const DMXChannel* c = getChannel(i);
        if (c) c->save(element);
    }
}

VXStatus DMXDeviceTemplate::save(const VXString& path) {
    xml::XmlFile doc("");
    save(doc.addNode("template"));
    VXStatus st = doc.save(path);
    if (st != vexa::VX_OK) theAppLog.error("Device template %s could not be saved to %s\n", m_name.c_str(), path.c_str());
    return st;
}

VXString DMXDeviceTemplate::fileNameFor(const VXString& name) {
    VXString out;
    // Bytes are compared unsigned: as signed chars, the bytes of a UTF-8 letter would be negative,
    // count as below 0x20 and become "_".
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            out += '_';
        else
            out += char(c);
    }
    // Trimmed first, so that " .x" cannot turn into a hidden file; then no
    // hidden files and nothing that reads as "." or "..".
    out = out.trimmed();
    size_t dots = 0;
    while (dots < out.size() && out[dots] == '.') ++dots;
    // With the steps above, " ..a/b " becomes " ..a_b ", then "..a_b", and here "__a_b".
    for (size_t i = 0; i < dots; ++i) out[i] = '_';
    if (out.isEmpty()) out = "template";
    if (out.size() > 200) {
        // Cut on a character boundary, not inside a UTF-8 sequence.
        size_t n = 200;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
        // If a three-byte character starts at byte 199, byte 200 is a continuation byte, n steps
        // back to 199 and the whole character is dropped.
        out = out.left(n);
    }
    return out + ".xml";
}

VXStatus DMXDeviceTemplate::saveToFolder(const VXString& folder, VXString* pathOut) {
    VXString path = vexa::VXFilename::concatPaths(folder, fileNameFor(m_name));
    // The path is handed out before the write, so the caller has it even when save fails. Names
    // that clean up to the same text, such as "a/b" and "a_b", share one path.
    if (pathOut) *pathOut = path;
    return save(path);
}

void DMXDeviceTemplate::load(xml::XmlNode* element) {
    if (!element) return;
    if (!dmxxml::getString(element, "id", m_uuid)) return;
    int count = m_channelCount;
    // An unusable count falls back to the one the template already had: "600" read into a new
    // template leaves 0 channels.
    if (dmxxml::getInt(element, "channels", count) && (count < 0 || count > kMaxChannels)) {
        theAppLog.warning("Device Template ID %s - channel count %d outside 0 .. %d, ignored\n", m_uuid.c_str(),
                          count, kMaxChannels);
        count = m_channelCount;
    }
    dmxxml::getString(element, "name", m_name);
    dmxxml::getString(element, "image", m_image);
    dmxxml::getInt(element, "imagetype", m_imageType);
    dmxxml::getEnum(element, "class", kClassNames, 4, m_classid);
    dmxxml::getEnum(element, "type", kTypeNames, 2, m_type);
    if (theAppLog.isEnabled(VXLog::Info)) {
        theAppLog.info("Loading Device Template ID %s - %s\n", m_uuid.c_str(), m_name.c_str());
        theAppLog.info("Type=%d, Channels=%d\n", m_type, count);
    }
    channelCount(count);
    DMXChannel::loadChannels(element, m_channels, m_channelCount, [&](int offset) {
        theAppLog.warning("Device Template ID %s - Channel offset %d out of range", m_uuid.c_str(), offset);
    });
}

void DMXDeviceTemplate::load(const DMXDevice& device) {
    m_name = device.name();
    m_type = device.type();
    m_classid = device.classid();
    channelCount(device.getChannelCount(true));
    for (int i = 0; i < m_channelCount; ++i) {
        const DMXChannel* c = device.getChannel(i);
        if (c) {
            m_channels.at(i) = *c;
            // The channel's setup is kept but its current level is cleared, since a template
            // describes a fixture and not its state. m_uuid is not touched by this load.
            m_channels.at(i).value(vexa::VXValue());
        }
    }
    m_image = device.image();
    m_imageType = device.imageType();
}

// ---- registry

void DMXDeviceTemplate::add(DMXDeviceTemplate* tmpl) {
    if (tmpl) m_templateList.add(tmpl, true);
}

DMXDeviceTemplate* DMXDeviceTemplate::find(const VXString& uuid) {
    for (auto it = m_templateList.iterator(false); it.hasNext();) {
        DMXDeviceTemplate* t = it.next();
        if (t->uuid().equalsNoCase(uuid)) return t;
    }
    return nullptr;
}

void DMXDeviceTemplate::unloadAll() {
    while (!m_templateList.isEmpty()) {
        DMXDeviceTemplate* t = nullptr;
        {
            auto it = m_templateList.iterator(false);
            if (!it.hasNext()) break;
            t = it.next();
            // The entry leaves the list and the iterator's scope ends before the delete, so the
            // registry never holds a pointer to a deleted template.
            it.remove();
        }
        delete t;
    }
}

vexa::VXIterator<DMXDeviceTemplate*> DMXDeviceTemplate::iterator() { return m_templateList.iterator(false); }

int DMXDeviceTemplate::loadAll(const VXString& folder) {
    vexa::VXFolder dir("", "");
    if (dir.open(folder) != vexa::VX_OK) return 0;
    int loaded = 0;
    vexa::VXFileInfo info;
    while (dir.read(info) == vexa::VX_OK) {
        if (!info.isFile() || !info.getFullPathname().endsWith(".xml", VXString::CaseInsensitive)) continue;
        xml::XmlFile file("");
        if (file.load(info.getFullPathname()) != vexa::VX_OK) continue;
        xml::XmlNode* e = file.findNode("template");
        if (!e) continue;
        auto* t = new DMXDeviceTemplate();
        t->load(e);
        add(t);
        ++loaded;
    }
    return loaded;
}
