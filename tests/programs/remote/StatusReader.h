// Reads the remote's status line off the screen (see StatusReader). Needs
// KEST_SCREENGRAB_PATH and a display server of the test's own.
#pragma once
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include "platform/vexaframe/GFont.h"
#include "tests/support/x_session.h"

namespace remotetest {

// The status line of the remote's main window as it is on the screen: the
// extent of its yellow text, matched to the width each candidate text has
// in the window's font ("" when none matches).
class StatusReader {
public:
    StatusReader()
    {
        static QGuiApplication* app = [] {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            static int argc = 1;
            static char name[] = "kest-test";
            static char* argv[] = {name, nullptr};
            return new QGuiApplication(argc, argv);
        }();
        (void)app;
    }
    static int inkWidth(const QImage& img)
    {
        int left = img.width(), right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        return right < 0 ? 0 : right - left + 1;
    }
    std::string read(const testsupport::XSession& x, const std::string& window, const std::string& png,
                     const std::vector<std::string>& candidates) const
    {
        if (!x.grab(KEST_SCREENGRAB_PATH, png, window)) return "grab failed";
        const int ink = inkWidth(QImage(QString::fromStdString(png)));
        const QFontMetrics metrics(GFont("Arial", 12).toQFont());
        std::string best;
        int bestDiff = 6;   // anti-aliased edges
        for (const std::string& c : candidates) {
            const int diff = std::abs(metrics.tightBoundingRect(QString::fromStdString(c)).width() - ink);
            if (diff < bestDiff) {
                best = c;
                bestDiff = diff;
            }
        }
        return best.empty() ? "ink " + std::to_string(ink) : best;
    }
    // Reads until the window shows `text`, for up to `ms`; each look goes to
    // `png` + "-" + `name` + ".png". A failure names what it showed instead.
    bool waitFor(const testsupport::XSession& x, const std::string& window, const std::string& png,
                 const std::vector<std::string>& candidates, const std::string& text, int ms,
                 const std::string& name) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(ms));
        std::string seen;
        do {
            seen = read(x, window, png + "-" + name + ".png", candidates);
            if (seen == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        ADD_FAILURE() << "the screen shows " << seen << ", not " << text;
        return false;
    }
};

}  // namespace remotetest
