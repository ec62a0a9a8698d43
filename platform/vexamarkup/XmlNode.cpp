/*
 * Builds, searches and frees the element tree, and keeps each element's attributes in one of two
 * forms: a list of views in the document's block store, or a list of strings the element owns.
 * While m_view is set, findAttr reads the views and ignores the strings. Calls that count
 * attributes or return string references copy the views into strings once, and the next change
 * then drops the views and works on the strings alone. Objects carved from a store never free
 * their own room, so the store must outlive them.
 */
#include "platform/vexamarkup/XmlNode.h"

#include <charconv>
#include <cstring>
#include <new>
#include <tuple>
#include "platform/vexamarkup/XmlArena.h"

namespace xml {

namespace {
using detail::sameName;
const VXString kEmpty;
} // namespace

void XmlObject::operator delete(XmlObject* p, std::destroying_delete_t) {
    // Objects of a document's store go with the store.
    const bool carved = p->m_carved;
    // A destroying delete has to run the destructor itself, and m_carved cannot be read once it
    // has run, hence the copy taken first.
    p->~XmlObject();
    if (!carved) ::operator delete(p);
}

namespace {
// True when the characters lie inside the string object itself, as a short name like "row" does in
// libraries with a small-string buffer. Such a string has no heap block to free.
bool local(const std::string& s) {
    const char* self = reinterpret_cast<const char*>(&s);
    return s.data() >= self && s.data() < self + sizeof s;
}
} // namespace

// A child carved from a document's store that holds no memory of its own
// (most of a large document) needs no destructor run: the store frees it.
inline bool XmlNode::ownsNothing(const XmlObject& obj) {
    if (obj.isNode()) {
        // The capacity is tested, not the size: an emptied vector may still hold a block, which
        // would leak if the destructor were skipped.
        const auto* n = static_cast<const XmlNode*>(&obj);
        // Attributes of a carved element are strings of their own only once
        // they have been asked for as such.
        return n->m_carved && !n->m_ownedOnce && n->m_children.capacity() == 0 && local(n->name);
    }
    const auto& t = static_cast<const XmlText&>(obj);
    return t.m_carved && local(t.text);
}

XmlNode::XmlNode(const VXString& name) : XmlObject(Element), name(name) {}

// Clearing here leaves the vector's own destructor nothing to delete, which would otherwise
// recurse once per level of the tree.
XmlNode::~XmlNode() {
    clearChildren();
}

namespace {
// Counted in children, not bytes: with 20 children, step 0 asks for number 16, step 3 for number
// 19, and later steps ask for nothing.
constexpr size_t kPrefetch = 16;
} // namespace

// For a chain a > b > c below this element, a is put in `pending`; draining a puts b there and a
// dies childless; draining b deletes c at once. The call stack stays equally deep however long the
// chain is.
void XmlNode::clearChildren() {
    // Elements that still have children wait in a list until theirs are gone,
    // so a deep tree never recurses through the destructors; the rest are
    // deleted at once.
    std::vector<std::unique_ptr<XmlObject>> pending;
    auto drain = [&pending](std::vector<std::unique_ptr<XmlObject>>& kids) {
        const size_t n = kids.size();
        for (size_t i = 0; i < n; ++i) {
            // The walk waits on memory: ask for the children a few steps ahead.
            if (i + kPrefetch < n) __builtin_prefetch(kids[i + kPrefetch].get());
            auto& child = kids[i];
            if (child->isNode() && !static_cast<XmlNode&>(*child).m_children.empty())
                pending.push_back(std::move(child));
            else if (ownsNothing(*child))
                (void)child.release();   // its room goes with the store
            else
                child.reset();
        }
        // Each slot has been moved from, released or reset by now, so this only sets the size to
        // zero.
        kids.clear();
    };
    drain(m_children);
    m_children.shrink_to_fit();
    while (!pending.empty()) {
        // Taken out before draining, because drain pushes into `pending` and may move its storage.
        std::unique_ptr<XmlObject> obj = std::move(pending.back());
        pending.pop_back();
        drain(static_cast<XmlNode&>(*obj).m_children);
    }
}

// Direct child elements in document order, texts left out. The pointers are borrowed and die with
// the children.
std::vector<XmlNode*> XmlNode::elements() const {
    std::vector<XmlNode*> out;
    for (const auto& child : m_children)
        if (XmlNode* n = child->asNode()) out.push_back(n);
    return out;
}

// Looks at direct children only and returns the first match. The comparison is exact, whereas
// attribute names go through sameName.
XmlNode* XmlNode::findNode(const VXString& childName) const {
    for (const auto& child : m_children) {
        XmlNode* n = child->asNode();
        if (n && n->name == childName) return n;
    }
    return nullptr;
}

// The parent owns the new element; the pointer returned is for use only. The store is passed on,
// so whatever is added below it is carved from the same one.
XmlNode* XmlNode::addNode(const VXString& childName) {
    std::unique_ptr<XmlObject> node;
    XmlNode* p = m_arena ? ::new (m_arena->allocate(sizeof(XmlNode))) XmlNode(childName) : new XmlNode(childName);
    node.reset(p);
    p->m_arena = m_arena;
    // Must be set before push_back: if that throws, `node` deletes the element, and the flag
    // decides whether its room goes to operator delete.
    p->m_carved = m_arena != nullptr;
    m_children.push_back(std::move(node));
    return p;
}

// Adds a separate text object on each call, without joining it to a text just before it. Ownership
// is as in addNode.
XmlText* XmlNode::addString(const VXString& text) {
    std::unique_ptr<XmlObject> node;
    XmlText* p = m_arena ? ::new (m_arena->allocate(sizeof(XmlText))) XmlText(text) : new XmlText(text);
    node.reset(p);
    p->m_carved = m_arena != nullptr;
    m_children.push_back(std::move(node));
    return p;
}

XmlText* XmlNode::addValue(const VXValue& value) { return addString(value.toString()); }

// Finds a direct child by its address, not its content. After true the caller's pointer is dead,
// though the room of a carved child stays taken until the store goes.
bool XmlNode::removeChild(XmlObject* child) {
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            std::unique_ptr<XmlObject> gone = std::move(*it);
            m_children.erase(it);
            if (XmlNode* n = gone->asNode()) n->clearChildren();
            return true;
        }
    }
    return false;
}

