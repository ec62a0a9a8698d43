// DMXConfig (theAppConfig): product values, resource folders, the program
// kind and the identifier counters of devices, scenes, groups and controllers.
#pragma once
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexakit/VXAppConfig.h"

class DMXConfig : public util::VXAppConfig {
public:
    enum ClientKind { StandardConsole = 20001, Manager = 20002, RGBConsole = 20005 };

    DMXConfig();
    DMXConfig(const DMXConfig& other);
    DMXConfig& operator=(const DMXConfig& other);
    ~DMXConfig() override;

    // Stores the kind and finds the folders; true.
    bool init(int kind, vexa::VXLog* log = nullptr);
    using util::VXAppConfig::init;
    int getClientID() const { return m_kind; }

    vexa::VXString getImageDir() const { return m_imageDir; }
    vexa::VXString getMaskImageDir() const { return m_maskDir; }
    vexa::VXString getDeviceImageDir() const { return m_deviceImageDir; }
    vexa::VXString getTemplateDir() const { return m_templateDir; }
    vexa::VXString getUserTemplateDir() const { return m_userTemplateDir; }

    // The counter's value; with `advance` the next call gives one more. The
    // counters are kept in memory too, so they advance even when the
    // settings cannot be written.
    int getNextID(const vexa::VXString& counter, bool advance);
    void setNextID(const vexa::VXString& counter, int value);
    int getNextDeviceID(bool advance) { return getNextID("device", advance); }
    int getNextSceneID(bool advance) { return getNextID("scene", advance); }
    int getNextSceneGroupID(bool advance) { return getNextID("scenegroup", advance); }
    int getNextControllerID(bool advance) { return getNextID("controller", advance); }
    int getNextUniverseID(bool advance) { return getNextID("universe", advance); }

    // Reads the product file beside the program (or one folder up) when
    // there is one; the product information follows the values.
    void loadProductFile();

private:
    vexa::VXString m_imageDir;
    vexa::VXString m_maskDir;
    vexa::VXString m_deviceImageDir;
    vexa::VXString m_templateDir;
    vexa::VXString m_userTemplateDir;
    int m_kind = 0;
};
