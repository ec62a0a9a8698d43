// The shared program wiring installs the dialogs the windows reach through
// hooks of their own (the universe dialog, the template dialog of "Save as
// template") and takes them away again at exit, so a window that outlives
// the program opens no dialog of it.
#include <filesystem>
#include "QtTestEnv.h"
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/KestlibProgram.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/show/UniverseListWnd.h"

namespace {

class ProgramHooks : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        user.answer = IDYES;
    }
    void TearDown() override
    {
        program.uninstall();
        AppFixture::TearDown();
    }
    // The captions of the modal dialogs opened (each cancelled).
    std::vector<vexa::VXString> captions;
    DialogUser user;
    KestlibProgram program;
};

TEST_F(ProgramHooks, DialogsOfTheWindowsComeAndGoWithTheProgram)
{
    CDialog::setModalDriver([this](CDialog&, MemoryDlgHost& h) {
        captions.push_back(h.caption());
        h.pressEscape();
    });
    DMXUniverse universe;
    universe.name("Stage");
    DMXDevice device;
    device.name("Par");
    device.setChannelCount(1);
    const std::string templates = theAppConfig.getUserTemplateDir();
    auto templateFiles = [&] {
        std::error_code ec;
        int n = 0;
        for (auto it = std::filesystem::directory_iterator(templates, ec); !ec && it != decltype(it)(); ++it) ++n;
        return n;
    };
    const int before = templateFiles();

    program.install();
    EXPECT_FALSE(UniverseListWnd::editUniverse(&universe, nullptr));   // cancelled
    {
        DeviceWnd wnd(&device, 0, nullptr);
        wnd.OnDeviceSaveAsTemplate();   // Yes to the question, then the dialog: cancelled
    }
    const std::vector<vexa::VXString> shown{"Edit DMX Universe", "Edit Device Template"};
    EXPECT_EQ(captions, shown);
    EXPECT_EQ(templateFiles(), before) << "a cancelled template dialog saves nothing";

    program.uninstall();
    captions.clear();
    EXPECT_FALSE(UniverseListWnd::editUniverse(&universe, nullptr));
    EXPECT_TRUE(captions.empty());
}

}
