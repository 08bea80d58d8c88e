// zavel-content CONTENT_FOLDER OUT_FOLDER: builds OUT_FOLDER/Data from the content's sources.
#include <cstdio>

#include "tools/ContentBuilder/ContentBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s CONTENT_FOLDER OUT_FOLDER\n", argv[0]);
        return 2;
    }
    const ContentBuildReport report = BuildContent(argv[1], argv[2]);
    for (const std::string& w : report.warnings)
        fprintf(stderr, "content: warning: %s\n", w.c_str());
    if (!report.error.empty())
    {
        fputs(report.engineLog.c_str(), stderr);
        fprintf(stderr, "content: %s\n", report.error.c_str());
        return 1;
    }
    printf("content: wrote %s/Data (%zu files)\n", argv[2], report.files.size());
    return 0;
}
