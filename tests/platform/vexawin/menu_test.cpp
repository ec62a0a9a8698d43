// Popup menus from tables: contents, state changes and dispatch, through the
// test chooser and through a real QMenu.
#include "platform/vexawin/VNBaseWnd.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "tests/ui/QtTestEnv.h"
#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Keeps each command id in the order received, so a test can tell both what was dispatched and
// what never arrived.
struct Owner : VNBaseWnd {
    std::vector<unsigned> commands;
    bool onCommand(unsigned id) override { commands.push_back(id); return true; }
};

// Both tests call this before they use menu 330, so either can run alone or first.
void registerSceneMenu()
{
    VNPopupMenu::registerMenu(330, {
        {32778, "&Create new scene"},
        {40009, "&Order scenes"},
        {0, nullptr, MF_SEPARATOR},
        {40015, "Create &Group", MF_GRAYED},
        {40013, "&View in groups"},
    });
}
}

TEST(VNPopupMenu, BuildsTheTableWithItsStates)
{
    qtTestApp();
    registerSceneMenu();
    EXPECT_FALSE(VNPopupMenu(9999).isValid());
    VNPopupMenu menu(330);
    ASSERT_TRUE(menu.isValid());
    menu.checkItem(40013, true);
    menu.enableItem(40015, true);
    // 40015 is registered greyed and 40009 enabled, so flipping both shows that the state calls
    // override the flags from the table.
    menu.enableItem(40009, false);
    QMenu* q = menu.build(nullptr);
    QList<QAction*> a = q->actions();
    // The separator counts as an action too, so the indexes 0 to 4 match the rows of the table.
    ASSERT_EQ(a.size(), 5);
    EXPECT_EQ(a[0]->text(), "&Create new scene");
    EXPECT_EQ(a[0]->data().toUInt(), 32778u);
    EXPECT_FALSE(a[1]->isEnabled());
    EXPECT_TRUE(a[2]->isSeparator());
    EXPECT_TRUE(a[3]->isEnabled());
    EXPECT_TRUE(a[4]->isChecked());
    // The menu was built without a parent, so nothing else deletes it.
    delete q;
    // The table itself is unchanged for the next showing.
    EXPECT_FALSE(VNPopupMenu(330).isChecked(40013));
}

TEST(VNPopupMenu, TheChoiceGoesToTheOwnerAfterTheMenuCloses)
{
    qtTestApp();
    registerSceneMenu();
    Owner owner;
    owner.setInitialSize(100, 100);
    ASSERT_TRUE(owner.create(nullptr, 0, 0, "Owner"));
    // track returns 0 for the refused id and sends no command, which is why the owner's list below
    // holds 40009 alone.
    VNPopupMenu::setChooser([](const VNPopupMenu&) { return 40015u; });   // greyed: refused
    EXPECT_EQ(VNPopupMenu(330).track(&owner, CPoint(10, 10)), 0u);
    VNPopupMenu::setChooser([](const VNPopupMenu&) { return 40009u; });
    EXPECT_EQ(VNPopupMenu(330).track(&owner, CPoint(10, 10)), 40009u);
    VNPopupMenu::setChooser({});
    EXPECT_EQ(owner.commands, (std::vector<unsigned>{40009}));

    // A real menu, chosen by triggering its entry while it is up.
    QTimer::singleShot(0, [] {
        // track does not return until the menu closes, so the choice has to come from this timer,
        // which fires in the menu's own event loop.
        auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(m, nullptr);
        // Each action carries its command id as data; making the match active lets the Return key
        // trigger it.
        for (QAction* a : m->actions())
            if (a->data().toUInt() == 32778u)
                m->setActiveAction(a);
        QTest::keyClick(m, Qt::Key_Return);
    });
    EXPECT_EQ(VNPopupMenu(330).track(&owner, CPoint(50, 50)), 32778u);
    EXPECT_EQ(owner.commands.back(), 32778u);
}
