/*
 * Parses the command line, checks for a display and only then builds and runs the application, so
 * a refused command line or a missing display ends the process before any window or interface is
 * opened.
 */
#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include "platform/vexacore/VXSignals.h"
#include "platform/vexakit/VXCommandLine.h"
#include "programs/console/Kestdesk.h"
#include "ui/KestlibProgram.h"

#ifndef KEST_CONSOLE_NAME
#error "KEST_CONSOLE_NAME and KEST_CONSOLE_KIND come from the build"
#endif

int main(int argc, char** argv)
{
    vexa::vxIgnoreBrokenPipes();
    std::string program = KEST_CONSOLE_NAME;
    // The cast keeps tolower defined for bytes above 127, where a plain char may be negative.
    for (char& c : program) c = char(std::tolower(static_cast<unsigned char>(c)));
    util::VXCommandLine line(program, Kestdesk::programInfo(KEST_CONSOLE_NAME).versionString().c_str());
    // Any word is taken: the console reads it as the channel count and says
    // on standard error what it made of it.
    line.add({"--channels", "N", "the setting \"channels\", else 16",
              "channel count, raised to the next of 16, 24, 32, 48 and 64", {}});
    line.addNote("Environment:");
    line.addNote("  KEST_LOG_LEVEL          error, warning, info, debug or trace (default: info)");
    line.addNote("  KEST_ALLOW_SECOND_COPY  1: start beside another running copy without asking (default: ask)");
    if (!line.parse(argc, argv, std::cout, std::cerr)) return line.exitCode();
    if (!KestlibProgram::hasDisplay()) {
        std::fprintf(stderr, "%s: no display (DISPLAY is not set); start it on a desktop, or under xvfb-run\n",
                     program.c_str());
        return 2;
    }
    Kestdesk app(KEST_CONSOLE_NAME, KEST_CONSOLE_KIND);
    std::vector<vexa::VXString> args;
    // Turns the parsed values back into word pairs: --channels 24 becomes "--channels" followed by
    // "24". With no value given the list stays empty and the stored setting decides.
    for (const std::string& v : line.values("--channels")) {
        args.emplace_back("--channels");
        args.emplace_back(v);
    }
    app.setArguments(std::move(args));
    return app.run(argc, argv);
}
