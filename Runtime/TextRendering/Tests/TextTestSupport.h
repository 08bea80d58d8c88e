// Shared fixture of the text tests: the object model, textures, meshes and fonts registered, the
// font engine started, fonts made through the engine, and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/TextRendering/Font.h"

#include "Runtime/Objects/GameObject.h"
void InitializeTextRenderingModuleForTests();
void CleanupTextRenderingModuleForTests();

// The font every dynamic-font test rasterises from (fonts-dejavu-core).
extern const char* const kTestFontPath;
extern const char* const kTestBoldFontPath;
std::vector<char> ReadFileBytes(const char* path);

class TextTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Object* Make(int classID);
    // A game object with a transform, active or not.
    GameObject* MakeGameObject(bool active = true);
    // A dynamic font over the test font's bytes, with its own texture, activated.
    Font* MakeDynamicFont(int fontSize = 16, const char* path = kTestFontPath);
    // A static font with one 10-wide glyph per letter 'A'..'Z', space and '\t' (advance 10).
    Font* MakeStaticFont(int fontSize = 16);

    bool LogContains(const std::string& text) const;
    int LogCount(const std::string& text) const;
    void ClearLog();

    std::vector<int> m_Created;
    int m_SavedMaxTextureSize = 0;
};
