#include <cctype>
#include <cstdio>
#include <string>
#include "programs/console/Kestdesk.h"
#include "ui/KestlibProgram.h"

#ifndef KEST_CONSOLE_NAME
#error "KEST_CONSOLE_NAME and KEST_CONSOLE_KIND come from the build"
#endif

int main(int argc, char** argv)
{
    if (!KestlibProgram::hasDisplay()) {
        std::string program = KEST_CONSOLE_NAME;
        for (char& c : program) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::fprintf(stderr, "%s: no display (DISPLAY is not set); start it on a desktop, or under xvfb-run\n",
                     program.c_str());
        return 2;
    }
    Kestdesk app(KEST_CONSOLE_NAME, KEST_CONSOLE_KIND);
    std::vector<vexa::VXString> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    app.setArguments(std::move(args));
    return app.run(argc, argv);
}
