// zavel-content CONTENT_FOLDER OUT_FOLDER [PROJECT]: builds OUT_FOLDER/Data from the content's
// sources; PROJECT is the project file, relative to CONTENT_FOLDER (project.json by default).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/ContentBuilder/ContentBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        fprintf(stderr, "usage: %s CONTENT_FOLDER OUT_FOLDER [PROJECT]\n", argv[0]);
        return 2;
    }
    const ContentBuildReport report = BuildContent(argv[1], argv[2], argc == 4 ? argv[3] : "project.json");
    if (!report.error.empty())
    {
        // The mistake first: the engine's start-up notes are hundreds of lines that rarely
        // explain it, so they go to a file the message names.
        fprintf(stderr, "content: %s\n", report.error.c_str());
        if (!report.engineLog.empty())
        {
            const std::string log = std::string(argv[2]) + "/content-build.log";
            std::error_code ec;
            std::filesystem::create_directories(argv[2], ec);
            std::ofstream out(log, std::ios::binary | std::ios::trunc);
            out << report.engineLog;
            if (out.flush())
                fprintf(stderr, "content: what the engine printed while building is in %s\n", log.c_str());
        }
    }
    for (const std::string& w : report.warnings)
        fprintf(stderr, "content: warning: %s\n", w.c_str());
    if (!report.error.empty())
        return 1;
    printf("content: wrote %s/Data (%zu files)\n", argv[2], report.files.size());
    return 0;
}
