/*
 * Default sound output for hosts that do not override it.
 */
#include "manager/engine/EngineHost.h"
#include "platform/os/SoundPlayer.h"

void EngineHost::playSound(const vexa::VXString& path)
{
    vexa::SoundPlayer::instance().play(path);
}
