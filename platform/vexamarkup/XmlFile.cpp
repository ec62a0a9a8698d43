#include "platform/vexamarkup/XmlFile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <pugixml.hpp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/vexacore/VXFile.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexamarkup/XmlArena.h"

namespace xml {

using vexa::VXStatus;

namespace detail {

// What serialize writes into: grown with realloc, which for a large
// document moves pages instead of copying them.
class OutBuf {
public:
    OutBuf() = default;
    OutBuf(const OutBuf&) = delete;
    OutBuf& operator=(const OutBuf&) = delete;
    ~OutBuf() { std::free(m_data); }
    void append(const char* p, size_t n) {
        if (n > m_cap - m_size) grow(n);
        std::memcpy(m_data + m_size, p, n);
        m_size += n;
    }
    OutBuf& operator+=(std::string_view t) {
        append(t.data(), t.size());
        return *this;
    }
    OutBuf& operator+=(char c) {
        if (m_size == m_cap) grow(1);
        m_data[m_size++] = c;
        return *this;
    }
    size_t size() const { return m_size; }
    const char* data() const { return m_data; }
    void resize(size_t n) { m_size = n; }   // shrinks only
    // With a file to write to, what is held goes there once it is over a
    // block, so that a large document is never held whole.
    void sendTo(vexa::VXAtomicFile* file) { m_file = file; }
    void flushIfFull() {
        if (m_file && m_size >= kBlock) flush();
    }
    void flush() {
        m_file->write(m_data, m_size);
        m_size = 0;
    }

private:
    void grow(size_t n) {
        size_t cap = std::max(m_cap * 2, std::max(m_size + n, size_t(1) << 16));
        void* p = std::realloc(m_data, cap);
        if (!p) throw std::bad_alloc();
        m_data = static_cast<char*>(p);
        m_cap = cap;
    }
    static constexpr size_t kBlock = size_t(1) << 20;
    char* m_data = nullptr;
    size_t m_size = 0, m_cap = 0;
    vexa::VXAtomicFile* m_file = nullptr;
};

} // namespace detail

using detail::OutBuf;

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
void putEscaped(OutBuf& out, std::string_view t, bool attr) {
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
        out += rep;
        from = i + 1;
    }
    out.append(t.data() + from, t.size() - from);
}

// Bytes that putText must look at: bit 1 in attribute values, bit 2 in
// element text (escaped, or cleaned by cleanText).
struct SpecialBytes {
    unsigned char bits[256] = {};
    SpecialBytes() {
        for (int c = 0; c < 256; ++c) {
            bool attr = c >= 0x80 || c < 0x20 || c == '&' || c == '<' || c == '"';
            bool text = c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n') || c == '&' || c == '<' || c == '>';
            bits[c] = static_cast<unsigned char>((attr ? 1 : 0) | (text ? 2 : 0));
        }
    }
};
const SpecialBytes kSpecial;

