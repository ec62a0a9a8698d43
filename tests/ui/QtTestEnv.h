// One QApplication for a test executable, on the offscreen platform with a
// fixed font resolution (ctest sets both; this covers running a test binary
// by hand). It is never destroyed: widgets of static fixtures may outlive
// any ordering we could give it.
#pragma once
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>

// fontconfig keeps its configuration for the life of the process; under
// LeakSanitizer that shows as a leak of the library, not of ours. (Each test
// program includes this header from its one source file.)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

inline QApplication& qtTestApp()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QT_FONT_DPI", "96", 0);
        static int argc = 1;
        static char name[] = "kest-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The colour of one pixel of what the widget shows, as 0x00BBGGRR.
inline unsigned pixelAt(const QImage& image, int x, int y)
{
    QRgb c = image.pixel(x, y);
    return unsigned(qRed(c)) | (unsigned(qGreen(c)) << 8) | (unsigned(qBlue(c)) << 16);
}

inline QImage grabImage(QWidget& w) { return w.grab().toImage(); }

// Runs posted deletions (deleteLater) now.
inline void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
