#include "platform/vexamarkup/XmlNode.h"

namespace xml {

namespace {
bool sameName(const VXString& a, const VXString& b) { return a.size() == b.size() && a.compareNoCase(b) == 0; }
const VXString kEmpty;
} // namespace

XmlNode::XmlNode(const VXString& name) : XmlObject(Element), name(name) {}

XmlNode::~XmlNode() {
    clearChildren();
}

void XmlNode::clearChildren() {
    // Move every descendant element's children up into one list before
    // deleting, so a deep tree never recurses through the destructors.
    std::vector<std::unique_ptr<XmlObject>> pending = std::move(m_children);
    m_children.clear();
    while (!pending.empty()) {
        std::unique_ptr<XmlObject> obj = std::move(pending.back());
        pending.pop_back();
        if (XmlNode* node = obj->asNode()) {
            for (auto& child : node->m_children) pending.push_back(std::move(child));
            node->m_children.clear();
        }
    }
}

std::vector<XmlNode*> XmlNode::elements() const {
    std::vector<XmlNode*> out;
    for (const auto& child : m_children)
        if (XmlNode* n = child->asNode()) out.push_back(n);
    return out;
}

XmlNode* XmlNode::findNode(const VXString& childName) const {
    for (const auto& child : m_children) {
        XmlNode* n = child->asNode();
        if (n && n->name == childName) return n;
    }
    return nullptr;
}

XmlNode* XmlNode::addNode(const VXString& childName) {
    auto node = std::make_unique<XmlNode>(childName);
    XmlNode* p = node.get();
    m_children.push_back(std::move(node));
    return p;
}

XmlText* XmlNode::addString(const VXString& text) {
    auto node = std::make_unique<XmlText>(text);
    XmlText* p = node.get();
    m_children.push_back(std::move(node));
    return p;
}

XmlText* XmlNode::addValue(const VXValue& value) { return addString(value.toString()); }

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

VXString XmlNode::toString() const {
    VXString out;
    for (const auto& child : m_children)
        if (!child->isNode()) out += static_cast<const XmlText&>(*child).text;
    return out;
}

const VXString& XmlNode::attributeName(int index) const {
    return index >= 0 && size_t(index) < m_attributes.size() ? m_attributes[size_t(index)].first : kEmpty;
}

const VXString& XmlNode::attributeValue(int index) const {
    return index >= 0 && size_t(index) < m_attributes.size() ? m_attributes[size_t(index)].second : kEmpty;
}

const VXString* XmlNode::findAttr(const VXString& attrName) const {
    for (const auto& a : m_attributes)
        if (sameName(a.first, attrName)) return &a.second;
    return nullptr;
}

bool XmlNode::getAttr(const VXString& attrName, VXString& out) const {
    const VXString* v = findAttr(attrName);
    if (!v) return false;
    out = *v;
    return true;
}

bool XmlNode::getAttr(const VXString& attrName, int& out) const {
    const VXString* v = findAttr(attrName);
    if (!v) return false;
    bool ok = false;
    int n = VXValue(*v).toInt32(&ok);
    if (ok) out = n;
    return ok;
}

bool XmlNode::getAttr(const VXString& attrName, unsigned& out) const {
    const VXString* v = findAttr(attrName);
    if (!v) return false;
    bool ok = false;
    unsigned n = VXValue(*v).toUInt32(&ok);
    if (ok) out = n;
    return ok;
}

bool XmlNode::getAttr(const VXString& attrName, double& out) const {
    const VXString* v = findAttr(attrName);
    if (!v) return false;
    bool ok = false;
    double d = VXValue(*v).toDouble(&ok);
    if (ok) out = d;
    return ok;
}

bool XmlNode::getAttr(const VXString& attrName, bool& out) const {
    const VXString* v = findAttr(attrName);
    if (!v) return false;
    bool ok = false;
    bool b = VXValue(*v).toBoolean(&ok);
    if (ok) out = b;
    return ok;
}

bool XmlNode::getAttr(const VXString& attrName, VXValue& out) const {
    const VXString* v = findAttr(attrName);
    if (!v) return false;
    out = VXValue(*v);
    return true;
}

VXString XmlNode::getAttrString(const VXString& attrName, const VXString& fallback) const {
    const VXString* v = findAttr(attrName);
    return v ? *v : fallback;
}

void XmlNode::setAttr(const VXString& attrName, const VXString& value) {
    for (auto& a : m_attributes) {
        if (sameName(a.first, attrName)) {
            a.second = value;
            return;
        }
    }
    m_attributes.emplace_back(attrName, value);
}

void XmlNode::setAttr(const VXString& attrName, int value) { setAttr(attrName, VXValue(value).toString()); }
void XmlNode::setAttr(const VXString& attrName, unsigned value) { setAttr(attrName, VXValue(value).toString()); }
void XmlNode::setAttr(const VXString& attrName, long value) { setAttr(attrName, VXString(std::to_string(value))); }
void XmlNode::setAttr(const VXString& attrName, unsigned long value) { setAttr(attrName, VXString(std::to_string(value))); }
void XmlNode::setAttr(const VXString& attrName, double value) { setAttr(attrName, VXValue(value).toString()); }
void XmlNode::setAttr(const VXString& attrName, bool value) { setAttr(attrName, VXValue(value).toString()); }
void XmlNode::setAttr(const VXString& attrName, const VXValue& value) { setAttr(attrName, value.toString()); }

bool XmlNode::removeAttr(const VXString& attrName) {
    for (auto it = m_attributes.begin(); it != m_attributes.end(); ++it) {
        if (sameName(it->first, attrName)) {
            m_attributes.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace xml
