// The device dialog: name, universe, base channel, channel count and
// channels, picture, picture mode and whether scenes leave the device alone,
// for a new device or one in the show.
//
// A device is new when it is not in the device registry (also when it has
// no universe, or its universe went). OK rewrites the device under the app
// lock with the players paused, since they write to its channels.
#pragma once
#include <vector>
#include "model/DMXDevice.h"
#include "ui/dialogs/ChannelListPart.h"
#include "ui/dialogs/KestDialog.h"

class DMXUniverse;

class EditDeviceDialog : public KestDialog {
public:
    EditDeviceDialog(DMXDevice* device, QWidget* parent = nullptr);
    ~EditDeviceDialog() override;

    void OnButtonClicked(int id);
    void OnImageChanged();
    void OnChannelDblClk();

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    DMXUniverse* selectedUniverse() const;
    vexa::VXString pictureFile() const;
    void chooseImage();
    void findFreeSlot();

    vexa::VXString m_name;
    int m_base = 0;
    int m_count = 0;
    int m_pictureMode = 0;
    vexa::VXString m_image;
    DlgComboBox m_universeBox{*this, 1005};
    int m_universeIndex = -1;
    DlgPicture m_picture{*this, 1012};
    BOOL m_exclude = FALSE;
    DMXDevice* m_device;
    std::vector<DMXUniverse*> m_universes;
    ChannelListPart m_channels{*this, 1013, 1};
};
