// XmlFile: an XML document. The document itself is an XmlNode with an empty
// name whose children are the file's top-level elements, so
//     xml::XmlFile f(path);  xml::XmlNode* cfg = f.findNode("config");
// finds the root element (null when the file is missing, empty or broken).
//
// Loading refuses files over kMaxFileSize and documents nested deeper than
// kMaxDepth; every failure gives a non-zero status and a line on
// vexa::VXLog::platform(), and leaves the document empty.
// Elements, texts and attribute values read or added are kept in the
// document's block store, given back only by clear(), load() or parse(): a
// document is made or read, then used and dropped, not edited for ever.
// Whitespace-only text between elements is kept, so saving a loaded file
// writes it back byte for byte; comments, processing instructions and the
// DOCTYPE are dropped.
//
// save() writes the XML declaration, then the tree exactly as it is held (no
// indentation is added: writers put "\n" and tabs in as text), into a
// temporary file in the target's folder, flushes it to the disk and renames it
// over the target. A failed save leaves the old file as it was.
#pragma once
#include <cstddef>
#include <memory>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"
#include "platform/vexamarkup/XmlNode.h"

namespace xml {

namespace detail {
class Store;
class OutBuf;
}

class XmlFile : public XmlNode {
public:
    static constexpr size_t kMaxFileSize = 64u << 20;
    static constexpr int kMaxDepth = 256;

    // An empty path gives an empty document; otherwise the file is loaded
    // when it exists (status() tells how that went; VX_E_NOT_FOUND when it
    // does not exist).
    explicit XmlFile(const VXString& path = "");
    ~XmlFile() override;

    // 0 when read. VX_E_NOT_FOUND: missing or unreadable; VX_E_TOO_LARGE: over
    // the size or depth limit; VX_E_INVALID: not well-formed XML, or no element.
    vexa::VXStatus load(const VXString& path);
    // Parses text held in memory (same limits and statuses as load).
    vexa::VXStatus parse(const VXString& text);
    // 0 when written. VX_E_FAILED when the file could not be written (logged);
    // `reason`, when given, then says why as the system does.
    vexa::VXStatus save(const VXString& path, VXString* reason = nullptr) const;
    // The text save() writes.
    VXString serialize() const;

    void clear();
    vexa::VXStatus status() const { return m_status; }
    // The system's errno when the last load could not read the file (its
    // status then VX_E_NOT_FOUND), else 0.
    int readError() const { return m_readError; }
    const VXString& path() const { return m_path; }

private:
    vexa::VXStatus parseBuffer(char* data, size_t size, bool inPlace);
    bool readDirect(const char* data, size_t size);
    void write(detail::OutBuf& out) const;

    // What a load read in: the parsed text the elements view, and the block
    // store they live in.
    std::unique_ptr<detail::Store> m_store;
    vexa::VXStatus m_status = vexa::VX_OK;
    int m_readError = 0;
    VXString m_path;
};

} // namespace xml