// cleanText + putEscaped; text with nothing to escape or clean (the usual
// case) is written in one piece, other plain ASCII is not copied first.
void putText(OutBuf& out, std::string_view in, bool elementText) {
    const unsigned char mask = elementText ? 2 : 1;
    bool special = false;
    for (char ch : in) {
        if (kSpecial.bits[static_cast<unsigned char>(ch)] & mask) {
            special = true;
            break;
        }
    }
    if (!special) {
        out += in;
        return;
    }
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

void putName(OutBuf& out, const std::string& name) {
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
// `distinct`: the caller knows that no two names are the same.
const void* storeAttributes(const detail::ViewedAttr* items, size_t count, detail::Arena& arena,
                            std::unordered_set<std::string>& seen, bool distinct = false) {
    if (count == 0) return nullptr;
    auto* v = static_cast<detail::ViewedAttrs*>(arena.allocateRaw(detail::ViewedAttrs::bytes(count)));
    v->count = 0;
    v->reserved = uint32_t(count);
    if (distinct) {
        std::memcpy(v->items(), items, count * sizeof(detail::ViewedAttr));
        v->count = uint32_t(count);
        return v;
    }
    const bool big = count > 16;
    if (big) seen.clear();
    for (size_t k = 0; k < count; ++k) {
        const detail::ViewedAttr& item = items[k];
        bool twice = false;
        if (!big || !seen.insert(foldedName(item.nameView())).second) {
            for (size_t i = 0; i < v->count; ++i) {
                if (detail::sameName(v->items()[i].nameView(), item.nameView())) {
                    v->items()[i].value = item.value;
                    v->items()[i].valueSize = item.valueSize;
                    twice = true;
                    break;
                }
            }
        }
        if (!twice) v->items()[v->count++] = item;
    }
    return v;
}

const void* viewAttributes(pugi::xml_node from, detail::Arena& arena, std::unordered_set<std::string>& seen,
                           std::vector<detail::ViewedAttr>& items) {
    items.clear();
    for (pugi::xml_attribute a = from.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        const char* value = a.value();
        items.push_back({name, value, uint32_t(std::strlen(name)), uint32_t(std::strlen(value))});
    }
    return storeAttributes(items.data(), items.size(), arena, seen);
}

std::atomic<bool> g_directParse{true};
std::atomic<size_t> g_directReads{0};

// Byte classes of the one-pass reader, looked up rather than compared.
enum : unsigned char { kSpace = 1, kNameStart = 2, kNameChar = 4, kTextStop = 8, kValueStop = 16 };
struct ReaderBytes {
    unsigned char bits[256] = {};
    ReaderBytes() {
        for (int c = 0; c < 256; ++c) {
            unsigned char b = 0;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') b |= kSpace;
            bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
            if (start) b |= kNameStart | kNameChar;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') b |= kNameChar;
            if (c == '<' || c == '&' || c == '\r' || c == 0) b |= kTextStop;
            if (c < 0x20 || c == '&' || c == '<' || c == '"' || c == '\'') b |= kValueStop;
            bits[c] = b;
        }
    }
};
const ReaderBytes kReader;
bool is(char c, unsigned char cls) { return kReader.bits[static_cast<unsigned char>(c)] & cls; }
bool isSpace(char c) { return is(c, kSpace); }
bool asciiNameStart(char c) { return is(c, kNameStart); }
bool asciiNameChar(char c) { return is(c, kNameChar); }

} // namespace

namespace detail {
void setDirectParse(bool on) { g_directParse.store(on); }
size_t directReads() { return g_directReads.load(); }

class Store {
public:
    std::string text;   // parsed in place when it came from a file
    pugi::xml_document doc;
    Arena arena;
};
} // namespace detail

XmlFile::XmlFile(const VXString& path) {
    clear();
    if (!path.empty()) load(path);
}

XmlFile::~XmlFile() {
    clearChildren();
    m_store.reset();
}

void XmlFile::clear() {
    clearChildren();
    // Nothing of the store is left in use once the children are gone; a
    // fresh one takes what is read or built next.
    m_store = std::make_unique<detail::Store>();
    m_arena = &m_store->arena;
}

VXStatus XmlFile::load(const VXString& path) {
    clear();
    m_path = path;
    std::string& text = m_store->text;
    VXStatus status = vexa::VXFile::readAll(path, text, kMaxFileSize, &m_readError);
    vexa::VXLog& log = vexa::VXLog::platform();
    if (status == vexa::VX_E_TOO_LARGE) {
        log.error("XML file %s is larger than %zu bytes; not read", path.c_str(), kMaxFileSize);
    } else if (status != vexa::VX_OK) {
        log.debug("XML file %s cannot be read", path.c_str());
        status = vexa::VX_E_NOT_FOUND;
    }
    if (status != vexa::VX_OK) {
        clear();
        return m_status = status;
    }
    // The text is ours: it is parsed where it is.
    status = parseBuffer(text.data(), text.size(), true);
    if (status != vexa::VX_OK) log.error("XML file %s not loaded", path.c_str());
    return m_status = status;
}

VXStatus XmlFile::parse(const VXString& text) {
    clear();
    m_readError = 0;
    if (text.size() > kMaxFileSize) {
        vexa::VXLog::platform().error("XML text of %zu bytes is over the limit", text.size());
        return m_status = vexa::VX_E_TOO_LARGE;
    }
    // A copy of its own, which the elements view as they do a file's text.
    m_store->text = text;
    return parseBuffer(m_store->text.data(), m_store->text.size(), true);
}

// The plain form of XML this system writes, read in one pass into the tree:
// an optional declaration as save() writes it, one root element, attributes
// without references or control characters, text without references or CR,
// no comments, CDATA, declarations or instructions, ASCII names. Anything
// else (including every error) returns false, leaving the document empty,
// and goes to pugixml, so what a document holds does not depend on which one
// read it.
bool XmlFile::readDirect(const char* p, size_t size) {
    const char* const end = p + size;
    static constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (size >= kDecl.size() && std::memcmp(p, kDecl.data(), kDecl.size()) == 0) p += kDecl.size();
    detail::Arena& arena = m_store->arena;
    struct Open {
        XmlNode* node;
        size_t first;   // its children start here in `pending`
    };
    std::vector<Open> open;
    std::vector<XmlObject*> pending;
    std::vector<detail::ViewedAttr> attrs;
    std::unordered_set<std::string> seen;
    bool ok = false;
    auto skipSpace = [&] {
        const char* from = p;
        while (p < end && isSpace(*p)) ++p;
        return p > from;
    };
    // Leaves p after the name; false unless a plain ASCII name ends there.
    auto name = [&]() {
        if (p == end || !asciiNameStart(*p)) return false;
        while (p < end && asciiNameChar(*p)) ++p;
        return p == end || static_cast<unsigned char>(*p) < 0x80;
    };
    // The same, guessing that the name is `guess` (a name read before, in
    // the text): siblings repeat their names and attributes, and one compare
    // costs less than a byte-by-byte scan that ends in a missed branch.
    // `hit` tells whether the guess was right.
    auto guessedName = [&](std::string_view guess, bool& hit) {
        hit = false;
        const size_t n = guess.size();
        if (n - 1 < 8 && end - p > 8 && end - guess.data() >= 8) {
            uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, guess.data(), 8);
            const uint64_t mask = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
            if (std::endian::native == std::endian::little && ((a ^ b) & mask) == 0 && !asciiNameChar(p[n]) &&
                static_cast<unsigned char>(p[n]) < 0x80) {
                p += n;
                hit = true;
                return true;
            }
        }
        return name();
    };
    // Per depth, the last element read there (its name and attributes).
    struct Last {
        std::string_view name;
        const detail::ViewedAttrs* attrs = nullptr;
    };
    std::vector<Last> last(size_t(kMaxDepth) + 1);
    skipSpace();
    while (true) {
        // At the '<' of a start tag.
        if (end - p < 2 || *p != '<') break;
        ++p;
        const char* nameFrom = p;
        Last& seenHere = last[std::min(open.size(), size_t(kMaxDepth))];
        bool hit = false;
        if (!guessedName(seenHere.name, hit)) break;
        const std::string_view nodeName(nameFrom, size_t(p - nameFrom));
        if (open.size() + 1 > size_t(kMaxDepth)) break;
        auto* node = ::new (arena.allocate(sizeof(XmlNode))) XmlNode(&arena, nodeName);
        if (open.empty()) {
            if (!m_children.empty()) {
                // A second root: pugixml's to judge.
                std::unique_ptr<XmlObject> gone(node);
                break;
            }
            m_children.emplace_back(node);
        } else {
            pending.push_back(node);
        }
        attrs.clear();
        // Every name as the one at its place in the last element here (whose
        // names are distinct): these are distinct as well.
        bool asBefore = true;
        bool closed = false, good = false;
        while (true) {
            bool space = skipSpace();
            if (p == end) break;
            if (*p == '>') {
                ++p;
                good = true;
                break;
            }
            if (*p == '/') {
                if (end - p < 2 || p[1] != '>') break;
                p += 2;
                closed = good = true;
                break;
            }
            if (!space) break;
            const char* attrFrom = p;
            const size_t k = attrs.size();
            if (seenHere.attrs && k < seenHere.attrs->count) {
                if (!guessedName(seenHere.attrs->items()[k].nameView(), hit)) break;
                asBefore = asBefore && hit;
            } else {
                if (!name()) break;
                asBefore = false;
            }
            const char* attrTo = p;
            skipSpace();
            if (p == end || *p != '=') break;
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\'')) break;
            const char quote = *p++;
            const char* valueFrom = p;
            // Either quote stops the scan; the other one is taken back.
            while (p < end && (!is(*p, kValueStop) || (*p != quote && (*p == '"' || *p == '\'')))) ++p;
            if (p == end || *p != quote) break;
            attrs.push_back({attrFrom, valueFrom, uint32_t(attrTo - attrFrom), uint32_t(p - valueFrom)});
            ++p;
        }
        if (!good) break;
        node->m_view = storeAttributes(attrs.data(), attrs.size(), arena, seen, asBefore);
        seenHere = {nodeName, static_cast<const detail::ViewedAttrs*>(node->m_view)};
        if (!closed) open.push_back({node, pending.size()});
        // Content up to the next start tag, closing the elements that end.
        bool next = false;
        while (!open.empty()) {
            const char* textFrom = p;
            while (p < end && !is(*p, kTextStop)) ++p;
            if (p == end || *p != '<') break;
            if (p > textFrom) {
                pending.push_back(::new (arena.allocate(sizeof(XmlText)))
                                      XmlText(std::string_view(textFrom, size_t(p - textFrom)), true));
            }
            if (end - p < 2) break;
            if (p[1] != '/') {
                next = p[1] != '!' && p[1] != '?';
                break;
            }
            XmlNode* top = open.back().node;
            p += 2;
            const size_t n = top->name.size();
            if (size_t(end - p) < n || std::memcmp(p, top->name.data(), n) != 0) break;
            p += n;
            if (p < end && (asciiNameChar(*p) || static_cast<unsigned char>(*p) >= 0x80)) break;
            skipSpace();
            if (p == end || *p != '>') break;
            ++p;
            auto& kids = top->m_children;
            const size_t first = open.back().first;
            kids.reserve(pending.size() - first);
            for (size_t i = first; i < pending.size(); ++i) kids.emplace_back(pending[i]);
            pending.resize(first);
            open.pop_back();
        }
        if (next) continue;
        if (open.empty()) {
            skipSpace();
            ok = p == end;
        }
        break;
    }
    if (ok) {
        g_directReads.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // Not ours to read: undo what was built.
    for (XmlObject* obj : pending) std::unique_ptr<XmlObject> gone(obj);
    clearChildren();
    arena.release();
    return false;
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
    if (inPlace && g_directParse.load(std::memory_order_relaxed) && readDirect(data, size))
        return m_status = vexa::VX_OK;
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
        n->m_arena = &arena;
        n->m_carved = true;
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
    std::vector<detail::ViewedAttr> items;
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
        s.to->m_view = viewAttributes(s.from, arena, seen, items);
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
                t->m_carved = true;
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
    OutBuf out;
    write(out);
    return VXString(out.data(), out.size());
}

void XmlFile::write(OutBuf& out) const {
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
            for (size_t i = 0; i < v.count; ++i) attrs.emplace_back(v.items()[i].nameView(), v.items()[i].valueView());
        } else {
            for (const auto& a : n->attrList()) attrs.emplace_back(a.first, a.second);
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
            out.flushIfFull();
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
}
VXStatus XmlFile::save(const VXString& path, VXString* reason) const {
    if (reason) reason->clear();
    if (path.empty()) {
        if (reason) *reason = "No file name";
        return vexa::VX_E_INVALID;
    }
    vexa::VXAtomicFile file;
    VXStatus s = file.begin(path);
    if (s == vexa::VX_OK) {
        OutBuf out;
        out.sendTo(&file);
        write(out);
        out.flush();
        s = file.commit();
    }
    if (s == vexa::VX_OK) return vexa::VX_OK;
    if (reason) *reason = file.reason();
    return vexa::VX_E_FAILED;
}

} // namespace xml
