// VXException and the container exceptions. Only the container templates and
// the queue throw; every exception carries its class name, the source file and
// line of the check, the thread's last status and a text.
#pragma once
#include <exception>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

// Gives the containers one exception base that copies its texts, so a caught exception does not
// depend on the strings of the place that threw it. The macro below stamps out the concrete types,
// which add nothing but their name, so a handler can catch one kind or the base.
class VXException : public std::exception {
public:
    VXException(const char* className, const char* sourceFile, int line, VXStatus status,
                const VXString& text = VXString())
        : m_className(className), m_sourceFile(sourceFile), m_line(line), m_status(status), m_text(text) {
        m_what = m_className + " at " + m_sourceFile + ":" + VXString::valueOf(line);
    }
    const char* what() const noexcept override { return m_what.c_str(); }
    const VXString& getClassName() const { return m_className; }
    const VXString& getSourceFile() const { return m_sourceFile; }
    int getLine() const { return m_line; }
    VXStatus getStatus() const { return m_status; }
    const VXString& getText() const { return m_text; }

private:
    VXString m_className;
    VXString m_sourceFile;
    int m_line;
    VXStatus m_status;
    VXString m_text;
    VXString m_what;
};

// The default status is evaluated at each throw, on the throwing thread, so it must be read before
// another call replaces it.
#define VX_DECLARE_EXCEPTION(Name)                                                      \
    class Name : public VXException {                                                   \
    public:                                                                             \
        Name(const char* sourceFile, int line, VXStatus status = vx_status_getLastError(), \
             const VXString& text = VXString())                                         \
            : VXException(#Name, sourceFile, line, status, text) {}                     \
    };

// These lines take no semicolon, since the macro ends with its own.
VX_DECLARE_EXCEPTION(VXIndexOutOfBoundsException)
VX_DECLARE_EXCEPTION(VXNoSuchElementException)
VX_DECLARE_EXCEPTION(VXIllegalStateException)
VX_DECLARE_EXCEPTION(VXMemoryException)
VX_DECLARE_EXCEPTION(VXConcurrentModificationException)
VX_DECLARE_EXCEPTION(VXQueueTimeoutException)
VX_DECLARE_EXCEPTION(VXQueueInactiveException)
VX_DECLARE_EXCEPTION(VXQueueInterruptedException)

} // namespace vexa
