// Device picture names to files. The picture tables themselves live on the
// window side (KestlibImages), since the pictures are Qt images.
#include "manager/Kestlib.h"

#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"

using vexa::VXFilename;
using vexa::VXString;

VXString Kestlib::getDeviceImageFilename(const VXString& name) const
{
    if (!name.isEmpty() && vexa::VXFileInfo(name).isFile()) return name;
    const VXString folder = theAppConfig.getDeviceImageDir();
    if (!name.isEmpty()) {
        VXString inFolder = VXFilename::concatPaths(folder, name);
        if (vexa::VXFileInfo(inFolder).isFile()) return inFolder;
    }
    return VXFilename::concatPaths(folder, "Unknown.jpg");
}
