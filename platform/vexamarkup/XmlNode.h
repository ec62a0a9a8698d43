// The XML tree: XmlObject is a child of an element, either an element
// (XmlNode) or a text (XmlText). Each node owns its children; pointers handed
// out stay valid as long as the document (XmlFile) holds them, until load(),
// parse() or clear() replaces its contents.
//
// Element names are matched exactly (XML is case-sensitive). Attribute names
// are matched WITHOUT regard to ASCII case, in getAttr and in setAttr:
// setting an existing attribute replaces its value in place (the first
// spelling stays); a new attribute goes after the others, so attributes are
// written in the order they were first set.
//
// Text forms of typed attributes (docs/foundation.md): int and unsigned in
// decimal, double as the shortest text that reads back the same number, bool
// as "true"/"false"; all independent of the C locale. Typed getAttr accepts
// what VXValue's conversions accept and returns false (leaving `out` as it
// was) when the attribute is missing or does not parse.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"

namespace xml {

using vexa::VXString;
using vexa::VXValue;

class XmlNode;
namespace detail {
class Arena;
}

class XmlObject {
public:
    enum Kind : uint8_t { Element, Text };

    virtual ~XmlObject() = default;
    XmlObject(const XmlObject&) = delete;
    XmlObject& operator=(const XmlObject&) = delete;

    Kind kind() const { return m_kind; }
    bool isNode() const { return m_kind == Element; }
    // This object as an element, null for text.
    virtual XmlNode* asNode() { return nullptr; }
    virtual const XmlNode* asNode() const { return nullptr; }
    // Text: the text itself. Element: the concatenated text of its direct
    // text children (nested elements are not included).
    virtual VXString toString() const = 0;

    // Objects a document reads in are carved from that document's own block
    // store: delete runs the destructor and gives back heap objects only.
    static void operator delete(XmlObject* p, std::destroying_delete_t);
    // For a constructor that throws in a plain new.
    static void operator delete(void* p) { ::operator delete(p); }

protected:
    explicit XmlObject(Kind kind, bool carved = false) : m_kind(kind), m_carved(carved) {}

private:
    friend class XmlNode;
    friend class XmlFile;
    Kind m_kind;
    bool m_carved = false;   // in a document's block store
    // Elements: ownAttributes has run (kept here, where there is room).
    mutable bool m_ownedOnce = false;
};

class XmlText : public XmlObject {
public:
    explicit XmlText(const VXString& text) : XmlObject(Text), text(text) {}
    VXString toString() const override { return text; }

    VXString text;

private:
    friend class XmlNode;
    friend class XmlFile;
    // Carved from a document's store, straight from the parsed text.
    XmlText(std::string_view t, bool carved) : XmlObject(Text, carved), text(t.data(), t.size()) {}
};

class XmlNode : public XmlObject {
    // In the base's tail padding, beside the kind and the flags.
    mutable std::once_flag m_owned;
    // Ahead of the name, so that walks over a large tree find what they look
    // at (kind, children, attributes, name) close together.
    std::vector<std::unique_ptr<XmlObject>> m_children;
    // An element read from a file keeps reading its attributes from the
    // document's parsed text until they are changed (or asked for as strings).
    const void* m_view = nullptr;

public:
    explicit XmlNode(const VXString& name = "");
    ~XmlNode() override;   // frees deep trees without recursion

    XmlNode* asNode() override { return this; }
    const XmlNode* asNode() const override { return this; }

    // The element name; a plain member. Names that are not valid XML names are
    // written with each offending character replaced by '_' (so a saved file
    // always loads again).
    VXString name;

    // Children.
    const std::vector<std::unique_ptr<XmlObject>>& children() const { return m_children; }
    int childCount() const { return int(m_children.size()); }
    // Child elements in order (the XmlNode children only).
    std::vector<XmlNode*> elements() const;
    // First child element of that name, null when none.
    XmlNode* findNode(const VXString& name) const;
    // Appends a child element and returns it.
    XmlNode* addNode(const VXString& name);
    // Appends a text child (writers add "\n" and tabs between elements with it).
    XmlText* addString(const VXString& text);
    // Appends the value's text (VXValue::toString) as a text child.
    XmlText* addValue(const VXValue& value);
    // Removes and deletes a child (pointers to it and below become invalid);
    // false when it is not a child of this node.
    bool removeChild(XmlObject* child);
    void clearChildren();
    VXString toString() const override;

    // Attributes.
    int attributeCount() const;
    const VXString& attributeName(int index) const;
    const VXString& attributeValue(int index) const;
    bool hasAttr(const VXString& name) const {
        std::string_view text;
        return findAttr(name, text);
    }
    bool getAttr(const VXString& name, VXString& out) const;
    bool getAttr(const VXString& name, int& out) const;
    bool getAttr(const VXString& name, unsigned& out) const;
    bool getAttr(const VXString& name, double& out) const;
    bool getAttr(const VXString& name, bool& out) const;
    // A string value holding the attribute's text.
    bool getAttr(const VXString& name, VXValue& out) const;
    // The text, or `fallback` when missing.
    VXString getAttrString(const VXString& name, const VXString& fallback = "") const;
    // The text without a copy; valid until this node's attributes change.
    bool getAttrText(std::string_view name, std::string_view& out) const;

    void setAttr(const VXString& name, const VXString& value);
    void setAttr(const VXString& name, const char* value) { setAttr(name, VXString(value)); }
    void setAttr(const VXString& name, const std::string& value) { setAttr(name, VXString(value)); }
    void setAttr(const VXString& name, int value);
    void setAttr(const VXString& name, unsigned value);
    void setAttr(const VXString& name, long value);
    void setAttr(const VXString& name, unsigned long value);
    void setAttr(const VXString& name, double value);
    void setAttr(const VXString& name, bool value);
    void setAttr(const VXString& name, const VXValue& value);
    // setAttr of a text, without temporaries.
    void setAttrText(std::string_view name, std::string_view value);
    bool removeAttr(const VXString& name);

private:
    friend class XmlFile;
    // Carved from `arena`'s store.
    XmlNode(detail::Arena* arena, std::string_view name)
        : XmlObject(Element, true), name(name.data(), name.size()), m_arena(arena) {}
    bool findAttr(std::string_view name, std::string_view& out) const;
    // Copies viewed attributes into m_attributes (once, safe for readers on
    // several threads).
    void ownAttributes() const;
    void detachAttributes();
    static bool ownsNothing(const XmlObject& obj);

    // The block store of the document this element is in (null outside a
    // document): children added to it are carved from there as well, and
    // their room is given back when the document is cleared.
    detail::Arena* m_arena = nullptr;
    // Attributes as strings of their own; made when first needed (most
    // elements of a loaded document never need them).
    using AttrList = std::vector<std::pair<VXString, VXString>>;
    const AttrList& attrList() const;
    AttrList& ownedList() const;
    mutable std::unique_ptr<AttrList> m_attributes;
};

} // namespace xml