// Joins the element's own texts and skips those of nested elements: <a>x<b>y</b>z</a> gives "xz".
VXString XmlNode::toString() const {
    VXString out;
    for (const auto& child : m_children)
        if (!child->isNode()) out += static_cast<const XmlText&>(*child).text;
    return out;
}

// ---- attributes

namespace {

const detail::ViewedAttrs& viewed(const void* view) { return *static_cast<const detail::ViewedAttrs*>(view); }

// Returns false both for a missing attribute and for text that does not convert; `out` keeps its
// value in either case, so a caller can preset a default.
template <class T, class Convert>
bool typedAttr(const XmlNode& node, std::string_view name, T& out, Convert convert) {
    std::string_view text;
    if (!node.getAttrText(name, text)) return false;
    bool ok = false;
    T v = convert(VXValue(VXString(text)), &ok);
    if (ok) out = v;
    return ok;
}

} // namespace

// Const readers may get here together, so call_once lets one of them build the list. m_view stays
// set, and lookups go on reading the views undisturbed.
void XmlNode::ownAttributes() const {
    std::call_once(m_owned, [this] {
        // Set even when there are no views: setAttrText calls this to make an element leave the
        // store form, and tests this flag to see that it has.
        m_ownedOnce = true;
        if (!m_view) return;
        const detail::ViewedAttrs& v = viewed(m_view);
        AttrList& list = ownedList();
        list.reserve(v.count);
        for (size_t i = 0; i < v.count; ++i)
            list.emplace_back(VXString(v.items()[i].nameView()), VXString(v.items()[i].valueView()));
    });
}

