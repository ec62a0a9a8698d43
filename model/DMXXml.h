// Helpers of the model's XML readers and writers: attributes that are read
// only when present and well formed, enumerated names matched without regard
// to case, and the text nodes that lay the document out.
#pragma once
#include <functional>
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

void setAttr(xml::XmlNode* node, const char* name, const vexa::VXString& value);
void setAttr(xml::XmlNode* node, const char* name, const char* value);
void setAttr(xml::XmlNode* node, const char* name, int value);
void setAttr(xml::XmlNode* node, const char* name, bool value);
void setAttr(xml::XmlNode* node, const char* name, double value);

xml::XmlNode* addChild(xml::XmlNode* parent, const char* name);
void addText(xml::XmlNode* parent, const char* text);
// Name of an element; text content of an element.
vexa::VXString nodeName(xml::XmlNode* node);
vexa::VXString nodeText(xml::XmlNode* node);
// Calls `fn` for each child element in file order.
void forEachChild(xml::XmlNode* node, const std::function<void(xml::XmlNode*)>& fn);

} // namespace dmxxml
