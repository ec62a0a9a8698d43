#include "platform/vexamarkup/XmlFile.h"

#include <algorithm>
#include <new>
#include <pugixml.hpp>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/vexacore/VXFile.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexamarkup/XmlArena.h"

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

// Writes text already cleaned, escaped the way pugixml escapes it (so files
// written before stay byte-identical).
void putEscaped(std::string& out, std::string_view t, bool attr) {
    size_t from = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char* rep = nullptr;
        switch (t[i]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': if (!attr) rep = "&gt;"; break;
        case '"': if (attr) rep = "&quot;"; break;
        case '\t': if (attr) rep = "&#09;"; break;
        case '\n': if (attr) rep = "&#10;"; break;
        case '\r': if (attr) rep = "&#13;"; break;
        default: break;
        }
        if (!rep) continue;
        out.append(t.data() + from, i - from);
        out.append(rep);
        from = i + 1;
    }
    out.append(t.data() + from, t.size() - from);
}

// cleanText + putEscaped; plain ASCII (the usual case) is not copied first.
void putText(std::string& out, std::string_view in, bool elementText) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n') || (c == '\r' && elementText)) break;
        ++i;
    }
    if (i == n) {
        putEscaped(out, in, !elementText);
        return;
    }
    // The prefix is ASCII, so the rest starts on a character boundary.
    putEscaped(out, std::string_view(in).substr(0, i), !elementText);
    putEscaped(out, cleanText(std::string(in.substr(i)), elementText), !elementText);
}

bool plainName(std::string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80 || !(i == 0 ? nameStart(c) : nameChar(c))) return false;
    }
    return true;
}

void putName(std::string& out, const std::string& name) {
    if (plainName(name))
        out += name;
    else
        out += cleanName(name);
}

std::string foldedName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = vexa::vxLowerAscii(c);
    return out;
}

// The element's attributes as views of the parsed text, in the store. A name
// given twice (in any case) keeps its first spelling and takes the last value,
// as setAttr does; long lists are checked through a set so that a hostile
// file cannot make this quadratic.
const void* viewAttributes(pugi::xml_node from, detail::Arena& arena, std::unordered_set<std::string>& seen) {
    size_t count = 0;
    for (pugi::xml_attribute a = from.first_attribute(); a; a = a.next_attribute()) ++count;
    if (count == 0) return nullptr;
    auto* v = static_cast<detail::ViewedAttrs*>(arena.allocateRaw(detail::ViewedAttrs::bytes(count)));
    v->count = 0;
    const bool big = count > 16;
    if (big) seen.clear();
    for (pugi::xml_attribute a = from.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        detail::ViewedAttr item{name, a.value(), std::strlen(name)};
        bool twice = false;
        if (!big || !seen.insert(foldedName(item.nameView())).second) {
            for (size_t i = 0; i < v->count; ++i) {
                if (detail::sameName(v->items()[i].nameView(), item.nameView())) {
                    v->items()[i].value = item.value;
                    twice = true;
                    break;
                }
            }
        }
        if (!twice) v->items()[v->count++] = item;
    }
    return v;
}

} // namespace

namespace detail {
class Store {
public:
    std::string text;   // parsed in place when it came from a file
    pugi::xml_document doc;
    Arena arena;
};
} // namespace detail

XmlFile::XmlFile(const VXString& path) {
    if (!path.empty()) load(path);
}

XmlFile::~XmlFile() { clear(); }

void XmlFile::clear() {
    clearChildren();
    // Nothing of the store is left in use once the children are gone.
    m_store.reset();
}

VXStatus XmlFile::load(const VXString& path) {
    clear();
    m_path = path;
    auto store = std::make_unique<detail::Store>();
    std::string& text = store->text;
    VXStatus status = vexa::VXFile::readAll(path, text, kMaxFileSize);
    vexa::VXLog& log = vexa::VXLog::platform();
    if (status == vexa::VX_E_TOO_LARGE) {
        log.error("XML file %s is larger than %zu bytes; not read", path.c_str(), kMaxFileSize);
    } else if (status != vexa::VX_OK) {
        log.debug("XML file %s cannot be read", path.c_str());
        status = vexa::VX_E_NOT_FOUND;
    }
    if (status != vexa::VX_OK) return m_status = status;
    // The text is ours: pugixml parses it where it is.
    m_store = std::move(store);
    status = parseBuffer(text.data(), text.size(), true);
    if (status != vexa::VX_OK) log.error("XML file %s not loaded", path.c_str());
    return m_status = status;
}

VXStatus XmlFile::parse(const VXString& text) {
    clear();
    m_store = std::make_unique<detail::Store>();
    return parseBuffer(const_cast<char*>(text.data()), text.size(), false);
}

