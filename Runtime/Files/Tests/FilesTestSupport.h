// Fixtures for the file-system tests: a fresh global file system and a temporary folder.
#pragma once

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Tests/ArchiveFixtures.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class FilesTest : public ::testing::Test
{
protected:
    // Runs before each test; TearDown undoes it in the opposite spirit, with both file systems
    // closed at the end.
    void SetUp() override
    {
        CreateFileSystem();
        // mkdtemp overwrites the six X in place, so the template must be a writable array and not
        // a literal.
        char tmpl[] = "/tmp/zavel_files_XXXXXX";
        m_Dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        DestroyAssetBundleFileSystem();
        std::string cmd = "rm -rf '" + m_Dir + "'";
        (void)system(cmd.c_str());
        DestroyFileSystem();
        // Reset so that a directory set by one test does not carry over.
        SetCurrentDirectory("");
    }
    std::string P(const std::string& name) const { return m_Dir + "/" + name; }
    std::string m_Dir;
};
