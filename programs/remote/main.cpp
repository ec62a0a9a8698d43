#include "programs/remote/Kestpilot.h"

int main(int argc, char** argv)
{
    Kestpilot app;
    return app.run(argc, argv);
}
