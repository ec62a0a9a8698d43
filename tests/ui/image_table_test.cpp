// The image and mask tables, and the pictures the build paints for them.
#include <gtest/gtest.h>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "QtTestEnv.h"
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexaframe/XDC.h"
#include "platform/vexaframe/XImage.h"
#include "tests/support/scratch_folder.h"
#include "ui/KestlibImageNames.h"
#include "ui/KestlibImageTable.h"

namespace fs = std::filesystem;
using vexa::VXFilename;
using vexa::VXString;

namespace {

// Checks the image table against real picture files: which file a slot names for a program kind,
// whether the loaded pictures have the expected sizes, and how masks are found by name. The tests
// steer the table through the global theAppConfig, whose kind and resource folder must be set
// before loadImages. Since that state outlives a test, the fixture and a scoped helper put it
// back. Further tests cover a folder without pictures and the hook in theMgrBase through which the
// table is reached.
const int kKinds[] = {Kestlib::KindManager, Kestlib::KindStdConsole, Kestlib::KindRGBConsole,
                      Kestlib::KindTheatre, Kestlib::KindDJ};

// Points the configuration's resource folder somewhere else for one test.
class ResourceFolder {
public:
    // The folder is set before init runs, and the table may be loaded only after this. A test that
    // needs another kind passes it here, as init is called with it.
    explicit ResourceFolder(const std::string& path, int kind = Kestlib::KindManager)
    {
        theAppConfig.setProductValue("RESOURCE_FOLDER", vexa::VXValue(VXString(path)));
        theAppConfig.init(kind);
    }
    // Runs when the test body is left, also after a failed ASSERT, so a later test doesn't inherit
    // a folder that is gone.
    ~ResourceFolder()
    {
        theAppConfig.setProductValue("RESOURCE_FOLDER", vexa::VXValue(VXString()));
        theAppConfig.init(Kestlib::KindManager);
    }
};

// A failed ASSERT leaves only this helper, so a caller that loops over files still checks the
// remaining ones and reports each bad picture by its path.
void expectPicture(const VXString& path, kestpictures::Size size)
{
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << path << ": " << reader.errorString().toStdString();
    EXPECT_EQ(image.width(), size.width) << path;
    EXPECT_EQ(image.height(), size.height) << path;
}

int occurrences(const VXString& text, const char* what)
{
    int n = 0;
    // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

class ImageTableTest : public ::testing::Test {
protected:
    void SetUp() override { qtTestApp(); }
    // Needed because tests switch the global configuration to other kinds; a ResourceFolder local
    // to the test has already been destroyed by then.
    void TearDown() override { theAppConfig.init(Kestlib::KindManager); }
    KestlibImageTable table;
};

TEST_F(ImageTableTest, SlotFileNamesByProgramKind)
{
    // Slot 13 is the one whose file depends on the kind here, and kind 0 gets the manager's title.
    // The edges are covered on both sides: 0 and 52 name a file, -1 and 53 give an empty name.
    struct Case {
        int slot, kind;
        const char* file;
    } cases[] = {
        {13, Kestlib::KindManager, "TitleManager.jpg"},
        {13, Kestlib::KindRGBConsole, "TitleRGBConsole.jpg"},
        {13, Kestlib::KindStdConsole, "TitleConsole.jpg"},
        {13, Kestlib::KindTheatre, "TitleTheatre.jpg"},
        {13, Kestlib::KindDJ, "TitleDJ.jpg"},
        {13, 0, "TitleManager.jpg"},
        {0, Kestlib::KindManager, "Fader.jpg"},
        {1, Kestlib::KindStdConsole, "Dimmer.jpg"},
        {2, Kestlib::KindManager, "NoTrigger.jpg"},
        {12, Kestlib::KindManager, "Button-Map.jpg"},
        {16, Kestlib::KindManager, "Color-Variable.jpg"},
        {17, Kestlib::KindManager, "Button-Value-Left-Off.jpg"},
        {24, Kestlib::KindManager, "Button-Value-Down-Fast-Off.jpg"},
        {25, Kestlib::KindManager, "Button-Value-Left-On.jpg"},
        {32, Kestlib::KindManager, "Button-Value-Down-Fast-On.jpg"},
        {33, Kestlib::KindManager, "Knob-Grey.jpg"},
        {35, Kestlib::KindManager, "Knob-White.jpg"},
        {41, Kestlib::KindManager, "Knob-Lillac.jpg"},
        {48, Kestlib::KindManager, "Knob-Cyan.jpg"},   // Pan Fine
        {52, Kestlib::KindManager, "Knob-DarkCyan.jpg"},
        {-1, Kestlib::KindManager, ""},
        {53, Kestlib::KindManager, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KestlibImageTable::slotFileName(c.slot, c.kind), c.file) << "slot " << c.slot << " kind " << c.kind;
}

TEST_F(ImageTableTest, EveryKindLoadsAllSlotsFromTheBuiltPictures)
{
    for (int kind : kKinds) {
        SCOPED_TRACE(kind);
        theAppConfig.init(kind);
        // The same table is loaded again for each kind with no unloadImages between, so a reload
        // has to replace the pictures of the previous kind.
        table.loadImages();
        for (int slot = 0; slot < KestlibImageTable::SlotCount; ++slot) {
            XImage* image = table.image(slot);
            ASSERT_NE(image, nullptr) << "slot " << slot;
            EXPECT_EQ(image->path(), VXFilename::concatPaths(theAppConfig.getImageDir(),
                                                             KestlibImageTable::slotFileName(slot, kind)));
            ASSERT_TRUE(image->isLoaded()) << image->path();
            kestpictures::Size want = kestpictures::slotSize(slot);
            EXPECT_EQ(image->getImageSize().cx, want.width) << image->path();
            EXPECT_EQ(image->getImageSize().cy, want.height) << image->path();
        }
        // Slots that name the same file still hold pictures of their own.
        EXPECT_NE(table.image(37), table.image(48));
        EXPECT_EQ(table.image(-1), nullptr);
        EXPECT_EQ(table.image(KestlibImageTable::SlotCount), nullptr);
        EXPECT_GE(table.maskCount(), 1);
    }
}

// A channel type maps to slot 33 + type: 15 gives 48 and 19 gives 52, the last slot. Type 20 would
// give 53, past the end, so it and negative types fall back to slot 33.
TEST_F(ImageTableTest, KnobOfAChannelTypeNeverLeavesTheTable)
{
    table.loadImages();
    EXPECT_EQ(table.knob(15), table.image(48));
    EXPECT_EQ(table.knob(19), table.image(52));
    for (int bad : {-1, 20, 1000, INT32_MIN}) EXPECT_EQ(table.knob(bad), table.image(33)) << bad;
    table.unloadImages();
    // Once unloaded, even a valid type yields null, so callers of knob can't count on a picture
    // before loadImages.
    EXPECT_EQ(table.knob(2), nullptr);
    EXPECT_EQ(table.image(0), nullptr);
}

TEST_F(ImageTableTest, OtherPicturesOfTheProgramFolderLoad)
{
    theAppConfig.init(Kestlib::KindManager);
    expectPicture(VXFilename::concatPaths(theAppConfig.getImageDir(), kestpictures::kAboutFile),
                  kestpictures::kAboutSize);
    for (const char* f : kestpictures::kDeviceFiles)
        expectPicture(VXFilename::concatPaths(theAppConfig.getDeviceImageDir(), f), kestpictures::kDeviceSize);
    for (const char* f : kestpictures::kMaskFiles)
        expectPicture(VXFilename::concatPaths(theAppConfig.getMaskImageDir(), f), kestpictures::kMaskSize);
    const VXString icons = VXFilename::concatPaths(theAppConfig.getResourceFolder(), kestpictures::kIconFolder);
    for (const char* f : kestpictures::kIconFiles)
        expectPicture(VXFilename::concatPaths(icons, f), kestpictures::kIconSize);
    // The device pictures are where the fallback of the lookup points.
    EXPECT_TRUE(QImage(QString::fromStdString(theMgrBase.getDeviceImageFilename("No Such Fixture.jpg"))).width() > 0);
}

TEST_F(ImageTableTest, MasksAreThePicturesOfTheMaskFolderByName)
{
    // Declared before the ResourceFolder below and so destroyed after it: the configuration lets
    // go of the folder first.
    ScratchFolder dir;
    const std::string masks = dir.path + "/Device Masks";
    fs::create_directories(masks);
    QImage spot(8, 8, QImage::Format_RGB32);
    spot.fill(Qt::white);
    // The upper case extension shows that files are picked regardless of its case, while the path
    // keeps the spelling on disk.
    ASSERT_TRUE(spot.save(QString::fromStdString(masks + "/Spot.PNG"), "png"));
    ASSERT_TRUE(spot.save(QString::fromStdString(masks + "/Wash.jpg"), "jpeg"));
    // Lies among the masks but must not be counted, hence the 2 expected below.
    std::ofstream(masks + "/notes.txt") << "not a picture\n";
    ResourceFolder resources(dir.path);

    table.loadImages();
    ASSERT_EQ(table.maskCount(), 2);
    ASSERT_NE(table.getMask("Spot"), nullptr);
    ASSERT_NE(table.getMask("Wash"), nullptr);
    EXPECT_EQ(table.getMask("Spot")->path(), masks + "/Spot.PNG");
    EXPECT_EQ(table.getMask("Wash")->path(), masks + "/Wash.jpg");
    EXPECT_TRUE(table.getMask("Spot")->isLoaded());
    // Lookup ignores case and returns the same object, not a second copy.
    EXPECT_EQ(table.getMask("spot"), table.getMask("Spot"));
    EXPECT_EQ(table.getMask("notes"), nullptr);
    EXPECT_EQ(table.getMask("Gobo"), nullptr);

    table.unloadImages();
    EXPECT_EQ(table.maskCount(), 0);
    EXPECT_EQ(table.getMask("Spot"), nullptr);
}

TEST_F(ImageTableTest, MissingPicturesDrawNothingAndAreLoggedOnce)
{
    // A resource folder without pictures, and no mask folder.
    ScratchFolder dir;
    // This subfolder is never created, so both the slot pictures and the masks are missing.
    ResourceFolder resources(dir.path + "/nothing here");
    vexa::VXLogCapture log(theAppLog);

    table.loadImages();
    EXPECT_EQ(table.maskCount(), 0);
    const int warnings = occurrences(log.text(), "cannot read");
    // One warning for each slot, and none with these words for the absent mask folder.
    EXPECT_EQ(warnings, KestlibImageTable::SlotCount);

    QImage canvas(64, 64, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        XDC dc(painter, CRect(0, 0, 64, 64));
        for (int slot = 0; slot < KestlibImageTable::SlotCount; ++slot) {
            // A slot whose file is missing still holds an image object, just an unloaded one, so
            // drawing code gets no null here.
            ASSERT_NE(table.image(slot), nullptr);
            EXPECT_FALSE(table.image(slot)->isLoaded());
            table.image(slot)->draw(dc, CRect(0, 0, 64, 64), 0xC0000A, 255);
        }
    }
    EXPECT_EQ(canvas.pixel(32, 32), QColor(Qt::black).rgb());
    // Drawing must not try the files again with a new warning: the count stays at the one taken
    // after loading.
    EXPECT_EQ(occurrences(log.text(), "cannot read"), warnings);
}

TEST_F(ImageTableTest, InstalledTableIsTheOneTheAppLoads)
{
    EXPECT_EQ(kestlibImages(), nullptr);
    theMgrBase.m_images = &table;
    EXPECT_EQ(kestlibImages(), &table);
    // The table belongs to the fixture and dies with it, while theMgrBase lives on and would keep
    // a dangling pointer. The first check above relies on other tests clearing the hook as well.
    theMgrBase.m_images = nullptr;
}
