// The base of the editing dialogs: the one field-changed handler that their
// edits, selection changes and list clicks go to. Every dialog evaluates its
// enable rules in DoDataExchange, so reading the fields makes the rules
// follow typing and selection.
#pragma once
#include "platform/vexaframe/VFDialog.h"
#include <initializer_list>
#include <utility>

class KestDialog : public CDialog {
public:
    using CDialog::CDialog;

    void OnFieldChanged() { UpdateData(TRUE); }

protected:
    void routeFieldChanges(std::initializer_list<std::pair<int, DlgEvent>> events)
    {
        for (const auto& [id, event] : events)
            onNotify(id, event, [this] { OnFieldChanged(); });
    }
};
