#include "platform/vexamarkup/XmlFile.h"

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/vexacore/VXFile.h"
#include "platform/vexacore/VXLog.h"

namespace xml {

using vexa::VXStatus;

namespace {

// Valid UTF-8 of `in`: bad sequences become U+FFFD and the control
// characters XML 1.0 forbids are dropped, so the file always parses. In
// element text a CR (alone or before LF) is written as the LF every parser
// reads it as, so what is saved is what loads back.
std::string cleanText(const std::string& in, bool elementText = false) {
    std::string out;
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            if (c == '\r' && elementText) {
                if (i + 1 < n && p[i + 1] == '\n') ++i;
                c = '\n';
            }
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += char(c);
            ++i;
            continue;
        }
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (c > 0xF4) len = 0;
        bool ok = len > 0 && i + len <= n;
        uint32_t cp = 0;
        if (ok) {
            cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
            for (size_t k = 1; k < len && ok; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) ok = false;
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            // Overlong forms, surrogates, beyond U+10FFFF, U+FFFE/U+FFFF.
            if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                       (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF))
                ok = false;
        }
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

bool nameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80; }
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// An XML name: characters that cannot be in one become '_'.
std::string cleanName(const std::string& in) {
    std::string out = cleanText(in);
    if (out.empty()) return "_";
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (i == 0 ? !nameStart(c) : !nameChar(c)) out[i] = '_';
    }
    return out;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

} // namespace

XmlFile::XmlFile(const VXString& path) {
    if (!path.empty()) load(path);
}

VXStatus XmlFile::load(const VXString& path) {
    clear();
    m_path = path;
    std::string text;
    VXStatus status = vexa::VXFile::readAll(path, text, kMaxFileSize);
    vexa::VXLog& log = vexa::VXLog::platform();
    if (status == vexa::VX_E_TOO_LARGE) {
        log.error("XML file %s is larger than %zu bytes; not read", path.c_str(), kMaxFileSize);
    } else if (status != vexa::VX_OK) {
        log.debug("XML file %s cannot be read", path.c_str());
        status = vexa::VX_E_NOT_FOUND;
    }
    if (status != vexa::VX_OK) return m_status = status;
    status = parse(text);
    if (status != vexa::VX_OK) log.error("XML file %s not loaded", path.c_str());
    return m_status = status;
}

VXStatus XmlFile::parse(const VXString& text) {
    clear();
    vexa::VXLog& log = vexa::VXLog::platform();
    if (text.size() > kMaxFileSize) {
        log.error("XML text of %zu bytes is over the limit", text.size());
        return m_status = vexa::VX_E_TOO_LARGE;
    }
    pugi::xml_document doc;
    unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
    if (!r) {
        log.error("XML parse error: %s at offset %td", r.description(), r.offset);
        return m_status = vexa::VX_E_INVALID;
    }
    if (!doc.document_element()) {
        log.error("XML parse error: no element");
        return m_status = vexa::VX_E_INVALID;
    }
    struct Step {
        pugi::xml_node from;
        XmlNode* to;
        int depth;
    };
    std::vector<Step> todo;
    // Only elements at the top: the text around the root is layout.
    for (pugi::xml_node child : doc.children())
        if (child.type() == pugi::node_element) todo.push_back({child, addNode(child.name()), 1});
    // Depth-first without recursion; each list is pushed reversed so the
    // first child is taken first.
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty()) {
        Step s = todo.back();
        todo.pop_back();
        if (s.depth > kMaxDepth) {
            clear();
            log.error("XML document nested deeper than %d levels", kMaxDepth);
            return m_status = vexa::VX_E_TOO_LARGE;
        }
        for (pugi::xml_attribute a : s.from.attributes()) s.to->setAttr(a.name(), a.value());
        std::vector<Step> kids;
        for (pugi::xml_node child : s.from.children()) {
            switch (child.type()) {
            case pugi::node_element:
                kids.push_back({child, s.to->addNode(child.name()), s.depth + 1});
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata:
                s.to->addString(child.value());
                break;
            default:
                break;
            }
        }
        todo.insert(todo.end(), kids.rbegin(), kids.rend());
    }
    return m_status = vexa::VX_OK;
}

VXString XmlFile::serialize() const {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    struct Step {
        const XmlNode* from;
        pugi::xml_node to;
    };
    std::vector<Step> todo;
    for (const XmlNode* top : elements()) {
        todo.push_back({top, doc.append_child(cleanName(top->name).c_str())});
    }
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty()) {
        Step s = todo.back();
        todo.pop_back();
        for (int i = 0; i < s.from->attributeCount(); ++i) {
            std::string attrName = cleanName(s.from->attributeName(i));
            // Two names that clean to the same text: keep the first.
            if (s.to.attribute(attrName.c_str())) continue;
            s.to.append_attribute(attrName.c_str()) = cleanText(s.from->attributeValue(i)).c_str();
        }
        std::vector<Step> kids;
        for (const auto& child : s.from->children()) {
            if (const XmlNode* n = child->asNode()) {
                kids.push_back({n, s.to.append_child(cleanName(n->name).c_str())});
            } else {
                std::string t = cleanText(static_cast<const XmlText&>(*child).text, true);
                if (!t.empty()) s.to.append_child(pugi::node_pcdata).set_value(t.c_str());
            }
        }
        todo.insert(todo.end(), kids.rbegin(), kids.rend());
    }
    StringWriter w;
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    w.text += '\n';
    return VXString(std::move(w.text));
}

VXStatus XmlFile::save(const VXString& path) const {
    if (path.empty()) return vexa::VX_E_INVALID;
    VXString text = serialize();
    return vexa::VXFile::writeAtomic(path, text) == vexa::VX_OK ? vexa::VX_OK : vexa::VX_E_FAILED;
}

} // namespace xml
