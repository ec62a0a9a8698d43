/*
 * Keeps a separate last status for each thread, VX_OK until one is set.
 */
#include "platform/vexacore/vexaroot.h"

namespace {
thread_local vexa::VXStatus t_lastError = vexa::VX_OK;
}

extern "C" vexa::VXStatus vx_status_getLastError() { return t_lastError; }
extern "C" void vx_status_setLastError(vexa::VXStatus status) { t_lastError = status; }
