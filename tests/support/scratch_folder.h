// A private folder for one test (mkdtemp under /tmp), removed with all it
// holds when the object goes.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

struct ScratchFolder {
    ScratchFolder()
    {
        char tmpl[] = "/tmp/kest-scratch-XXXXXX";
        if (const char* made = mkdtemp(tmpl)) path = made;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string path;
};
