// What a window manager does with a window, for tests on a display server
// without one:
//   kest_xwin close WINDOW-ID      sends WM_DELETE_WINDOW (the close box)
//   kest_xwin transient WINDOW-ID  prints the window its WM_TRANSIENT_FOR
//                                  names (0 for none): the window it stays above
// Exit 0 when done, 2 on a bad command line, 1 otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "close") != 0 && std::strcmp(argv[1], "transient") != 0)) {
        std::fprintf(stderr, "usage: kest_xwin close|transient WINDOW-ID\n");
        return 2;
    }
    char* end = nullptr;
    const Window window = static_cast<Window>(std::strtoull(argv[2], &end, 0));
    if (!end || *end || window == 0) {
        std::fprintf(stderr, "kest_xwin: bad window id '%s'\n", argv[2]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kest_xwin: no display\n");
        return 1;
    }
    int rc = 0;
    if (std::strcmp(argv[1], "close") == 0) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        rc = XSendEvent(display, window, False, NoEventMask, &e) ? 0 : 1;
        XSync(display, False);
    } else {
        Window owner = 0;
        if (!XGetTransientForHint(display, window, &owner)) owner = 0;
        std::printf("%lu\n", static_cast<unsigned long>(owner));
    }
    XCloseDisplay(display);
    return rc;
}
