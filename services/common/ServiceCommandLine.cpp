/*
 * Turns the argument vector of a service into calls on a table of options, and checks values,
 * ports and files before they are put to use. parseCommandLine looks an argument up and runs the
 * option's apply function, whose empty answer means accepted. The value and problem checks answer
 * in the same way, an empty string or a reason in words, so an option can hand their result
 * straight back. Complaints go through say to standard error, while help and version go to
 * standard output.
 */
#include "services/common/ServiceCommandLine.h"
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "platform/vexacore/VXSocket.h"
#include "platform/vexakit/VXCommandLine.h"

using vexa::VXString;

namespace service {

namespace {

void printHelp(const Program& program, const std::vector<Option>& options) {
    printf("usage: %s %s\n\n%s\n\noptions:\n", program.name, program.usage, program.about);
    auto row = [](const VXString& left, const VXString& help) {
        // The help text wraps under itself at column 26.
        printf("  %-22s", left.c_str());
        // A left column wider than 22 characters keeps its line to itself; the padded empty column
        // then puts the help at column 26 as in the other rows.
        if (left.size() > 22)
            printf("\n  %-22s", "");
        VXString rest(help);
        const size_t width = 54;
        bool first = true;
        while (!rest.empty()) {
            size_t cut = rest.size();
            if (cut > width) {
                // The last space at or before index 54 ends the line, so a 60-character text with
                // spaces at 50 and 57 breaks at 50. A word with no space within reach is cut hard
                // at 54, which keeps the loop moving.
                cut = rest.rfind(' ', width);
                if (cut == VXString::npos || cut == 0)
                    cut = width;
            }
            printf("%s%s\n", first ? "  " : "                          ", rest.left(cut).c_str());
            rest = rest.mid(cut);
            while (rest.startsWith(" "))
                rest = rest.mid(1);
            first = false;
        }
    };
    for (const Option& o : options)
        row(o.value ? VXString(o.name) + " " + o.value : VXString(o.name), o.help);
    row("-h, --help", "show this help and exit");
    row("--version", "show the version and exit");
    if (program.notes)
        printf("\n%s\n", program.notes);
}

} // namespace

void say(const Program& program, const VXString& text) {
    fprintf(stderr, "%s: %s\n", program.name, text.c_str());
}

int fail(const Program& program, int status, const VXString& text) {
    say(program, text);
    return status;
}

int badArgument(const Program& program, const VXString& what, const VXString& why) {
    return fail(program, 2, what + ": " + why);
}

int parseCommandLine(const Program& program, const std::vector<Option>& options, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Arguments take effect from left to right: options before --help have already been
        // applied, and a bad one before it ends the run with 2 instead.
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            printHelp(program, options);
            return 0;
        }
        if (!strcmp(a, "--version")) {
            // The same line as the other programs'.
            printf("%s %s\n", program.name, util::VXCommandLine::versionText(program.version ? program.version : "").c_str());
            return 0;
        }
        // Names are compared whole, so --port=9000 does not match --port. With a name listed
        // twice, the later entry wins.
        const Option* found = nullptr;
        for (const Option& o : options)
            if (!strcmp(a, o.name))
                found = &o;
        if (!found)
            return badArgument(program, a, a[0] == '-' ? "unknown option (see --help)" : "unexpected argument (see --help)");
        const char* value = nullptr;
        if (found->value) {
            if (i + 1 >= argc)
                return badArgument(program, a, vexa::vxFormat("needs a value (%s)", found->value));
            // The next argument is taken as the value whatever it looks like, even one that starts
            // with a dash, and the loop then skips it.
            value = argv[++i];
        }
        const VXString why = found->apply(value);
        if (!why.empty())
            return badArgument(program, value ? VXString(a) + " " + value : VXString(a), why);
    }
    return -1;
}

