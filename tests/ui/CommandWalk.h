// Walking a program's windows as a user would: every item of a window's
// context menu and every command-bar button, each from the same show, and
// what came of it: a modal dialog or message box (seen through Qt and
// closed: No, Cancel or Escape unless the item wants Yes), a new top-level
// window, a page handed to the desktop, or a change of the show, its file or
// the scene lists. An item with none of these did nothing.
//
// The menus are real: the window's own right-click handler builds and tracks
// them; the walk only takes the item (VNPopupMenu's chooser) instead of a
// mouse that picks it from a shown menu.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "manager/Kestlib.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "ui/KestlibProgram.h"
#include "ui/show/SceneGroupWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/SceneWnd.h"

class CommandWalk {
public:
    struct Result {
        std::string where, item;
        std::vector<std::string> seen;   // dialogs, boxes, windows, pages, "changed"
    };

    // `reset` brings back the show every item starts from (and runs pending
    // deletions); `showFile` is the file it lives in.
    CommandWalk(std::function<void()> reset, std::string showFile)
        : m_reset(std::move(reset)), m_showFile(std::move(showFile))
    {
        KestlibProgram::setPageOpener([this](const vexa::VXString& url) {
            m_pages.push_back(url);
            return true;
        });
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { closeModal(); });
    }
    ~CommandWalk()
    {
        VNPopupMenu::setChooser({});
        KestlibProgram::setPageOpener({});
    }
    CommandWalk(const CommandWalk&) = delete;
    CommandWalk& operator=(const CommandWalk&) = delete;

    // Every enabled item of the menu that a right click on `find()` opens.
    // Items named in `yes` answer their questions with Yes.
    void walkMenu(const std::string& where, const std::function<QWidget*()>& find,
                  const std::set<std::string>& yes = {})
    {
        m_reset();
        QWidget* w = find();
        if (!w) {
            m_missing.push_back(where);
            return;
        }
        std::vector<std::pair<unsigned, std::string>> items;
        bool shown = false;
        VNPopupMenu::setChooser([&](const VNPopupMenu& menu) -> unsigned {
            shown = true;
            for (const VNMenuItem& i : menu.items())
                if (i.id && menu.isEnabled(i.id)) items.emplace_back(i.id, plain(i.text));
            return 0u;
        });
        rightClick(w);
        if (!shown) m_missing.push_back(where + " (no menu)");
        for (const auto& [id, text] : items) {
            m_reset();
            QWidget* target = find();
            if (!target) {
                m_missing.push_back(where + " / " + text);
                continue;
            }
            const unsigned choice = id;
            VNPopupMenu::setChooser([choice](const VNPopupMenu&) { return choice; });
            run(where, text, yes.count(text) > 0, [target] { rightClick(target); });
        }
        VNPopupMenu::setChooser({});
    }

    // A left click on a command-bar button.
    void clickButton(const std::string& where, const std::string& name, const std::function<QWidget*()>& find)
    {
        m_reset();
        QWidget* b = find();
        if (!b) {
            m_missing.push_back(where + " / " + name);
            return;
        }
        QPointer<QWidget> guard(b);
        run(where, name, false, [guard] {
            if (guard) QTest::mouseClick(guard.data(), Qt::LeftButton, {}, guard->rect().center());
        });
    }

    // The first window of type T inside `in` that is shown. The windows
    // carry no meta-object of their own: found by type, not by findChildren<T>.
    template <class T>
    static T* findWnd(QWidget* in)
    {
        if (!in) return nullptr;
        for (QWidget* c : in->findChildren<QWidget*>())
            if (auto* t = dynamic_cast<T*>(c); t && c->isVisibleTo(in->window())) return t;
        return nullptr;
    }

    // Loads the show again and lets the windows it rebuilt settle.
    static bool reload(const std::string& show)
    {
        if (theMgrBase.loadConfig(show) != 0) return false;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }
    // Ends the program as its exit does and lets its windows go.
    template <class App>
    static void stop(std::unique_ptr<App>& app)
    {
        if (app) app->ExitInstance();
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // One line per item: where / item: [what came of it] ...
    std::string report() const
    {
        std::ostringstream out;
        for (const Result& r : m_results) {
            out << r.where << " / " << r.item << ":";
            for (const std::string& s : r.seen) out << " [" << s << "]";
            out << "\n";
        }
        return out.str();
    }

    const std::vector<Result>& results() const { return m_results; }
    const std::vector<std::string>& missing() const { return m_missing; }
    // "where / item" of every item that did nothing.
    std::vector<std::string> idle() const
    {
        std::vector<std::string> out;
        for (const Result& r : m_results)
            if (r.seen.empty()) out.push_back(r.where + " / " + r.item);
        return out;
    }
    const Result* find(const std::string& where, const std::string& item) const
    {
        for (const Result& r : m_results)
            if (r.where == where && r.item == item) return &r;
        return nullptr;
    }
    static bool saw(const Result* r, const std::string& what)
    {
        if (!r) return false;
        for (const std::string& s : r->seen)
            if (s.find(what) != std::string::npos) return true;
        return false;
    }

private:
    static std::string plain(std::string text)
    {
        std::erase(text, '&');
        return text;
    }
    static void rightClick(QWidget* w)
    {
        QTest::mouseClick(w, Qt::RightButton, {}, QPoint(std::max(1, w->width() / 2), std::max(1, w->height() / 2)));
    }

    // What the show, its file and its lists look like, to tell a change.
    std::string snapshot() const
    {
        std::ostringstream out;
        out << "changed " << theMgrBase.isChanged() << " file " << theMgrBase.fileName() << "\n";
        std::error_code ec;
        if (!m_showFile.empty())
            out << "written " << std::filesystem::last_write_time(m_showFile, ec).time_since_epoch().count() << "\n";
        for (auto u = DMXUniverse::iterator(); u.hasNext();) {
            DMXUniverse* x = u.next();
            out << "universe " << x->name() << " " << static_cast<const void*>(x->controller()) << "\n";
        }
        for (auto d = DMXDevice::iterator(); d.hasNext();) {
            DMXDevice* x = d.next();
            out << "device " << x->id() << " " << x->name() << " " << x->base() << ":";
            for (int c = 0; c < x->getChannelCount(false); ++c) out << " " << x->getChannelValue(c);
            out << "\n";
        }
        int templates = 0;
        for (const auto& e : std::filesystem::directory_iterator(theAppConfig.getUserTemplateDir().c_str(), ec)) {
            (void)e;
            ++templates;
        }
        out << "templates " << templates << "\n";
        // Qt lists the top-level windows in no fixed order.
        std::vector<std::string> lists;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* list = dynamic_cast<SceneListWnd*>(top))
            {
                // The windows carry no meta-object of their own: count them by type.
                int buttons = 0, labels = 0;
                for (QWidget* c : list->findChildren<QWidget*>()) {
                    buttons += dynamic_cast<SceneWnd*>(c) != nullptr;
                    labels += dynamic_cast<SceneGroupWnd*>(c) != nullptr;
                }
                std::ostringstream line;
                line << "list " << list->windowTitle().toStdString() << " " << buttons << " " << labels << " "
                     << list->isVisible() << "\n";
                lists.push_back(line.str());
            }
        std::sort(lists.begin(), lists.end());
        for (const std::string& l : lists) out << l;
        return out.str();
    }
    static std::set<QWidget*> visibleTops()
    {
        std::set<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) out.insert(w);
        return out;
    }

    void closeModal()
    {
        QWidget* m = QApplication::activeModalWidget();
        if (!m || !m->isVisible()) return;
        if (auto* box = qobject_cast<QMessageBox*>(m)) {
            m_seen.push_back("box: " + box->text().toStdString());
            QAbstractButton* b = m_yes ? box->button(QMessageBox::Yes) : nullptr;
            for (auto kind : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
                if (!b) b = box->button(kind);
            if (b) b->click();
            else box->reject();
            return;
        }
        m_seen.push_back("dialog: " + m->windowTitle().toStdString());
        if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
        else m->close();
    }

    void run(const std::string& where, const std::string& item, bool yes, const std::function<void()>& act)
    {
        const std::string before = snapshot();
        const std::set<QWidget*> tops = visibleTops();
        m_seen.clear();
        m_pages.clear();
        m_yes = yes;
        m_timer.start();
        act();
        Result r{where, item, {}};
        // Whatever the item does may come a little later (posted events).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        std::vector<QWidget*> opened;
        for (;;) {
            QCoreApplication::processEvents();
            opened.clear();
            for (QWidget* w : visibleTops())
                if (!tops.count(w) && !QApplication::activeModalWidget()) opened.push_back(w);
            if (!m_seen.empty() || !m_pages.empty() || !opened.empty() || snapshot() != before) break;
            if (std::chrono::steady_clock::now() > deadline) break;
            QTest::qWait(10);
        }
        m_timer.stop();
        r.seen = m_seen;
        for (const vexa::VXString& p : m_pages) r.seen.push_back("page: " + std::string(p));
        for (QWidget* w : opened) {
            r.seen.push_back("window: " + w->windowTitle().toStdString());
            w->hide();
        }
        if (snapshot() != before) r.seen.push_back("changed");
        m_results.push_back(std::move(r));
    }

    std::function<void()> m_reset;
    std::string m_showFile;
    QTimer m_timer;
    bool m_yes = false;
    std::vector<std::string> m_seen;
    std::vector<vexa::VXString> m_pages;
    std::vector<Result> m_results;
    std::vector<std::string> m_missing;
};

// A private folder for the walk's show file, removed with its contents.
struct WalkFolder {
    explicit WalkFolder(const std::string& name)
        : path((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string())
    {
        std::filesystem::create_directories(path);
    }
    ~WalkFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};
