// Parses arbitrary bytes as an XML document. Whatever loads must save to text
// that loads again and saves to the same bytes, and the one-pass reader must
// give what pugixml gives (or leave the input to it).
#include <cstdint>
#include <cstdlib>
#include "platform/vexacore/VXLog.h"
#include "platform/vexamarkup/XmlArena.h"
#include "platform/vexamarkup/XmlFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] { vexa::VXLog::platform().setHandler(""); return true; }();
    (void)quiet;
    const vexa::VXString input(reinterpret_cast<const char*>(data), size);
    xml::detail::setDirectParse(false);
    xml::XmlFile byPugi;
    const vexa::VXStatus pugiStatus = byPugi.parse(input);
    xml::detail::setDirectParse(true);
    xml::XmlFile doc;
    const vexa::VXStatus status = doc.parse(input);
    if (status != pugiStatus) std::abort();
    if (status != vexa::VX_OK) return 0;
    vexa::VXString first = doc.serialize();
    if (byPugi.serialize() != first) std::abort();
    xml::XmlFile again;
    if (again.parse(first) != vexa::VX_OK) std::abort();
    if (again.serialize() != first) std::abort();
    // Typed reads of every attribute of the root must not misbehave.
    if (xml::XmlNode* root = doc.elements().empty() ? nullptr : doc.elements()[0]) {
        for (int i = 0; i < root->attributeCount(); ++i) {
            int n = 0;
            double d = 0;
            bool b = false;
            unsigned u = 0;
            root->getAttr(root->attributeName(i), n);
            root->getAttr(root->attributeName(i), d);
            root->getAttr(root->attributeName(i), b);
            root->getAttr(root->attributeName(i), u);
        }
    }
    return 0;
}
