// The signal settings every program and service shares. No Qt.
#pragma once

namespace vexa {

// A write to a peer that has gone (a socket, a pipe, standard output or
// error, the session manager's link) fails with EPIPE, which the writer
// handles, instead of ending the process with SIGPIPE. Called first thing
// in main, before any thread starts.
void vxIgnoreBrokenPipes();

// In a child between fork and exec (async-signal-safe): SIGPIPE back at its
// default and no signal blocked, as a program started from a shell has
// them. An ignored signal and the mask pass across exec; a handler does not.
void vxChildSignalDefaults();

} // namespace vexa
