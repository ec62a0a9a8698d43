/*
 * Holds the program's product values, finds its resource folders and hands out identifier numbers.
 * The constructor sets built-in product values and then lets a product file add to them; init
 * comes later, as a separate step, and works out the folders, one of which depends on the product
 * name. The identifier counters are not members but integers kept through the base class's
 * registry calls, so they are read afresh on each request.
 */
#include "model/DMXConfig.h"

#include <climits>
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"

using vexa::VXFilename;
using vexa::VXString;
using vexa::VXValue;

namespace {
const char* const kCounterSection = "idcontrol";
}

DMXConfig::DMXConfig() : util::VXAppConfig("") {
    setProductValue("PRODUCT_NAME", VXValue("DMX Glimmerhall"));
    setProductValue("PRODUCT_TITLE", VXValue("Harnwell DMX Glimmerhall"));
    setProductValue("PRODUCT_MAJOR_VERSION", VXValue(1));
    setProductValue("PRODUCT_MINOR_VERSION", VXValue(2));
    setProductValue("PRODUCT_REVISION", VXValue(12));
    setProductValue("PRODUCT_BUILD", VXValue(1036));
    setProductValue("PRODUCT_LPR", VXValue("DMXGlimmerhall"));
    setProductValue("PRODUCT_COMPANY", VXValue("Harnwell"));
    setProductValue("PRODUCT_COMPANY_URL", VXValue("https://www.harnwell.example/"));
    setProductValue("PRODUCT_SUPPORT_NAME", VXValue("Harnwell Technical Support"));
    setProductValue("PRODUCT_SUPPORT_URL", VXValue("https://www.harnwell.example/support/"));
    loadProductFile();
}

// The second candidate replaces the path without being tested, which is why isFile is asked again
// before loading. With neither file present the values already set are used, so they must be in
// place before this call.
void DMXConfig::loadProductFile() {
    VXString folder = getProgramFolder();
    VXString path = VXFilename::concatPaths(folder, "product.bcf", VXFilename::Native);
    if (!vexa::VXFileInfo(path).isFile())
        path = VXFilename::concatPaths(VXFilename::dirname(folder), "product.bcf", VXFilename::Native);
    if (vexa::VXFileInfo(path).isFile()) loadProductInfo(path);
    setProductInfo(util::VXAppInfo(getProductString("PRODUCT_NAME"), getProductInteger("PRODUCT_MAJOR_VERSION"),
                                   getProductInteger("PRODUCT_MINOR_VERSION"), getProductInteger("PRODUCT_REVISION"),
                                   getProductInteger("PRODUCT_BUILD")));
    util::VXAppConfig::init(getProductString("PRODUCT_LPR"));
}

DMXConfig::DMXConfig(const DMXConfig& other) : util::VXAppConfig(other) { *this = other; }

DMXConfig& DMXConfig::operator=(const DMXConfig& other) {
    if (this == &other) return *this;
    util::VXAppConfig::operator=(other);
    m_imageDir = other.m_imageDir;
    m_maskDir = other.m_maskDir;
    m_deviceImageDir = other.m_deviceImageDir;
    m_templateDir = other.m_templateDir;
    m_userTemplateDir = other.m_userTemplateDir;
    m_kind = other.m_kind;
    return *this;
}

DMXConfig::~DMXConfig() = default;

bool DMXConfig::init(int kind, vexa::VXLog*) {
    m_kind = kind;
    VXString resources = getResourceFolder();
    // Prefers the folder below the resources and otherwise returns the resolved fallback path,
    // whether or not that folder exists.
    auto pick = [&](const char* name, const char* fallback) {
        VXString dir = VXFilename::concatPaths(resources, name, VXFilename::Native);
        if (vexa::VXFileInfo(dir).isFolder()) return dir;
        return resolvePath(fallback);
    };
    m_imageDir = pick("Images", "../images");
    m_templateDir = pick("Device Templates", "../Device Templates");
    m_maskDir = pick("Device Masks", "../Device Masks");
    m_deviceImageDir = pick("Device Images", "../Device Images");
    m_userTemplateDir = VXFilename::concatPaths(
        VXFilename::concatPaths(getUserDataFolder(), getProductString("PRODUCT_NAME")), "Device Templates");
    if (!vexa::VXFileInfo(m_userTemplateDir).isFolder()) vexa::VXFolder::create(m_userTemplateDir, true);
    return true;
}

// With the counter at 41, an advancing call returns 41 and stores 42; a call without advance
// returns 41 and leaves it there. INT_MAX is followed by 1, so numbers can come round again and
// callers that need a unique one must check it.
int DMXConfig::getNextID(const VXString& counter, bool advance) {
    int v = getRegistryInteger(kCounterSection, counter, 1);
    if (v < 1) {
        theAppLog.warning("Identifier counter %s held %d, starting again at 1\n", counter.c_str(), v);
        v = 1;
    }
    if (advance) setRegistryInteger(kCounterSection, counter, v == INT_MAX ? 1 : v + 1);
    return v;
}

// Stores the value unchecked; a value below 1 is replaced by 1 at the next getNextID.
void DMXConfig::setNextID(const VXString& counter, int value) { setRegistryInteger(kCounterSection, counter, value); }
