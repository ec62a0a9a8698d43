// Helpers of the model's XML readers and writers: attributes that are read
// only when present and well formed, enumerated names matched without regard
// to case, and the text nodes that lay the document out.
#pragma once
#include <charconv>
#include <cstring>
#include <functional>
#include <string_view>
#include "model/DMXColor.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"

#include "platform/vexamarkup/XmlNode.h"

namespace dmxxml {

// Each reader leaves `out` unchanged and returns false when the attribute is
// missing or does not hold a value of its kind (a warning is logged for the
// latter).
bool getString(xml::XmlNode* node, const char* name, vexa::VXString& out);
bool getInt(xml::XmlNode* node, const char* name, int& out);
// As getInt, then limited to lo .. hi (a warning when it had to be).
bool getIntClamped(xml::XmlNode* node, const char* name, int& out, int lo, int hi);
bool getBool(xml::XmlNode* node, const char* name, bool& out);
// Finite values only; with `nonNegative`, below 0 is refused.
bool getDouble(xml::XmlNode* node, const char* name, double& out, bool nonNegative = false);
// A colour name (GetColorByName with `def`).
bool getColor(xml::XmlNode* node, const char* name, COLORREF& out, COLORREF def = 0);
// Matches names[0 .. count-1] without regard to case (values[i] or i when
// values is null), else takes the text as a number.
bool getEnum(xml::XmlNode* node, const char* name, const char* const* names, int count,
             int& out, const int* values = nullptr);
bool hasAttr(xml::XmlNode* node, const char* name);

// The writers run for every element of a show: inline, so that the names'
// lengths are known where they are written, and without temporary strings.
inline void setAttr(xml::XmlNode* node, const char* name, const vexa::VXString& value) {
    node->setAttrText(name, value);
}
inline void setAttr(xml::XmlNode* node, const char* name, const char* value) {
    node->setAttrText(name, value ? value : "");
}
inline void setAttr(xml::XmlNode* node, const char* name, int value) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    node->setAttrText(name, std::string_view(buf, size_t(r.ptr - buf)));
}
inline void setAttr(xml::XmlNode* node, const char* name, bool value) {
    node->setAttrText(name, value ? "true" : "false");
}
void setAttr(xml::XmlNode* node, const char* name, double value);
// The value's text (VXValue::toString).
inline void setAttr(xml::XmlNode* node, const char* name, const vexa::VXValue& value) {
    if (value.type() == vexa::VXValue::Int32)
        setAttr(node, name, value.toInt32());
    else
        node->setAttrText(name, value.toString());
}

inline xml::XmlNode* addChild(xml::XmlNode* parent, const char* name) { return parent->addNode(name); }
inline void addText(xml::XmlNode* parent, const char* text) { parent->addString(text); }
// Name of an element; text content of an element.
vexa::VXString nodeName(xml::XmlNode* node);
vexa::VXString nodeText(xml::XmlNode* node);
// Calls `fn` for each child element in file order.
void forEachChild(xml::XmlNode* node, const std::function<void(xml::XmlNode*)>& fn);
// Appends a deep copy of `source` (attributes in order, elements and texts)
// to `parent` and returns it. Iterative: the depth of a tree read from a file
// is bounded by the document, not by the stack.
xml::XmlNode* appendCopy(xml::XmlNode* parent, const xml::XmlNode* source);

// Fast paths of the loaders that run for every element of a show; each gives
// the same result as the general reader above.

// The same as forEachChild, without the std::function call.
template <class Fn>
void eachChild(xml::XmlNode* node, Fn&& fn) {
    if (!node) return;
    for (const auto& child : node->children())
        if (child->isNode()) fn(static_cast<xml::XmlNode*>(child.get()));
}

// Whether the element's name is the literal `name`.
template <size_t N>
bool isNamed(const xml::XmlNode* node, const char (&name)[N]) {
    return node->name.size() == N - 1 && std::memcmp(node->name.data(), name, N - 1) == 0;
}

// Number of child elements named `name` (to size arrays before loading).
template <size_t N>
int countChildren(xml::XmlNode* node, const char (&name)[N]) {
    int n = 0;
    eachChild(node, [&](xml::XmlNode* child) { n += isNamed(child, name); });
    return n;
}

// Up to nine decimal digits with an optional '-' (what the writers produce),
// read as getInt would; false for any other text.
inline bool parsePlainInt(std::string_view t, int& out) {
    size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
    if (t.size() == i || t.size() - i > 9) return false;
    int v = 0;
    for (size_t k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return false;
        v = v * 10 + (t[k] - '0');
    }
    out = i ? -v : v;
    return true;
}

// getInt for a literal name: plain numbers are read here, any other text
// (and its warning) is left to getInt.
template <size_t N>
bool getIntFast(xml::XmlNode* node, const char (&name)[N], int& out) {
    std::string_view text;
    if (!node || !node->getAttrText(std::string_view(name, N - 1), text)) return false;
    return parsePlainInt(text, out) || getInt(node, name, out);
}

} // namespace dmxxml
