/*
 * Edits working copies of a template's name and channels and writes them back only when OK passes
 * its checks. The constructor copies the channels into the list part, OnInitDialog copies the name
 * and count, and each edit of a field runs DoDataExchange, which also refreshes the buttons. The
 * typed count and the length of the list are separate values: Set Channels hands the count to the
 * list, and OnOK refuses while the two differ.
 */
#include "ui/dialogs/EditTemplateDialog.h"

#include "ui/dialogs/DeviceRules.h"

namespace {

const DlgTemplate kTemplateTemplate{
    804, "Edit Device Template", 268, 201,
    {
        {-1, DlgKind::Label, "Device Name:", 6, 7, 52, 8},
        {1512, DlgKind::Edit, "", 66, 4, 196, 14},
        {-1, DlgKind::Label, "Channels:", 6, 25, 33, 8},
        {1013, DlgKind::List, "", 66, 25, 196, 150, DLG_MULTISEL},
        {-1, DlgKind::Label, "Count:", 6, 40, 23, 8},
        {1007, DlgKind::Edit, "", 30, 37, 30, 14, DLG_NUMBER},
        {1015, DlgKind::Button, "Set Channels", 6, 57, 54, 14},
        {IDOK, DlgKind::DefButton, "OK", 79, 181, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 135, 181, 50, 14},
    }};

} // namespace

const DlgTemplate& EditTemplateDialog::layout() { return kTemplateTemplate; }

EditTemplateDialog::EditTemplateDialog(DMXDeviceTemplate* tmpl, QWidget* parent)
    : KestDialog(kTemplateTemplate, parent), m_template(tmpl)
{
    // A null template is accepted: the fields start empty and OnOK then writes nothing.
    if (m_template)
        for (int i = 0; i < m_template->channelCount(); ++i)
            if (const DMXChannel* c = m_template->getChannel(i))
                m_channels.channels().push_back(*c);
    onCommandRange(100, 9000, [this](int id) { OnButtonClicked(id); });
    routeFieldChanges({{1512, DlgEvent::Changed}, {1007, DlgEvent::Changed}});
    onNotify(1013, DlgEvent::ListDblClick, [this] { OnChannelDblClk(); });
}

EditTemplateDialog::~EditTemplateDialog() = default;

BOOL EditTemplateDialog::OnInitDialog()
{
    if (m_template) {
        m_name = m_template->name();
        m_count = m_template->channelCount();
    }
    return KestDialog::OnInitDialog();
}

void EditTemplateDialog::DoDataExchange(CDataExchange* dx)
{
    m_channels.fillOnce();
    DDX_Text(dx, 1512, m_name);
    DDX_Text(dx, 1007, m_count);
    DDV_MinMaxInt(dx, 1007, m_count, 0, DMXDeviceTemplate::kMaxChannels);
    auto e = devicerules::templateEnable(m_count, m_channels.count(), m_name.empty());
    // Enter presses the default button, so while the rules ask for it Enter applies the count
    // instead of closing the dialog.
    SetDefID(e.setChannelsDefault ? 1015 : IDOK);
    EnableControl(1015, e.setChannels);
    EnableControl(IDOK, e.ok);
}

void EditTemplateDialog::OnButtonClicked(int id)
{
    if (!UpdateData(TRUE))
        return;
    if (id == 1015) {
        m_channels.setCount(m_count);
        // Runs DoDataExchange again, so the enable rules see the new length of the list.
        UpdateData(FALSE);
    }
}

void EditTemplateDialog::OnChannelDblClk()
{
    if (m_channels.editSelected(window()))
        UpdateData(FALSE);
}

void EditTemplateDialog::OnOK()
{
    // Returning without EndDialog keeps the dialog open: 8 typed over a list of 6 channels writes
    // nothing.
    if (!UpdateData(TRUE) || m_count != m_channels.count() || m_count < 1 || m_name.empty())
        return;
    if (m_template) {
        m_template->name(m_name);
        // The count is set before the loop, so getChannel is asked under the new count. The list
        // index stays in range because the check above found both lengths equal.
        m_template->channelCount(m_count);
        for (int i = 0; i < m_count; ++i)
            if (DMXChannel* c = m_template->getChannel(i))
                *c = m_channels.channels()[size_t(i)];
    }
    EndDialog(IDOK);
}
