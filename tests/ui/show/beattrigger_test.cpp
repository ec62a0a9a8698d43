// The beat and trigger buttons and the controls panel, fed through the
// update bridge from the engine's threads.
#include "tests/manager/app/AppTestSupport.h"
#include "manager/engine/BeatManager.h"
#include "manager/engine/SceneManager.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "ui/UiUpdateBridge.h"
#include "ui/show/BeatWnd.h"
#include "ui/show/SceneCtrlWnd.h"
#include "ui/show/ShowUpdates.h"
#include "ui/show/TextWnd.h"
#include "ui/show/TriggerWnd.h"
#include "tests/ui/QtTestEnv.h"
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <thread>

namespace {
class Controls : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        theMgrBase.setObserver(&observer);
        ASSERT_TRUE(panel.create(nullptr, 0, 0, "Controls"));
    }
    void TearDown() override
    {
        theMgrBase.stopThreads();
        theMgrBase.setObserver(nullptr);
        pump.drainNow();
        AppFixture::TearDown();
    }
    BeatWnd* beat() { return dynamic_cast<BeatWnd*>(panel.childAt(1)); }
    TriggerWnd* trigger() { return dynamic_cast<TriggerWnd*>(panel.childAt(2)); }

    struct QtInit {
        QtInit() { qtTestApp(); }
    } qtInit;
    VNUpdateQueue queue;
    UiEngineObserver observer{queue};
    QElapsedTimer clock;
    std::vector<qint64> beatsHandled;   // ms on `clock`
    VNUpdatePump pump{queue, [this](const VNUpdateBatch& b) {
                          if (b.beats)
                              beatsHandled.push_back(clock.isValid() ? clock.elapsed() : 0);
                          showupdates::handleShowUpdates(b);
                      }};
    SceneCtrlWnd panel;
};
}

TEST_F(Controls, PanelHoldsHeadingBeatAndTrigger)
{
    ASSERT_EQ(panel.childCount(), 3);
    EXPECT_EQ(dynamic_cast<TextWnd*>(panel.childAt(0))->text(), "Controls");
    ASSERT_NE(beat(), nullptr);
    ASSERT_NE(trigger(), nullptr);
    EXPECT_EQ(trigger()->triggerId(), 0);
    EXPECT_EQ(panel.getMinSize(), CSize(286, 64));
    EXPECT_EQ(beat()->getSize(), CSize(96, 24));
    EXPECT_EQ(showupdates::beatWnd(), beat());

    // No beat manager: the tempo reads 120 and a click does nothing.
    EXPECT_EQ(BeatWnd::tempoText(), "120 bpm");
    beat()->OnLButtonDown(0, CPoint(5, 5));
    pump.drainNow();
    EXPECT_FALSE(beat()->flashOn());
    QImage img = grabImage(*beat());
    EXPECT_EQ(pixelAt(img, 0, 0), 0x000000u);     // frame
    EXPECT_EQ(pixelAt(img, 1, 1), 0x640064u);     // background
    EXPECT_EQ(pixelAt(img, 10, 12), 0x000000u);   // dark square
    beat()->processBeat();
    EXPECT_EQ(pixelAt(grabImage(*beat()), 10, 12), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(grabImage(*beat()), 3, 12), 0x640064u);
    beat()->stopTimer();

    QImage off = grabImage(*trigger());
    EXPECT_EQ(pixelAt(off, 0, 0), 0x000000u);
    EXPECT_EQ(pixelAt(off, 2, 2), 0xC8C8C8u);
    trigger()->setState(true);
    EXPECT_EQ(pixelAt(grabImage(*trigger()), 2, 2), 0x00C800u);
    trigger()->OnRButtonDown(0, CPoint(3, 3));   // swallowed
    EXPECT_TRUE(trigger()->ready());
}

// Two beats 100 ms apart from a worker thread: the square stays lit until
// 200 ms after the second (so it is lit 250 ms after the first) and then
// goes dark.
TEST_F(Controls, BeatFlashFromAWorkerThread)
{
    clock.start();
    std::vector<std::pair<qint64, bool>> samples;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] { samples.emplace_back(clock.elapsed(), beat()->flashOn()); });
    sampler.start(5);
    std::atomic<size_t> handled{0};
    std::thread worker([&] {
        observer.beat(120);
        for (int i = 0; i < 500 && handled.load() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        observer.beat(120);
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            handled.store(beatsHandled.size());
            return beatsHandled.size() >= 2;
        },
        5000));
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !beat()->flashOn(); }, 5000));
    sampler.stop();
    samples.emplace_back(clock.elapsed(), beat()->flashOn());
    ASSERT_EQ(beatsHandled.size(), 2u);
    const qint64 first = beatsHandled[0], second = beatsHandled[1];
    EXPECT_GE(second - first, 100);
    qint64 darkAt = -1;
    for (auto [t, lit] : samples) {
        if (t <= first)
            continue;
        if (!lit && darkAt < 0)
            darkAt = t;
        // Lit throughout until the second beat's 200 ms are (nearly) over.
        if (t < second + 180) {
            EXPECT_TRUE(lit) << t;
        }
    }
    ASSERT_GE(darkAt, 0);
    EXPECT_GE(darkAt, first + 250);
}

TEST_F(Controls, TapAndManualTriggerWithTheEngine)
{
    theMgrBase.startThreads();
    ASSERT_NE(theMgrBase.beatManager(), nullptr);
    // A tap is a beat at once, through the bridge.
    beat()->OnLButtonDown(0, CPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return beat()->flashOn(); }, 5000));
    beat()->stopTimer();

    // A scene that waits for a manual trigger: the button turns ready; a
    // click lets the scene go on.
    DMXFrame wait = fadeFrame(0.0, {});
    wait.trigger(DMXFrame::Manual);
    DMXScene* cue = newScene("Cue", false, {fadeFrame(0.0, {}), wait, fadeFrame(0.0, {})}, 1);
    theMgrBase.sceneCreate(cue);
    theMgrBase.scenePlay(cue, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trigger()->ready(); }, 5000));
    EXPECT_EQ(trigger()->text(1), "Ready");
    trigger()->OnLButtonDown(0, CPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trigger()->ready() && cue->manager() == nullptr; }, 5000));
}

TEST_F(Controls, TheLastBeatButtonGetsTheBeatsAndNoneDangles)
{
    BeatWnd* first = beat();
    panel.onRefresh();   // clear destroys the old buttons without closing them
    BeatWnd* second = beat();
    ASSERT_NE(second, first);
    EXPECT_EQ(showupdates::beatWnd(), second);
    runDeferredDeletes();
    EXPECT_EQ(showupdates::beatWnd(), second);
    observer.beat(100);
    pump.drainNow();
    EXPECT_TRUE(second->flashOn());
    // Closing it takes it out of the bridge.
    EXPECT_TRUE(second->onClose());
    EXPECT_EQ(showupdates::beatWnd(), nullptr);
    {
        SceneCtrlWnd other;
        ASSERT_TRUE(other.create(nullptr, 0, 0, "Other"));
        EXPECT_NE(showupdates::beatWnd(), nullptr);
        other.clear();
        runDeferredDeletes();
        EXPECT_EQ(showupdates::beatWnd(), nullptr);
    }
    observer.beat(100);
    observer.triggerReadyChanged(true);
    pump.drainNow();   // nothing left to reach: no crash
    EXPECT_TRUE(trigger()->ready());
}
