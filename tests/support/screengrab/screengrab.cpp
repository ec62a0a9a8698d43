// Writes the X screen (or one window) to a PNG through Qt's own screen grab,
// which reads Xvfb's packed pixels correctly (xwd and import do not).
//   kest_screengrab OUT.png [WINDOW-ID]
// Exit 0 when the picture was written, 2 on a bad command line, 1 otherwise.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kest_screengrab OUT.png [WINDOW-ID]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "kest_screengrab: no screen\n");
        return 1;
    }
    WId window = 0;
    if (argc == 3) {
        char* end = nullptr;
        window = static_cast<WId>(std::strtoull(argv[2], &end, 0));
        if (!end || *end) {
            std::fprintf(stderr, "kest_screengrab: bad window id '%s'\n", argv[2]);
            return 2;
        }
    }
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "kest_screengrab: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
