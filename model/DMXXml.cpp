/*
 * Reads typed values from XML attributes, writes doubles and copies element trees. The readers
 * fetch the text as a view through attrText, and most try a cheap match or parse before a more
 * general conversion. A refused value is logged by badValue and leaves the caller's variable as it
 * was, so a default can be set before the call. appendCopy stands apart from the readers and
 * rebuilds a subtree with its own work list.
 */
#include "model/DMXXml.h"

#include <cmath>
#include <vector>
#include "model/Kestcore.h"
#include "platform/vexamarkup/XmlNode.h"

using vexa::VXString;
using vexa::VXValue;

namespace dmxxml {

namespace {
// Called only after attrText found the attribute, so node is not null here.
void badValue(xml::XmlNode* node, const char* name, const char* kind) {
    VXString text;
    node->getAttr(name, text);
    if (text.size() > 64) text = text.left(64) + "...";
    theAppLog.warning("Element %s: attribute %s=\"%s\" is not %s, ignored\n", node->name.c_str(), name,
                      text.c_str(), kind);
}
} // namespace

namespace {
// The attribute's text without copies: these run for every element of a show.
bool attrText(xml::XmlNode* node, const char* name, std::string_view& text) {
    // A null node counts as a missing attribute, which spares the readers a check of their own.
    return node && node->getAttrText(name, text);
}
} // namespace

bool hasAttr(xml::XmlNode* node, const char* name) {
    std::string_view text;
    return attrText(node, name, text);
}

bool getString(xml::XmlNode* node, const char* name, VXString& out) {
    std::string_view text;
    if (!attrText(node, name, text)) return false;
    out.assign(text);
    return true;
}

namespace {
// As VXString::equalsNoCase.
bool sameNoCase(std::string_view a, const char* b) {
    size_t i = 0;
    // The view need not end in a zero, so its size bounds the loop, and b[i] is tested for the end
    // of b first. "Dim" against "Dimmer" leaves the loop at i = 3, where b[3] is 'm', and does not
    // match.
    for (; i < a.size(); ++i)
        if (!b[i] || vexa::vxLowerAscii(a[i]) != vexa::vxLowerAscii(b[i])) return false;
    return b[i] == 0;
}
} // namespace

bool getInt(xml::XmlNode* node, const char* name, int& out) {
    std::string_view text;
    if (!attrText(node, name, text)) return false;
    // Nine digits cannot overflow an int. "2147483648" has ten, so it goes on to the 64-bit parse
    // and is refused by the range test there.
    if (parsePlainInt(text, out)) return true;
    int64_t v = 0;
    double d = 0;
    // Integers only (a fraction is truncated); out-of-range numbers are
    // refused rather than wrapped.
    if (vexa::vxParseInt64(text, v)) {
        if (v < INT32_MIN || v > INT32_MAX) { badValue(node, name, "a 32-bit integer"); return false; }
        out = int(v);
        return true;
    }
    // The range is tested before the cast, because converting a double that an int cannot hold is
    // undefined.
    if (vexa::vxParseDouble(text, d) && std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX) {
        out = int(d);
        return true;
    }
    badValue(node, name, "an integer");
    return false;
}

bool getIntClamped(xml::XmlNode* node, const char* name, int& out, int lo, int hi) {
    // Read into a local so that out is untouched on failure. 600 with limits 1 .. 512 stores 512
    // and still returns true.
    int v = 0;
    if (!getInt(node, name, v)) return false;
    if (v < lo || v > hi) {
        theAppLog.warning("Element %s: attribute %s=%d outside %d .. %d, limited\n", node->name.c_str(), name, v,
                          lo, hi);
        v = v < lo ? lo : hi;
    }
    out = v;
    return true;
}

bool getBool(xml::XmlNode* node, const char* name, bool& out) {
    std::string_view text;
    if (!attrText(node, name, text)) return false;
    if (text == "true" || text == "false") {
        out = text == "true";
        return true;
    }
    bool ok = false;
    bool b = VXValue(VXString(text)).toBoolean(&ok);
    if (ok) {
        out = b;
        return true;
    }
    badValue(node, name, "a boolean");
    return false;
}

bool getDouble(xml::XmlNode* node, const char* name, double& out, bool nonNegative) {
    std::string_view text;
    if (!attrText(node, name, text)) return false;
    // As VXValue::toDouble of the text, without the copy.
    double d = 0;
    int64_t whole = 0;
    bool ok = vexa::vxParseDouble(text, d);
    if (!ok && vexa::vxParseInt64(text, whole)) {
        d = double(whole);
        ok = true;
    }
    if (!ok || !std::isfinite(d) || (nonNegative && d < 0)) {
        badValue(node, name, nonNegative ? "a finite number of at least 0" : "a finite number");
        return false;
    }
    out = d;
    return true;
}

bool getColor(xml::XmlNode* node, const char* name, COLORREF& out, COLORREF def) {
    VXString text;
    // Presence alone decides the result: once the attribute exists, out is overwritten whatever
    // its text.
    if (!getString(node, name, text)) return false;
    out = GetColorByName(text, def);
    return true;
}

bool getEnum(xml::XmlNode* node, const char* name, const char* const* names, int count, int& out,
             const int* values) {
    std::string_view view;
    if (!attrText(node, name, view)) return false;
    // A name as written (no blanks around it) needs no copy.
    for (int i = 0; i < count; ++i) {
        if (sameNoCase(view, names[i])) {
            out = values ? values[i] : i;
            return true;
        }
    }
    VXString text(view);
    VXString t = text.trimmed();
    for (int i = 0; i < count; ++i) {
        if (t.equalsNoCase(names[i])) {
            out = values ? values[i] : i;
            return true;
        }
    }
    // A number is taken as it stands, neither mapped through values nor held against count. With
    // three names "7" gives 7, so a caller must check the range before using it as an index.
    return getInt(node, name, out);
}

void setAttr(xml::XmlNode* node, const char* name, double value) { node->setAttr(name, value); }


VXString nodeName(xml::XmlNode* node) { return node ? node->name : VXString(); }

VXString nodeText(xml::XmlNode* node) { return node ? node->toString() : VXString(); }

void forEachChild(xml::XmlNode* node, const std::function<void(xml::XmlNode*)>& fn) { eachChild(node, fn); }

// parent must not be source or lie below it: the copy would become part of the tree being walked,
// and the loop would not end.
xml::XmlNode* appendCopy(xml::XmlNode* parent, const xml::XmlNode* source) {
    if (!parent || !source) return nullptr;
    struct Step {
        const xml::XmlNode* from;
        xml::XmlNode* to;
    };
    auto copyHead = [](xml::XmlNode* into, const xml::XmlNode* from) {
        xml::XmlNode* to = into->addNode(from->name);
        for (int i = 0; i < from->attributeCount(); ++i) to->setAttr(from->attributeName(i), from->attributeValue(i));
        return to;
    };
    xml::XmlNode* top = copyHead(parent, source);
    std::vector<Step> todo{{source, top}};
    while (!todo.empty()) {
        Step s = todo.back();
        todo.pop_back();
        for (const auto& child : s.from->children()) {
            // The child's copy is attached now and only its contents wait on the list, so siblings
            // keep their order although the list is worked from the back.
            if (const xml::XmlNode* e = child->asNode())
                todo.push_back({e, copyHead(s.to, e)});
            else
                s.to->addString(child->toString());
        }
    }
    return top;
}

} // namespace dmxxml
