// The command line of a service as a user meets it: --help explains every
// option on standard output, --version names the version; a bad argument is named with the reason on one
// line of standard error (exit status 2); a failure to start says in words
// what failed (exit status 1 or more).
#pragma once
#include <functional>
#include <vector>
#include "platform/vexacore/VXString.h"

namespace service {

struct Option {
    const char* name;    // "--port"
    const char* value;   // "N"; null for a flag
    vexa::VXString help; // what it does, its default and range
    // Takes the value (null for a flag): empty when accepted, else why not.
    std::function<vexa::VXString(const char* value)> apply;
};

struct Program {
    const char* name;    // "kestdmxserver"
    const char* usage;   // after the name: "--port N [options]"
    const char* about;   // a paragraph before the options
    const char* notes;   // after the options (may be null)
    const char* version = nullptr;   // the service's own; null: the package's
};

// Parses argv. -1: go on; else the exit status to return at once (0 after
// --help, -h or --version, 2 after a bad argument, its message printed).
int parseCommandLine(const Program& program, const std::vector<Option>& options, int argc, char** argv);

// "program: text" on standard error.
void say(const Program& program, const vexa::VXString& text);
// The same, returning `status`.
int fail(const Program& program, int status, const vexa::VXString& text);
// A bad argument after parsing (a combination): "program: what: why"; returns 2.
int badArgument(const Program& program, const vexa::VXString& what, const vexa::VXString& why);

// Empty when `text` is a whole number lo..hi (stored in `out`), else why not.
vexa::VXString intValue(const char* text, int lo, int hi, int& out);
// Empty when `text` is a multicast IPv4 address, else why not.
vexa::VXString multicastValue(const char* text);

// Why listening on host:port fails, in words ("port 9000 on 0.0.0.0 is in
// use by another program"); empty when nothing is found wrong.
vexa::VXString listenProblem(const vexa::VXString& host, int port);
// Why a file cannot be read (`write` false) or written, created when
// missing, in words; empty when it can.
vexa::VXString fileProblem(const vexa::VXString& path, bool write);

// True for "localhost" and 127.0.0.0/8: a host that only this machine reaches.
bool isLoopbackHost(const vexa::VXString& host);
// True when `ipv4` is on the loopback or is an address of one of this
// machine's interfaces.
bool isOwnAddress(const vexa::VXString& ipv4);

} // namespace service
