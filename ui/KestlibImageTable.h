// The picture tables of the windows: the fixed 53-slot image table, read by
// slot number, and the masks found in the mask folder, read by base name.
// Loaded by Kestlib::init and freed by shutdown through the core's
// KestlibImages interface; the programs install one table as
// theMgrBase.m_images before init.
#pragma once
#include "manager/KestlibWindows.h"
#include "platform/vexacore/VXAssocArray.h"
#include "platform/vexacore/VXString.h"
#include "vexa/VXArray.h"

class XImage;

class KestlibImageTable : public KestlibImages {
public:
    enum Slot {
        Fader = 0, Dimmer = 1, NoTrigger = 2, Trigger = 3,
        ButtonSettings = 4, ButtonPower = 5, ButtonHelp = 6, ButtonAbout = 7,
        ButtonNew = 8, ButtonOpen = 9, ButtonSave = 10, ButtonSaveAs = 11, ButtonMap = 12,
        Title = 13, SwitchOff = 14, SwitchOn = 15, ColorVariable = 16,
        // Pan/tilt pad buttons: off 17..24, on 25..32, in the order
        // left, left fast, right, right fast, up, up fast, down, down fast.
        PadOff = 17, PadOn = 25,
        Knob = 33,   // + channel type 0..19
        SlotCount = 53
    };

    KestlibImageTable() = default;
    ~KestlibImageTable() override;
    KestlibImageTable(const KestlibImageTable&) = delete;
    KestlibImageTable& operator=(const KestlibImageTable&) = delete;

    void loadImages() override;
    void unloadImages() override;

    // The picture of a slot; null outside 0..52 or before loadImages.
    XImage* image(int slot) const;
    // The knob of a channel type; a type outside 0..19 gives type 0's knob.
    XImage* knob(int channelType) const;
    // The mask whose base name is the name (without regard to case), or null.
    XImage* getMask(const vexa::VXString& name) const;
    int maskCount() const;

    // The file name of a slot for a program kind (pure; empty outside 0..52).
    static vexa::VXString slotFileName(int slot, int programKind);

private:
    vexa::VXArray<XImage*> m_images;
    vexa::VXArray<XImage*> m_masks;
    vexa::VXValueAssocArray m_maskIndex;
};

// The table the program installed (theMgrBase.m_images), or null.
KestlibImageTable* kestlibImages();
