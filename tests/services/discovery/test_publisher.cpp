// A manager-like publisher in a process of its own, for the tests that kill it:
//   discovery_test_publisher QUERY_PORT UUID CONNECTION
// Prints "published" once the service has the advert, then runs until killed.
#include <cstdio>
#include <cstdlib>
#include "platform/vexakit/VXAdvertiser.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    vexa::VXUUID uuid;
    if (!uuid.parse(argv[2]))
        return 2;
    util::VXAdvertiser advertiser("127.0.0.1", atoi(argv[1]));
    if (!advertiser.add(util::VXAdvert(uuid, "test publisher", "", argv[3])) || advertiser.start() != vexa::VX_OK)
        return 1;
    while (!advertiser.isPublished())
        vexa::VXThread::sleep(10);
    printf("published\n");
    fflush(stdout);
    advertiser.waitForStop(-1);
    return 0;
}
