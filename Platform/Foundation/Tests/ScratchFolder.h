// A fresh folder under /tmp for one test, removed with its contents afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

struct ScratchFolder
{
    std::string path;
    ScratchFolder()
    {
        char templ[] = "/tmp/zavel-platform-XXXXXX";
        const char* made = mkdtemp(templ);
        path = made != nullptr ? made : "";
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};
