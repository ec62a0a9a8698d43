// vexaroot: status codes and the per-thread last-error status.
#pragma once
#include <cstdint>

namespace vexa {

using VXStatus = unsigned int;

// Status values shared by every layer; 0 is success.
constexpr VXStatus VX_OK = 0;
constexpr VXStatus VX_E_TIMEOUT = 0xC1001000u;       // the time-out passed
constexpr VXStatus VX_E_NOT_FOUND = 0xC1001007u;     // not found or failed to open
constexpr VXStatus VX_E_NOT_SUPPORTED = 0xC100100Fu; // not supported
constexpr VXStatus VX_E_NOT_OPEN = 0xC1001011u;      // not open, not connected (or already connected)
constexpr VXStatus VX_E_BAD_REPLY = 0xC1001015u;     // missing field or reply not for the request
// Foundation statuses of our own (same 0xC100xxxx family).
constexpr VXStatus VX_E_FAILED = 0xC1001001u;        // generic failure of a system call
constexpr VXStatus VX_E_INVALID = 0xC1001002u;       // invalid argument or malformed data
constexpr VXStatus VX_E_NO_MEMORY = 0xC1001003u;     // allocation refused
constexpr VXStatus VX_E_TOO_LARGE = 0xC1001004u;     // over a hard limit (frames, texts, counts)
constexpr VXStatus VX_E_CLOSED = 0xC1001005u;        // the peer closed the connection
constexpr VXStatus VX_E_INTERRUPTED = 0xC1001006u;   // woken by another thread

} // namespace vexa

extern "C" {
// The calling thread's last status (thread-local).
vexa::VXStatus vx_status_getLastError();
void vx_status_setLastError(vexa::VXStatus status);
}
