// Kestdesk under Xvfb: a fader dragged with the mouse reaches the DMX server,
// Exit ends the program within its bound and the fixed show file loads.
#include "ConsoleUnderX.h"

namespace {

TEST(ConsoleUnderX, KestdeskFaderReachesTheServerAndExitEndsIt)
{
    consolex::checkConsoleUnderX("Kestdesk", 20001);
}

} // namespace
