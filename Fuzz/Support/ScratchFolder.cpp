/*
 * Keeps one temporary folder per process, made on first request and removed at exit, and writes
 * whole files to the paths callers give.
 */
#include "Fuzz/Support/ScratchFolder.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace
{
std::string s_Folder;

void RemoveScratchFolder()
{
    if (DIR* dir = opendir(s_Folder.c_str()))
    {
        // Names starting with a dot are skipped, which covers the . and .. entries. The rmdir
        // below needs an empty folder.
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                unlink((s_Folder + "/" + e->d_name).c_str());
        closedir(dir);
    }
    rmdir(s_Folder.c_str());
}
}

const std::string& FuzzScratchFolder(const char* prefix)
{
    // Only the first call's prefix counts; later ones are ignored.
    if (s_Folder.empty())
    {
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
        name += prefix;
        name += "_XXXXXX";
        if (mkdtemp(name.data()) == nullptr)
            abort();
        s_Folder = name;
        atexit(&RemoveScratchFolder);
    }
    return s_Folder;
}

void WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    if (size != 0 && fwrite(data, 1, size, f) != size)
        abort();
    if (fclose(f) != 0)
        abort();
}
