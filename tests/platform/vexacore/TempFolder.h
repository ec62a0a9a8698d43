// A fresh folder under the system's temporary folder for each test, removed
// afterwards, with helpers to write and read whole files.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/vexacore/VXFilename.h"

// The name of the folder is settled in SetUp, so path() and entryCount() mean something only from
// the test body on.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vxtest-XXXXXX").string();
        // mkdtemp creates the folder and writes its final name over the X's in tmpl, so the name
        // is copied to m_dir only afterwards.
        ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
        m_dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(std::filesystem::path(m_dir.c_str())); }

    vexa::VXString path(const char* name) const { return vexa::VXFilename::concatPaths(m_dir, name); }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string slurp(const vexa::VXString& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before put returns.
    static void put(const vexa::VXString& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    size_t entryCount() const {
        namespace fs = std::filesystem;
        return size_t(std::distance(fs::directory_iterator(fs::path(m_dir.c_str())), fs::directory_iterator()));
    }

    vexa::VXString m_dir;
};