// Stores into `out` only on success, so a caller's default survives a refused value. At most nine
// digits are let through: 999999999 still fits in an int, and a limit above that cannot be
// reached. With 1 to 65535, the text 70000 passes the digit test and fails the range.
VXString intValue(const char* text, int lo, int hi, int& out) {
    const VXString range = vexa::vxFormat("must be a whole number from %d to %d", lo, hi);
    // Digits only: no blanks, no sign, nothing after the number.
    if (!text || !*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 9)
        return range;
    bool ok = false;
    const int v = VXString(text).toInt32(&ok);
    if (!ok || v < lo || v > hi)
        return range;
    out = v;
    return VXString();
}

VXString multicastValue(const char* text) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1)
        return "not an IPv4 address";
    // IN_MULTICAST expects host byte order, while inet_pton stores network order.
    if (!IN_MULTICAST(ntohl(a.s_addr)))
        return "not a multicast group (224.0.0.0 to 239.255.255.255)";
    return VXString();
}

// Tries the address for real with a socket of its own and closes it again, so the answer describes
// this moment only. `port` has to lie within 0 to 65535, since it is narrowed to 16 bits.
VXString listenProblem(const VXString& host, int port) {
    const VXString shown = host.empty() ? VXString("all addresses") : host;
    VXString numeric;
    if (!host.empty() && vexa::VXSocketAddress(host, port).resolve(numeric) != vexa::VX_OK)
        return vexa::vxFormat("cannot listen on %s: not an IPv4 address or a known host name", host.c_str());
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(uint16_t(port));
    if (host.empty())
        in.sin_addr.s_addr = htonl(INADDR_ANY);
    else
        inet_pton(AF_INET, numeric.c_str(), &in.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return vexa::vxFormat("cannot make a socket: %s", strerror(errno));
    const int one = 1;
    // Without this, connections of an earlier run still in TIME_WAIT could make bind fail although
    // nobody listens.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int err = 0;
    // listen is part of the test because sockets with SO_REUSEADDR can share a bound port until
    // one of them listens. errno is saved here as close may change it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(fd, 1) != 0)
        err = errno;
    close(fd);
    switch (err) {
    case 0: return VXString();
    case EADDRINUSE: return vexa::vxFormat("port %d on %s is in use by another program", port, shown.c_str());
    case EADDRNOTAVAIL: return vexa::vxFormat("%s is not an address of this machine", shown.c_str());
    case EACCES: return vexa::vxFormat("no permission to listen on port %d (ports below 1024 need privileges)", port);
    default: return vexa::vxFormat("cannot listen on %s port %d: %s", shown.c_str(), port, strerror(err));
    }
}

VXString fileProblem(const VXString& path, bool write) {
    if (path.empty())
        return "empty file name";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return vexa::vxFormat("%s is a folder, not a file", path.c_str());
        if (access(path.c_str(), write ? W_OK : R_OK) != 0)
            return vexa::vxFormat("%s cannot be %s: %s", path.c_str(), write ? "written" : "read", strerror(errno));
        return VXString();
    }
    if (!write)
        return vexa::vxFormat("%s does not exist", path.c_str());
    const size_t slash = path.rfind('/');
    // The folder part: logs/a.txt gives logs, /a.txt gives / and a.txt gives the current folder.
    const VXString folder = slash == VXString::npos ? VXString(".") : slash == 0 ? VXString("/") : path.left(slash);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return vexa::vxFormat("folder %s does not exist", folder.c_str());
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return vexa::vxFormat("folder %s cannot be written: %s", folder.c_str(), strerror(errno));
    return VXString();
}

bool isLoopbackHost(const VXString& host) {
    return host == "localhost" || host.startsWith("127.");
}

// Compares text with the dotted form inet_ntop writes, so a host name such as localhost does not
// match. When the interfaces cannot be listed the answer is false.
bool isOwnAddress(const VXString& ipv4) {
    if (ipv4.startsWith("127."))
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool own = false;
    for (ifaddrs* i = list; i && !own; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        own = ipv4 == text;
    }
    freeifaddrs(list);
    return own;
}

} // namespace service
