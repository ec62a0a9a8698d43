#include "programs/console/Kestdesk.h"

#ifndef KEST_CONSOLE_NAME
#error "KEST_CONSOLE_NAME and KEST_CONSOLE_KIND come from the build"
#endif

int main(int argc, char** argv)
{
    Kestdesk app(KEST_CONSOLE_NAME, KEST_CONSOLE_KIND);
    std::vector<vexa::VXString> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    app.setArguments(std::move(args));
    return app.run(argc, argv);
}
