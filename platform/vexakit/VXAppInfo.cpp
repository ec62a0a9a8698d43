#include "platform/vexakit/VXAppInfo.h"

namespace util {

vexa::VXString VXAppInfo::versionString() const {
    return vexa::vxFormat("%d.%d.%d.%d", m_major, m_minor, m_revision, m_build);
}

vexa::VXString VXAppInfo::description() const { return m_name + " " + versionString(); }

} // namespace util
