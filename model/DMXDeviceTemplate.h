// DMXDeviceTemplate: a reusable description of a fixture, one XML file each
// in the template folders.
#pragma once
#include "model/DMXChannel.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"
#include "vexa/VXArray.h"
#include "vexa/VXIterator.h"
#include "vexa/VXList.h"

namespace xml { class XmlNode; }
class DMXDevice;

class DMXDeviceTemplate {
public:
    static constexpr int kMaxChannels = 512;

    DMXDeviceTemplate();
    DMXDeviceTemplate(const DMXDeviceTemplate& other);
    DMXDeviceTemplate& operator=(const DMXDeviceTemplate& other);
    virtual ~DMXDeviceTemplate();

    const vexa::VXString& uuid() const { return m_uuid; }
    void uuid(const vexa::VXString& v) { m_uuid = v; }
    const vexa::VXString& name() const { return m_name; }
    void name(const vexa::VXString& v) { m_name = v; }
    int type() const { return m_type; }
    void type(int v) { m_type = v; }
    int classid() const { return m_classid; }
    void classid(int v) { m_classid = v; }
    int imageType() const { return m_imageType; }
    void imageType(int v) { m_imageType = v; }
    const vexa::VXString& image() const { return m_image; }
    void image(const vexa::VXString& v) { m_image = v; }
    int channelCount() const { return m_channelCount; }
    // Resizes like DMXDevice::setChannelCount (0 .. kMaxChannels).
    void channelCount(int n);
    // Null outside 0 .. count-1.
    DMXChannel* getChannel(int index);
    const DMXChannel* getChannel(int index) const;
    vexa::VXString typeAsString() const;
    vexa::VXString classAsString() const;

    void load(xml::XmlNode* element);
    void save(xml::XmlNode* element);
    // Writes a document holding one "template" element; the status of the
    // write (0 when written).
    vexa::VXStatus save(const vexa::VXString& path);
    // Saves as `folder`/fileNameFor(name()); the path written goes to `pathOut`.
    vexa::VXStatus saveToFolder(const vexa::VXString& folder, vexa::VXString* pathOut = nullptr);
    void load(const DMXDevice& device);

    // A file name made from a template name that stays inside its folder:
    // "/", "\", control characters and leading dots are replaced, "" becomes
    // "template"; ".xml" is appended.
    static vexa::VXString fileNameFor(const vexa::VXString& name);

    // Registry of the loaded templates; owns them.
    static vexa::VXList<DMXDeviceTemplate*> m_templateList;
    static void add(DMXDeviceTemplate* tmpl);
    // Uuid compared without regard to case.
    static DMXDeviceTemplate* find(const vexa::VXString& uuid);
    static void unloadAll();
    static vexa::VXIterator<DMXDeviceTemplate*> iterator();
    // Loads every "*.xml" file of the folder holding a "template" element;
    // the number loaded.
    static int loadAll(const vexa::VXString& folder);

private:
    vexa::VXString m_uuid;
    vexa::VXString m_name;
    int m_type = 1;
    int m_classid = 1;
    int m_imageType = 0;
    vexa::VXString m_image;
    int m_channelCount = 0;
    vexa::VXArray<DMXChannel> m_channels;
};