// Knows only the owned strings, so callers first make sure that the views were copied or that
// there are none. The shared empty list spares elements without attributes an allocation.
const XmlNode::AttrList& XmlNode::attrList() const {
    static const AttrList kNone;
    return m_attributes ? *m_attributes : kNone;
}

XmlNode::AttrList& XmlNode::ownedList() const {
    if (!m_attributes) m_attributes = std::make_unique<AttrList>();
    return *m_attributes;
}

// The copy comes first because it reads m_view. The pointer must then go: findAttr prefers the
// views and would miss changes made to the strings.
void XmlNode::detachAttributes() {
    if (!m_view) return;
    ownAttributes();
    m_view = nullptr;
}

// The views and the copied strings can exist side by side because they agree: once the copy is
// made, changes detach the views first.
int XmlNode::attributeCount() const {
    if (m_view) ownAttributes();
    return int(attrList().size());
}

// A negative index, or one at or past the count, gives the shared empty string. A reference into
// the list lasts only until the attributes change.
const VXString& XmlNode::attributeName(int index) const {
    if (m_view) ownAttributes();
    const AttrList& list = attrList();
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)].first : kEmpty;
}

const VXString& XmlNode::attributeValue(int index) const {
    if (m_view) ownAttributes();
    const AttrList& list = attrList();
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)].second : kEmpty;
}

// `out` points into the store or into an owned string, so it must not be kept across a change of
// the attributes or a clear of the document. It is untouched when nothing matches.
bool XmlNode::findAttr(std::string_view attrName, std::string_view& out) const {
    if (m_view) {
        const detail::ViewedAttrs& v = viewed(m_view);
        for (size_t i = 0; i < v.count; ++i) {
            if (sameName(v.items()[i].nameView(), attrName)) {
                out = v.items()[i].valueView();
                return true;
            }
        }
        return false;
    }
    for (const auto& a : attrList()) {
        if (sameName(a.first, attrName)) {
            out = a.second;
            return true;
        }
    }
    return false;
}

bool XmlNode::getAttrText(std::string_view attrName, std::string_view& out) const { return findAttr(attrName, out); }

bool XmlNode::getAttr(const VXString& attrName, VXString& out) const {
    std::string_view v;
    if (!findAttr(attrName, v)) return false;
    out.assign(v);
    return true;
}

bool XmlNode::getAttr(const VXString& attrName, int& out) const {
    return typedAttr(*this, attrName, out, [](const VXValue& v, bool* ok) { return v.toInt32(ok); });
}

bool XmlNode::getAttr(const VXString& attrName, unsigned& out) const {
    return typedAttr(*this, attrName, out, [](const VXValue& v, bool* ok) { return v.toUInt32(ok); });
}

bool XmlNode::getAttr(const VXString& attrName, double& out) const {
    return typedAttr(*this, attrName, out, [](const VXValue& v, bool* ok) { return v.toDouble(ok); });
}

bool XmlNode::getAttr(const VXString& attrName, bool& out) const {
    return typedAttr(*this, attrName, out, [](const VXValue& v, bool* ok) { return v.toBoolean(ok); });
}

bool XmlNode::getAttr(const VXString& attrName, VXValue& out) const {
    std::string_view v;
    if (!findAttr(attrName, v)) return false;
    out = VXValue(VXString(v));
    return true;
}

// The fallback is for a missing attribute only; one that is present but empty gives an empty
// string.
VXString XmlNode::getAttrString(const VXString& attrName, const VXString& fallback) const {
    std::string_view v;
    return findAttr(attrName, v) ? VXString(v) : fallback;
}

