// Pictures: lazy loading, bad files, placement flags and drawing.
#include "platform/vexacore/VXLog.h"
#include "platform/vexaframe/XDC.h"
#include "platform/vexaframe/XImage.h"
#include "tests/ui/QtTestEnv.h"
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {
// Fills a bitmap with one colour, saves it as a PNG in the given folder and returns the full path.
// The file lasts only as long as the QTemporaryDir, so that folder must outlive every XImage that
// still has to read from it.
vexa::VXString writePicture(const QTemporaryDir& dir, const char* name, QSize size, QColor color)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    QString path = dir.filePath(name);
    img.save(path, "PNG");
    return vexa::VXString(path.toStdString());
}
}

TEST(XImage, LoadsLazilyAndReportsBadFiles)
{
    qtTestApp();
    QTemporaryDir dir;
    vexa::VXString path = writePicture(dir, "red.png", QSize(40, 20), Qt::red);
    XImage lazy(path, 0);
    EXPECT_EQ(lazy.getImageSize(), CSize(40, 20));   // read on first use
    EXPECT_TRUE(lazy.isLoaded());

    // The capture is set up ahead of the failing load, because the test then looks in the log for
    // the name of the absent file.
    vexa::VXLogCapture log(vexa::VXLog::platform());
    XImage missing;
    EXPECT_FALSE(missing.load(vexa::VXString(dir.filePath("none.png").toStdString())));
    EXPECT_EQ(missing.getImageSize(), CSize(0, 0));
    EXPECT_TRUE(log.contains("none.png"));

    QString junk = dir.filePath("junk.png");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is on disk before load reads it.
    std::ofstream(junk.toStdString()) << "not a picture";
    XImage bad;
    EXPECT_FALSE(bad.load(vexa::VXString(junk.toStdString())));
    {
        QImage target(10, 10, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter p(&target);
        XDC dc(p, CRect(0, 0, 10, 10));
        bad.draw(dc, CRect(0, 0, 10, 10));   // draws nothing, no crash
        p.end();
        EXPECT_EQ(pixelAt(target, 5, 5), 0xFFFFFFu);
    }
}

TEST(XImage, PlacementFollowsTheFlags)
{
    struct Case { unsigned flags; CSize pic; CRect target; CRect expected; };
    // Keeping the aspect scales 40x20 by 2.5, the smaller of 100/40 and 100/20, to 100x50;
    // centring splits the spare 50 rows into 25 above and 25 below. In the last row 400x100
    // shrinks by 4 to 100x25, and half of the spare 75 rounds down to 37, so the top is 10 + 37 =
    // 47.
    const Case cases[] = {
        {0, {40, 20}, {0, 0, 100, 100}, {0, 0, 100, 100}},                                     // stretched
        {XIMAGE_KEEP_ASPECT, {40, 20}, {0, 0, 100, 100}, {0, 0, 100, 50}},
        {XIMAGE_KEEP_ASPECT | XIMAGE_CENTER, {40, 20}, {0, 0, 100, 100}, {0, 25, 100, 75}},
        {0xC0000A, {40, 20}, {0, 0, 100, 100}, {30, 40, 70, 60}},                            // device pictures: never enlarged
        {0xC0000A, {400, 100}, {10, 10, 110, 110}, {10, 47, 110, 72}},                        // shrunk to fit, centred
    };
    for (const Case& c : cases)
        EXPECT_EQ(XImage::placement(c.pic, c.target, c.flags), c.expected) << std::hex << c.flags;
}

TEST(XImage, DrawsIntoTheTargetRectangle)
{
    qtTestApp();
    QTemporaryDir dir;
    XImage pic(writePicture(dir, "blue.png", QSize(8, 8), Qt::blue), 0);
    QImage target(40, 40, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter p(&target);
    XDC dc(p, CRect(0, 0, 40, 40));
    pic.draw(dc, CRect(10, 10, 30, 30));
    p.end();
    // Blue reads back as 0xFF0000, so pixelAt puts blue in the high byte. The right and bottom
    // edges of the rectangle are exclusive: pixel 29 is painted and pixel 30 stays white.
    EXPECT_EQ(pixelAt(target, 10, 10), 0xFF0000u);
    EXPECT_EQ(pixelAt(target, 29, 29), 0xFF0000u);
    EXPECT_EQ(pixelAt(target, 30, 30), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(target, 9, 9), 0xFFFFFFu);
}
