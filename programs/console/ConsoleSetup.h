// What the console programs do before their window opens, without Qt: the
// channel count from the command line or the settings, and the default show
// (the fixed file completed with a universe, numbered scenes and one-channel
// dimmers up to the limits).
#pragma once
#include <string>
#include <vector>
#include "platform/vexacore/VXString.h"

class Kestlib;

// The next of 16, 24, 32, 48 and 64 at or above n (anything above 48: 64).
int consoleRaiseChannels(int n);

// The channel count: the registry value (used as it is, but at most 64 and,
// when not above 0, 16), replaced by the last "--channels N" of the command
// line, raised (a word that is no number counts as 0, so 16). `notes`, when
// given, gets a line for every value that was not taken as it stands (raised,
// no number, or replaced by a later one), for standard error.
int consoleChannelCount(const std::vector<vexa::VXString>& args, int registryValue,
                        std::vector<std::string>* notes = nullptr);

// Loads the console's fixed show and completes it. True when anything was
// added (the show is then marked changed). Ids skip those the file already
// uses; a device the universe refuses is deleted and ends the filling, as
// does a universe without free channels.
bool consoleCreateDefaultShow(Kestlib& app);