void XmlNode::setAttrText(std::string_view attrName, std::string_view value) {
    if (m_carved && !m_ownedOnce && (attrName.size() >= UINT32_MAX || value.size() >= UINT32_MAX))
        ownAttributes();   // too long for the store's lists
    if (m_carved && !m_ownedOnce) {
        // Kept in the store: no strings of their own to make or free.
        auto* v = static_cast<detail::ViewedAttrs*>(const_cast<void*>(m_view));
        // Copied before the search since both outcomes need it. A replaced value keeps its room in
        // the store, so repeated setting makes the store grow.
        const char* text = m_arena->copyText(value);
        if (v) {
            for (size_t i = 0; i < v->count; ++i) {
                if (sameName(v->items()[i].nameView(), attrName)) {
                    v->items()[i].value = text;
                    v->items()[i].valueSize = uint32_t(value.size());
                    return;
                }
            }
        }
        // Room starts at 4 and doubles: a parsed element with 3 attributes has exactly 3 places,
        // so a fourth moves the list to one of 6. The old list stays behind in the store.
        if (!v || v->count == v->reserved) {
            size_t room = v ? v->reserved * 2 : 4;
            auto* grown = static_cast<detail::ViewedAttrs*>(m_arena->allocateRaw(detail::ViewedAttrs::bytes(room)));
            grown->count = v ? v->count : 0;
            grown->reserved = uint32_t(room);
            if (v) std::memcpy(grown->items(), v->items(), v->count * sizeof(detail::ViewedAttr));
            m_view = v = grown;
        }
        v->items()[v->count++] = {m_arena->copyText(attrName), text, uint32_t(attrName.size()), uint32_t(value.size())};
        return;
    }
    // Reached by elements outside a store and by carved ones whose attributes were already copied
    // to strings.
    detachAttributes();
    AttrList& list = ownedList();
    for (auto& a : list) {
        if (sameName(a.first, attrName)) {
            a.second.assign(value);
            return;
        }
    }
    // Most elements have a few: one block instead of growing 1, 2, 4.
    if (list.empty()) list.reserve(4);
    list.emplace_back(std::piecewise_construct, std::forward_as_tuple(attrName), std::forward_as_tuple(value));
}

void XmlNode::setAttr(const VXString& attrName, const VXString& value) { setAttrText(attrName, value); }

namespace {
// The longest 64-bit values take 20 characters, sign included, so 24 always suffice and the result
// needs no error check. The view points into the caller's buffer, which must live until
// setAttrText has copied it.
template <class T>
std::string_view decimal(char (&buf)[24], T value) {
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return {buf, size_t(r.ptr - buf)};
}
} // namespace

// Integers in decimal, as VXValue::toString writes them.
void XmlNode::setAttr(const VXString& attrName, int value) {
    char buf[24];
    setAttrText(attrName, decimal(buf, value));
}
void XmlNode::setAttr(const VXString& attrName, unsigned value) {
    char buf[24];
    setAttrText(attrName, decimal(buf, value));
}
void XmlNode::setAttr(const VXString& attrName, long value) {
    char buf[24];
    setAttrText(attrName, decimal(buf, value));
}
void XmlNode::setAttr(const VXString& attrName, unsigned long value) {
    char buf[24];
    setAttrText(attrName, decimal(buf, value));
}
void XmlNode::setAttr(const VXString& attrName, double value) { setAttr(attrName, VXValue(value).toString()); }
void XmlNode::setAttr(const VXString& attrName, bool value) { setAttr(attrName, VXValue(value).toString()); }
void XmlNode::setAttr(const VXString& attrName, const VXValue& value) { setAttr(attrName, value.toString()); }

// Moves the element to owned strings even when no name matches. The remaining attributes keep
// their order.
bool XmlNode::removeAttr(const VXString& attrName) {
    detachAttributes();
    if (!m_attributes) return false;
    for (auto it = m_attributes->begin(); it != m_attributes->end(); ++it) {
        if (sameName(it->first, attrName)) {
            m_attributes->erase(it);
            return true;
        }
    }
    return false;
}

} // namespace xml