VXStatus XmlFile::parseBuffer(char* data, size_t size, bool inPlace) {
    auto fail = [this](VXStatus status) {
        clear();
        return m_status = status;
    };
    vexa::VXLog& log = vexa::VXLog::platform();
    if (size > kMaxFileSize) {
        log.error("XML text of %zu bytes is over the limit", size);
        return fail(vexa::VX_E_TOO_LARGE);
    }
    pugi::xml_document& doc = m_store->doc;
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    pugi::xml_parse_result r = inPlace ? doc.load_buffer_inplace(data, size, options, pugi::encoding_auto)
                                       : doc.load_buffer(data, size, options, pugi::encoding_auto);
    if (!r) {
        log.error("XML parse error: %s at offset %td", r.description(), r.offset);
        return fail(vexa::VX_E_INVALID);
    }
    if (!doc.document_element()) {
        log.error("XML parse error: no element");
        return fail(vexa::VX_E_INVALID);
    }
    detail::Arena& arena = m_store->arena;
    auto newNode = [&arena](const char* name) {
        auto* n = ::new (arena.allocate(sizeof(XmlNode))) XmlNode();
        n->name.assign(name);
        return n;
    };
    struct Step {
        pugi::xml_node from;
        XmlNode* to;
        int depth;
    };
    std::vector<Step> todo;
    std::vector<XmlObject*> scratch;
    std::unordered_set<std::string> seen;
    // Only elements at the top: the text around the root is layout.
    for (pugi::xml_node child : doc.children()) {
        if (child.type() != pugi::node_element) continue;
        XmlNode* n = newNode(child.name());
        m_children.emplace_back(n);
        todo.push_back({child, n, 1});
    }
    // Depth-first without recursion; each list is pushed reversed so the
    // first child is taken first.
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty()) {
        Step s = todo.back();
        todo.pop_back();
        if (s.depth > kMaxDepth) {
            log.error("XML document nested deeper than %d levels", kMaxDepth);
            return fail(vexa::VX_E_TOO_LARGE);
        }
        // Attributes are read from the parsed text until they are changed.
        s.to->m_view = viewAttributes(s.from, arena, seen);
        scratch.clear();
        size_t pushed = todo.size();
        for (pugi::xml_node child = s.from.first_child(); child; child = child.next_sibling()) {
            switch (child.type()) {
            case pugi::node_element: {
                XmlNode* n = newNode(child.name());
                scratch.push_back(n);
                todo.push_back({child, n, s.depth + 1});
                break;
            }
            case pugi::node_pcdata:
            case pugi::node_cdata:
            {
                auto* t = ::new (arena.allocate(sizeof(XmlText))) XmlText(VXString());
                t->text.assign(child.value());
                scratch.push_back(t);
            }
                break;
            default:
                break;
            }
        }
        auto& kids = s.to->m_children;
        kids.reserve(scratch.size());
        for (XmlObject* k : scratch) kids.emplace_back(k);
        std::reverse(todo.begin() + std::ptrdiff_t(pushed), todo.end());
    }
    return m_status = vexa::VX_OK;
}

VXString XmlFile::serialize() const {
    std::string out;
    out.reserve(size_t(1) << 12);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Open {
        const XmlNode* node;
        size_t next;      // index of the next child to write
        bool hasContent;  // ">" written
    };
    std::vector<Open> stack;
    std::vector<std::pair<std::string_view, std::string_view>> attrs;
    std::vector<std::string> names;
    auto start = [&](const XmlNode* n) {
        out += '<';
        putName(out, n->name);
        attrs.clear();
        if (n->m_view) {
            const auto& v = *static_cast<const detail::ViewedAttrs*>(n->m_view);
            for (size_t i = 0; i < v.count; ++i) attrs.emplace_back(v.items()[i].nameView(), v.items()[i].value);
        } else {
            for (const auto& a : n->m_attributes) attrs.emplace_back(a.first, a.second);
        }
        bool plain = true;
        for (const auto& a : attrs) plain = plain && plainName(a.first);
        names.clear();
        for (const auto& a : attrs) {
            if (plain) {
                out += ' ';
                out += a.first;
            } else {
                // Two names that clean to the same text, without regard to
                // case (as loading merges them): keep the first.
                std::string attrName = cleanName(std::string(a.first));
                std::string folded = foldedName(attrName);
                if (std::find(names.begin(), names.end(), folded) != names.end()) continue;
                out += ' ';
                out += attrName;
                names.push_back(std::move(folded));
            }
            out += "=\"";
            putText(out, a.second, false);
            out += '"';
        }
        stack.push_back({n, 0, false});
    };
    for (const auto& top : m_children) {
        if (!top->isNode()) continue;
        start(static_cast<const XmlNode*>(top.get()));
        while (!stack.empty()) {
            Open& o = stack.back();
            const auto& kids = o.node->m_children;
            if (o.next == kids.size()) {
                if (o.hasContent) {
                    out += "</";
                    putName(out, o.node->name);
                    out += '>';
                } else {
                    out += "/>";
                }
                stack.pop_back();
                continue;
            }
            const XmlObject& child = *kids[o.next++];
            size_t mark = out.size();
            if (!o.hasContent) out += '>';
            if (child.isNode()) {
                o.hasContent = true;
                start(static_cast<const XmlNode*>(&child));
                continue;
            }
            putText(out, static_cast<const XmlText&>(child).text, true);
            // Text that cleans to nothing is not written; an element left
            // with nothing else is written empty.
            if (!o.hasContent && out.size() == mark + 1)
                out.resize(mark);
            else
                o.hasContent = true;
        }
    }
    out += '\n';
    return VXString(std::move(out));
}
VXStatus XmlFile::save(const VXString& path) const {
    if (path.empty()) return vexa::VX_E_INVALID;
    VXString text = serialize();
    return vexa::VXFile::writeAtomic(path, text) == vexa::VX_OK ? vexa::VX_OK : vexa::VX_E_FAILED;
}

} // namespace xml
