// The frame sound player on ALSA's null device (no sound card needed), and
// its failures: a missing file, a file that is no sound, no such device.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>
#include "platform/os/SoundPlayer.h"
#include "platform/vexacore/VXLog.h"

namespace fs = std::filesystem;

namespace {

// WAV numbers are little-endian: 0x1234 is written as 0x34, 0x12. put32 sends its low half first
// for the same reason.
void put16(std::ofstream& f, uint16_t v) { f.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& f, uint32_t v) { put16(f, uint16_t(v & 0xFFFF)); put16(f, uint16_t(v >> 16)); }

// A mono 16-bit PCM WAV file of `frames` samples of a quiet square wave.
void writeWav(const fs::path& path, uint32_t frames, uint32_t rate = 8000)
{
    std::ofstream f(path, std::ios::binary);
    // One channel of two bytes per sample, so 800 frames make 1600 bytes.
    const uint32_t data = frames * 2;
    f.write("RIFF", 4);
    // The size of all that follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // header, then the samples. For 800 frames that is 1636.
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);      // PCM
    put16(f, 1);      // mono
    put32(f, rate);
    put32(f, rate * 2);
    put16(f, 2);
    put16(f, 16);
    f.write("data", 4);
    put32(f, data);
    // The sign flips every 20 samples, a 40-sample period or 200 Hz at the default rate. The cast
    // stores -1000 as 64536, its two's complement form.
    for (uint32_t i = 0; i < frames; ++i) put16(f, uint16_t((i / 20) % 2 ? 1000 : -1000));
}

class SoundPlayerTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The process id and test name keep tests that run at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("kest-sound-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

} // namespace

TEST_F(SoundPlayerTest, PlaysAFileOnTheNullDevice)
{
    writeWav(dir / "short.wav", 800);
    vexa::SoundPlayer player("null");
    ASSERT_TRUE(player.play((dir / "short.wav").string()));
    ASSERT_TRUE(player.waitIdle(10000));
    EXPECT_EQ(player.finishedCount(), 1u);
    EXPECT_EQ(player.failedCount(), 0u);
}

TEST_F(SoundPlayerTest, NewSoundEndsTheOldOne)
{
    writeWav(dir / "long.wav", 8000 * 600);   // ten minutes if it were played out
    writeWav(dir / "short.wav", 80);
    vexa::SoundPlayer player("null");
    ASSERT_TRUE(player.play((dir / "long.wav").string()));
    // The second request comes while the long file is still under way; the one that is cut short
    // must not count as finished.
    ASSERT_TRUE(player.play((dir / "short.wav").string()));
    ASSERT_TRUE(player.waitIdle(10000));
    // Only the newest request is played to its end.
    EXPECT_EQ(player.finishedCount(), 1u);
}

TEST_F(SoundPlayerTest, FailuresAreLoggedNotFatal)
{
    { std::ofstream(dir / "text.wav") << "not a sound"; }
    writeWav(dir / "fine.wav", 80);
    vexa::VXLogCapture capture(vexa::VXLog::platform());
    struct Case { const char* device; fs::path file; const char* logged; };
    const std::vector<Case> cases = {
        {"null", dir / "missing.wav", "cannot read sound file"},
        {"null", dir / "text.wav", "cannot read sound file"},
        {"no-such-alsa-device", dir / "fine.wav", "no sound device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Two cases expect the same text, so a message left from the first would let the second
        // pass wrongly.
        capture.clear();
        vexa::SoundPlayer player(c.device);
        // play() accepts the request even though it will fail; the failure shows later, in
        // failedCount() and the log.
        ASSERT_TRUE(player.play(c.file.string()));
        ASSERT_TRUE(player.waitIdle(10000));
        EXPECT_EQ(player.failedCount(), 1u);
        EXPECT_TRUE(capture.contains(c.logged)) << capture.text();
    }
    vexa::SoundPlayer player("null");
    // These are refused at once, unlike the cases above: an empty path, and one of 5000
    // characters, beyond Linux's PATH_MAX of 4096.
    EXPECT_FALSE(player.play(""));
    EXPECT_FALSE(player.play(vexa::VXString(std::string(5000, 'a'))));
}
