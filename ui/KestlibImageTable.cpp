/*
 * Keeps two lists of pictures read from disk and answers lookups in them. loadImages empties both,
 * makes one XImage per slot so that list position equals slot number, then adds the masks along
 * with an index from base name to list position. The table owns the pictures and lends plain
 * pointers, which end with the next loadImages, unloadImages or the destructor.
 */
#include "ui/KestlibImageTable.h"

#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexaframe/XImage.h"
#include "ui/KestlibImageNames.h"

using vexa::VXFilename;
using vexa::VXString;

namespace {

// A mask folder is the user's to fill; beyond this many pictures the rest
// are left out rather than kept in memory.
constexpr int kMaxMasks = 1024;

const char* const kMaskExtensions[] = {".jpg", ".gif", ".png", ".bmp"};

bool isMaskFile(const VXString& path)
{
    for (const char* ext : kMaskExtensions)
        if (path.endsWith(ext, VXString::CaseInsensitive)) return true;
    return false;
}

} // namespace

KestlibImageTable::~KestlibImageTable() { unloadImages(); }

void KestlibImageTable::loadImages()
{
    unloadImages();
    const VXString folder = theAppConfig.getImageDir();
    const int kind = theAppConfig.getClientID();
    int missing = 0;
    for (int slot = 0; slot < SlotCount; ++slot) {
        auto* image = new XImage(VXFilename::concatPaths(folder, slotFileName(slot, kind)), 0);
        // Read now: a missing or broken file is logged here, once, and the
        // windows later draw nothing for it instead of retrying at each paint.
        if (!image->isLoaded()) ++missing;
        // Added even when the file did not load: leaving one out would shift the later pictures to
        // wrong slots.
        m_images.add(image);
    }
    if (missing)
        theAppLog.warning("Images: %d of %d pictures missing in %s\n", missing, int(SlotCount), folder.c_str());

    // VXFolder lists by name, so the masks keep one order on every file system.
    const VXString maskFolder = theAppConfig.getMaskImageDir();
    vexa::VXFolder listing;
    if (listing.open(maskFolder) != vexa::VX_OK) {
        theAppLog.info("Images: no mask folder %s\n", maskFolder.c_str());
        // The slot pictures stay loaded; only the mask list is empty.
        return;
    }
    vexa::VXFileInfo entry;
    while (listing.read(entry) == vexa::VX_OK) {
        const VXString& path = entry.getFullPathname();
        if (!isMaskFile(path)) continue;
        if (m_masks.size() >= uint64_t(kMaxMasks)) {
            theAppLog.warning("Images: more than %d masks in %s, the rest are left out\n", kMaxMasks,
                              maskFolder.c_str());
            break;
        }
        VXString dir, name, ext;
        VXFilename::split(path, dir, name, ext);
        // The size before the add is the position this mask is about to take, 0 for the first.
        // Star.png and star.gif share the key "star", yet both are kept and counted.
        m_maskIndex.set(name.toLower(), vexa::VXValue(int(m_masks.size())));
        m_masks.add(new XImage(path, 0));
    }
    theAppLog.info("Images: %d masks\n", maskCount());
}

void KestlibImageTable::unloadImages()
{
    // The lists hold plain pointers, so the pictures are deleted before clear drops them.
    for (uint64_t i = 0; i < m_images.size(); ++i) delete m_images.get(int(i));
    m_images.clear();
    for (uint64_t i = 0; i < m_masks.size(); ++i) delete m_masks.get(int(i));
    m_masks.clear();
    m_maskIndex.clear();
}

XImage* KestlibImageTable::image(int slot) const
{
    return slot >= 0 && uint64_t(slot) < m_images.size() ? m_images.get(slot) : nullptr;
}

XImage* KestlibImageTable::knob(int channelType) const
{
    // Type 5 gives slot 38; type 20 is out of range and falls back to slot 33.
    if (channelType < 0 || channelType >= kestpictures::kChannelTypeCount) channelType = 0;
    return image(Knob + channelType);
}

XImage* KestlibImageTable::getMask(const VXString& name) const
{
    // Lower case here matches the keys loadImages stored.
    const vexa::VXValue* at = m_maskIndex.find(name.toLower());
    if (!at) return nullptr;
    int index = at->toInt32();
    return index >= 0 && uint64_t(index) < m_masks.size() ? m_masks.get(index) : nullptr;
}

int KestlibImageTable::maskCount() const { return int(m_masks.size()); }

VXString KestlibImageTable::slotFileName(int slot, int programKind)
{
    const char* file = kestpictures::slotFile(slot, programKind);
    return file ? VXString(file) : VXString();
}

// The cast also gives null when another kind of KestlibImages is installed.
KestlibImageTable* kestlibImages() { return dynamic_cast<KestlibImageTable*>(theMgrBase.m_images); }
