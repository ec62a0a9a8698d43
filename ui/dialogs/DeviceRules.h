// The rules of the device, template and insert dialogs without their
// controls, and the picture name rule of the file choosers.
#pragma once
#include "platform/vexacore/VXString.h"

namespace devicerules {

struct DeviceEnable {
    bool setChannelsDefault = false;   // "Set Channels" is the default button, not OK
    bool findFree = false;
    bool setChannels = false;
    bool count = false;
    bool ok = false;
};
DeviceEnable deviceEnable(int count, int workingChannels, int universeIndex, int universeCount, int base,
                          bool stdConsole);

struct TemplateEnable {
    bool setChannelsDefault = false;
    bool setChannels = false;
    bool ok = false;
};
TemplateEnable templateEnable(int count, int workingChannels, bool nameEmpty);

bool insertEnable(int templateIndex, int universeIndex, int number);

// Whether OK must take the device out of its universe and patch it again: a
// new universe or base, or any change of the channel count (a device that
// shrinks in place would otherwise leave its dropped channels marked used).
bool deviceMoves(const void* selectedUniverse, const void* currentUniverse, int base, int oldBase, int count,
                 int oldCount);

// The name a chosen picture file is stored under: relative to the folder
// when the file lies inside it (whole path components compared, "." and ".."
// resolved), else the full path. Both are taken as absolute paths.
vexa::VXString pictureName(const vexa::VXString& folder, const vexa::VXString& chosen);

// The full file of a picture name: a relative name is taken inside the
// folder and must stay there (else empty); an absolute one as it is.
vexa::VXString pictureFile(const vexa::VXString& folder, const vexa::VXString& name);

} // namespace devicerules
