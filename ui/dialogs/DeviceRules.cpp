/*
 * Decides what the device, template and insert dialogs allow, and converts between picture paths
 * and the names stored for them. pictureName shortens a path inside the folder to a relative name,
 * and pictureFile turns such a name back into a full path. The path work is done on the text
 * alone, without looking at the disk.
 */
#include "ui/dialogs/DeviceRules.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace devicerules {

DeviceEnable deviceEnable(int count, int workingChannels, int universeIndex, int universeCount, int base,
                          bool stdConsole)
{
    DeviceEnable e;
    // While the number typed differs from the number of working channels, OK stays blocked until
    // "Set Channels" brings them together.
    const bool differs = count != workingChannels;
    e.setChannelsDefault = differs;
    e.findFree = universeIndex >= 0 && universeIndex < universeCount;
    e.setChannels = !stdConsole && differs;
    e.count = !stdConsole;
    e.ok = !differs && universeIndex >= 0 && base >= 1 && count >= 1;
    return e;
}

TemplateEnable templateEnable(int count, int workingChannels, bool nameEmpty)
{
    TemplateEnable e;
    const bool differs = count != workingChannels;
    e.setChannelsDefault = differs;
    e.setChannels = differs;
    e.ok = !differs && count >= 1 && !nameEmpty;
    return e;
}

bool insertEnable(int templateIndex, int universeIndex, int number)
{
    return templateIndex >= 0 && universeIndex >= 0 && number >= 1;
}

bool deviceMoves(const void* selectedUniverse, const void* currentUniverse, int base, int oldBase, int count,
                 int oldCount)
{
    return selectedUniverse != currentUniverse || base != oldBase || count != oldCount;
}

namespace {

// Resolves "." and ".." in the text only: the file need not exist, and symbolic links are not
// followed.
fs::path normal(const vexa::VXString& p)
{
    return fs::path(static_cast<const std::string&>(p)).lexically_normal();
}

// Whether `inner` lies below `outer`, by whole components.
bool inside(const fs::path& outer, const fs::path& inner)
{
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())   // a trailing separator
            continue;
        // Comparing components keeps "/pics2/a.jpg" out of "/pics", which a test of the leading
        // characters would let in.
        if (i == inner.end() || *o != *i)
            return false;
    }
    // Something must be left over: the folder does not lie inside itself.
    return i != inner.end();
}

} // namespace

vexa::VXString pictureName(const vexa::VXString& folder, const vexa::VXString& chosen)
{
    if (chosen.empty())
        return chosen;
    fs::path f = normal(folder), c = normal(chosen);
    // With the folder "/pics", "/pics/sub/../a.jpg" is stored as "a.jpg". Relative names use
    // forward slashes on every platform.
    if (!folder.empty() && inside(f, c))
        return vexa::VXString(c.lexically_relative(f).generic_string());
    return vexa::VXString(c.string());
}

vexa::VXString pictureFile(const vexa::VXString& folder, const vexa::VXString& name)
{
    if (name.empty())
        return name;
    fs::path n(static_cast<const std::string&>(name));
    if (n.is_absolute())
        return vexa::VXString(n.lexically_normal().string());
    fs::path f = normal(folder);
    fs::path full = (f / n).lexically_normal();
    // In the folder "/pics" the name "../x.jpg" resolves to "/x.jpg" and gives an empty result.
    if (!inside(f, full))
        return vexa::VXString();
    return vexa::VXString(full.string());
}

} // namespace devicerules
