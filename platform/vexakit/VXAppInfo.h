// VXAppInfo: the product's name and version, as the programs show them.
#pragma once
#include "platform/vexacore/VXString.h"

namespace util {

// A plain value without setters: it changes only when another object is assigned to it, as
// VXAppConfig::setProductInfo() does. A default object has an empty name and version 0.0.0.0.
class VXAppInfo {
public:
    VXAppInfo() = default;
    VXAppInfo(const vexa::VXString& name, int major, int minor, int revision, int build)
        : m_name(name), m_major(major), m_minor(minor), m_revision(revision), m_build(build) {}

    const vexa::VXString& name() const { return m_name; }
    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }
    int revision() const { return m_revision; }
    int build() const { return m_build; }
    // "major.minor.revision.build"
    vexa::VXString versionString() const;
    // name + " " + versionString()
    vexa::VXString description() const;

    bool operator==(const VXAppInfo& o) const {
        return m_name == o.m_name && m_major == o.m_major && m_minor == o.m_minor && m_revision == o.m_revision &&
               m_build == o.m_build;
    }

private:
    vexa::VXString m_name;
    int m_major = 0;
    int m_minor = 0;
    int m_revision = 0;
    int m_build = 0;
};

} // namespace util
