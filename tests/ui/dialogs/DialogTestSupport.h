// Acting as the user of the editing dialogs without windows: an outer
// dialog on a MemoryDlgHost, nested dialogs answered by a queue of drivers,
// message boxes and colour choices recorded.
#pragma once
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <vector>
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/SelectColor.h"
#include "platform/vexaframe/VFDialogHosts.h"

// Nested modal dialogs take the next driver of the queue; with none left
// they are cancelled. Message boxes are recorded and answered with `answer`.
class DialogUser {
public:
    using Driver = std::function<void(CDialog&, MemoryDlgHost&)>;
    DialogUser()
    {
        CDialog::setModalDriver([this](CDialog& d, MemoryDlgHost& h) {
            ++modalRuns;
            if (drivers.empty()) {
                h.pressEscape();
                return;
            }
            Driver next = std::move(drivers.front());
            drivers.pop_front();
            next(d, h);
        });
        setHtmlMessageBoxResponder([this](const vexa::VXString& html, unsigned type) {
            boxes.push_back(html);
            types.push_back(type);
            return answer;
        });
        setSelectColorChooser([this](COLORREF& c) {
            if (colors.empty())
                return false;
            c = colors.front();
            colors.pop_front();
            return true;
        });
    }
    ~DialogUser()
    {
        CDialog::setModalDriver({});
        setHtmlMessageBoxResponder({});
        setSelectColorChooser({});
    }
    void then(Driver d) { drivers.push_back(std::move(d)); }

    std::deque<Driver> drivers;
    std::deque<COLORREF> colors;
    std::vector<vexa::VXString> boxes;
    std::vector<unsigned> types;
    int answer = IDOK;
    int modalRuns = 0;
};

// A dialog shown on an in-memory host for the test's scope.
template <class Dialog>
struct Shown {
    template <class... Args>
    explicit Shown(Args&&... args) : dialog(std::forward<Args>(args)...), host(Dialog::layout(), dialog)
    {
        host.showDialog(true);
        dialog.attach(host);
    }
    ~Shown() { dialog.detach(); }
    Dialog dialog;
    MemoryDlgHost host;
};

// The text of every row of a list column.
inline std::vector<vexa::VXString> column(const MemoryDlgHost& h, int id, int col)
{
    std::vector<vexa::VXString> out;
    for (int r = 0; r < h.listRowCount(id); ++r)
        out.push_back(h.listCell(id, r, col));
    return out;
}
