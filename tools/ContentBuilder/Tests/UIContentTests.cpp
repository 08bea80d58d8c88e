// The UI forms of the content: a canvas with images, a text, a button, an event system and a
// behaviour naming the button, built by the builder program and run by the player program with
// scripted input; mistakes in the forms are refused naming the field.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include "Game/Demo/DemoConstants.h"
#include "TestSupport/RunCommand.h"
#include "tools/ContentBuilder/ContentSources.h"

namespace fs = std::filesystem;

namespace
{
// Every test writes its scene to the one path listed under "scenes", so a test changes the scene
// by overwriting Scenes/Menu.json and leaves this project text alone.
const char* const kProject = R"({
  "player": {"companyName": "Zavel", "productName": "Panel", "bundleIdentifier": "com.zavel.panel", "bundleVersion": "0.1",
             "defaultScreenOrientation": 3, "usesOnMouseEvents": false},
  "graphicsAPIs": [11],
  "scenes": ["Scenes/Menu.json"]
})";

// The screen is 1334 x 750 (the default device, landscape). Left half blue; a red box at 60-90 %
// across and 10-40 % up; a 200 x 100 green button in the middle; a yellow title at the top.
const char* const kScene = R"({
  "sprites": {"Frame": {"texture": "Textures/Frame.png", "border": [2, 2, 2, 2]}},
  "spriteAtlases": {"Parts": {"texture": "Textures/Frame.png", "sprites": {"Corner": {"rect": [0, 0, 2, 2]}}}},
  "fonts": {"Sans": {"file": "Fonts/Sans.ttf", "size": 32}},
  "objects": [
    {"name": "Camera", "components": [{"type": "Camera", "clearFlags": "color", "backgroundColor": [0, 0, 0, 1]}]},
    {"name": "Events", "components": [{"type": "EventSystem"}, {"type": "StandaloneInputModule"}]},
    {"name": "Canvas", "components": [{"type": "Canvas", "renderMode": "screenSpaceOverlay"}, {"type": "GraphicRaycaster"}],
     "children": [
       {"name": "Panel", "components": [
         {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0.5, 1], "sizeDelta": [0, 0]},
         {"type": "Image", "color": [0, 0, 1, 1], "raycastTarget": false}]},
       {"name": "Box", "components": [
         {"type": "RectTransform", "anchorMin": [0.6, 0.1], "anchorMax": [0.9, 0.4], "sizeDelta": [0, 0]},
         {"type": "CanvasGroup", "alpha": 1, "interactable": false},
         {"type": "Image", "color": [1, 0, 0, 1], "imageType": "simple", "preserveAspect": false}]},
       {"name": "Corner", "components": [
         {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "sizeDelta": [4, 4]},
         {"type": "Image", "sprite": {"sprite": "Parts/Corner"}, "raycastTarget": false}]},
       {"name": "Title", "components": [
         {"type": "RectTransform", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "anchoredPosition": [0, -60], "sizeDelta": [400, 80]},
         {"type": "Text", "text": "Fares", "font": {"font": "Sans"}, "fontSize": 48, "alignment": "middleCenter",
          "color": [1, 1, 0, 1], "raycastTarget": false}]},
       {"name": "Button", "components": [
         {"type": "RectTransform", "sizeDelta": [200, 100]},
         {"type": "Image", "color": [0, 1, 0, 1]},
         {"type": "Button", "highlightGraphic": {"object": "Canvas/Button"}, "transition": "tint",
          "colors": {"normalColor": [1, 1, 1, 1], "highlightedColor": [1, 1, 1, 1], "pressedColor": [0.5, 0.5, 0.5, 1],
                     "disabledColor": [0.5, 0.5, 0.5, 0.5], "colorFactor": 1, "fadeDuration": 0}},
         {"type": "Script", "class": "DemoOverlay", "fields": {"filterButton": {"object": "Canvas/Button"}}}]}
     ]}
  ]
})";

// A 4 x 4 RGB PNG, white, written here from the format's own tables (signature, IHDR, one
// stored zlib block of filter-0 rows, IEND) rather than by the library under test.
std::string SmallPng()
{
    // Bitwise CRC-32 as PNG chunks use it. 0u - (c & 1u) is all ones when the low bit is set and
    // zero otherwise, so the polynomial is mixed in only for a set bit, without a branch.
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes)
        {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its integers with the high byte first. The braces build the string from a list of
    // characters, so zero bytes are kept: be32(4) is 00 00 00 04.
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The length counts the data alone, while the checksum covers the type and the data. IEND
    // therefore has length 0 but still a checksum over its four letters.
    auto chunk = [&](const std::string& type, const std::string& data) { return be32(uint32_t(data.size())) + type + data + be32(crc(type + data)); };
    // The uncompressed image: each of the four rows is one filter byte and 4 pixels of 3 bytes, 13
    // bytes a row and 52 in all.
    std::string raw;
    for (int y = 0; y < 4; ++y)
        raw += std::string(1, '\0') + std::string(12, char(0xFF));
    uint32_t a = 1, b = 0; // adler-32
    // The checksum runs over the uncompressed rows, not over the block that holds them. a sums the
    // bytes and b sums the values of a; b goes into the high half when the two are packed below.
    for (unsigned char c : raw)
        a = (a + c) % 65521, b = (b + a) % 65521;
    // A stored block gives its length low byte first and then the complement of it: 52 is written
    // as 34 00 and CB FF. Sixteen bits limit such a block to 65535 bytes, so a much larger picture
    // would need several blocks.
    const uint16_t len = uint16_t(raw.size());
    const std::string zlib = std::string{char(0x78), char(0x01), char(0x01), char(len & 0xFF), char(len >> 8), char(~len & 0xFF), char((~len >> 8) & 0xFF)} +
                             raw + be32((b << 16) | a);
    // Width and height, then 8 bits a channel and colour type 2, which is RGB without alpha. The
    // three zeros are the standard compression and filter methods and no interlacing.
    const std::string ihdr = be32(4) + be32(4) + std::string{char(8), char(2), char(0), char(0), char(0)};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) + chunk("IEND", "");
}

// A decoded screenshot, four bytes a pixel, with the top row first and no padding between rows.
struct Picture
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // (r, g, b) at x, y from the top left.
    std::array<int, 3> At(int x, int y) const
    {
        // The index is not checked, so x and y must lie inside the picture. At width 1334 the
        // pixel (100, 600) starts at (600 * 1334 + 100) * 4 = 3202000. Alpha is stored but not
        // returned.
        const size_t i = (size_t(y) * width + size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

bool ReadPicture(const std::string& path, Picture* out)
{
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The output format has to be set before PNG_IMAGE_SIZE is used, because the size follows from
    // it. Asking for RGBA makes libpng convert whatever layout the file has to the four bytes a
    // pixel that At counts on.
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. On failure here the width and height are
    // already filled in, so only the return value tells whether the pixels are usable.
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

// Gives each test a directory of its own, with the sources under content/ and the directory itself
// handed to the builder as its output place. Data therefore appears beside content/, and the
// player is pointed at the same directory.
class UIContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zavel-ui-content-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        Write("project.json", kProject);
        Write("Scenes/Menu.json", kScene);
        Write("Textures/Frame.png", SmallPng());
        // The font file form, with a font the machine has (fonts-liberation, as the built-in font).
        fs::create_directories(Content() / "Fonts");
        // With an error code the copy does not throw, and a machine without the font gets the
        // message below. A fatal failure in SetUp also keeps the test body from running.
        std::error_code ec;
        fs::copy_file("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", Content() / "Fonts/Sans.ttf", ec);
        ASSERT_FALSE(ec) << "fonts-liberation is needed: " << ec.message();
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    fs::path Content() const { return m_Dir / "content"; }
    void Write(const std::string& file, const std::string& text)
    {
        // The parent directories are made first, because opening a stream does not create them. An
        // existing file is replaced, and binary mode keeps the PNG bytes as they are. The unnamed
        // stream closes at the end of its statement, so the builder started afterwards finds the
        // file complete.
        fs::create_directories((Content() / file).parent_path());
        std::ofstream(Content() / file, std::ios::binary) << text;
    }
    CommandResult Build() const
    {
        // The quotes keep each path one argument, and 2>&1 joins the error stream to the output,
        // so the tests can look for messages in one string.
        return RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + Content().string() + "' '" + m_Dir.string() + "' 2>&1");
    }

    fs::path m_Dir;
};
} // namespace

#ifdef ZAVEL_PLAYER_PROGRAM
TEST_F(UIContentTest, AReadableCanvasIsDrawnByThePlayerAndItsButtonTakesAScriptedClick)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    // A press and release on the button's middle; a press beside it clicks nothing.
    std::ofstream(m_Dir / "input.json") << R"({"events": [
      {"frame": 2, "type": "mouseMove", "x": 200, "y": 700},
      {"frame": 3, "type": "mouseDown", "x": 200, "y": 700},
      {"frame": 4, "type": "mouseUp", "x": 200, "y": 700},
      {"frame": 5, "type": "mouseMove", "x": 667, "y": 375},
      {"frame": 6, "type": "mouseDown", "x": 667, "y": 375},
      {"frame": 8, "type": "mouseUp", "x": 667, "y": 375}
    ]})";
    const std::string shot = (m_Dir / "shot.png").string();
    // The last scripted event is at frame 8 and the run takes 12 frames, so the screenshot shows
    // the button released. An event moved to a later frame needs a larger --frames as well.
    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + m_Dir.string() +
                                         "' --headless --frames 12 --fixed-time --seed 7 --input '" + (m_Dir / "input.json").string() +
                                         "' --screenshot '" + shot + "' 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string clicked = std::string(DemoConstants::kOverlayPrefix) + " " + DemoConstants::kFilterOff;
    // If the line is missing, first is npos and first + 1 wraps to 0. The second search then finds
    // nothing either, so only the first expectation fails.
    const size_t first = run.output.find(clicked);
    EXPECT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(clicked, first + 1), std::string::npos) << "one click, one line";

    Picture p;
    ASSERT_TRUE(ReadPicture(shot, &p));
    // The size is asserted before any pixel is read: the spots below are positions on a 1334 x 750
    // screen, and At would index past the data of a smaller picture.
    ASSERT_EQ(p.width, 1334u);
    ASSERT_EQ(p.height, 750u);
    // Rows count from the top while anchors count from the bottom. The red box at 10-40 % up and
    // 60-90 % across covers rows 450 to 675 and columns 800 to 1200, so (1000, 560) is inside and
    // (780, 560) is 20 pixels to its left. The button covers columns 567 to 767 and rows 325 to
    // 425. The pointer still rests on it, which does not matter as its normal and highlighted
    // tints are both white.
    const struct
    {
        const char* what;
        int x, y;
        std::array<int, 3> rgb;
    } spots[] = {
        {"the panel over the left half", 100, 600, {0, 0, 255}},
        {"the background right of the panel", 700, 200, {0, 0, 0}},
        {"the red box", 1000, 560, {255, 0, 0}},
        {"the background beside the red box", 780, 560, {0, 0, 0}},
        {"the button, over the panel's edge", 720, 375, {0, 255, 0}},
        {"the background below the button", 720, 440, {0, 0, 0}},
    };
    for (const auto& s : spots)
    {
        const std::array<int, 3> got = p.At(s.x, s.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[size_t(c)], s.rgb[size_t(c)], 8) << s.what << " at " << s.x << "," << s.y;
    }
    // The title's glyphs are yellow within its rect (467-867 across, 20-100 down), nowhere below it.
    int yellowInTitle = 0, yellowBelow = 0;
    // The scan also takes the 20 rows above the title's rect, and yellow found there counts in
    // yellowBelow too.
    for (int y = 0; y < 300; ++y)
        for (int x = 467; x < 867; ++x)
        {
            const std::array<int, 3> c = p.At(x, y);
            // The limit on blue leaves out glyph edges blended with the blue panel, which lies
            // behind the left half of the title.
            if (c[0] > 200 && c[1] > 200 && c[2] < 60)
                ++(y >= 20 && y < 100 ? yellowInTitle : yellowBelow);
        }
    // A low floor out of the rect's 400 x 80 pixels: it shows that glyphs were drawn without
    // depending on their exact shapes.
    EXPECT_GT(yellowInTitle, 200);
    EXPECT_EQ(yellowBelow, 0);
}
#endif

TEST_F(UIContentTest, MistakesInTheFormsAreRefusedNamingTheField)
{
    // One mistake: the first match of from in the scene becomes to, and error is a part of the
    // message the builder must print. A from text should occur just once in the scene, or another
    // place than the intended one is changed.
    struct Case
    {
        const char* what;
        std::string from, to; // replaced in the scene
        const char* error;
    };
    const std::string scene = kScene;
    // The indices in the messages count an object's components from 0: in Box the RectTransform is
    // 0, the CanvasGroup 1 and the Image 2. The sprite rect [2, 2, 4, 4] is x, y, width and
    // height, so it ends at 2 + 4 = 6 in a texture 4 wide. The font case names a file that exists,
    // so that its content is refused and not its path.
    const Case cases[] = {
        {"a field the class does not have", R"("imageType": "simple")", R"("imageKind": "simple")",
         "components[2].imageKind: ZavelEngine.UI.Image has no serialized field of this name"},
        {"an enumerator the field does not have", R"("transition": "tint")", R"("transition": "wobble")",
         "components[2].transition: expected one of"},
        {"a sprite the scene does not have", R"({"sprite": "Parts/Corner"})", R"({"sprite": "Parts/Edge"})",
         "no sprite \"Parts/Edge\" in this scene"},
        {"a named number out of its names", R"("alignment": "middleCenter")", R"("alignment": "centre")",
         "components[1].alignment: expected one of"},
        {"anchors that cross", R"("anchorMin": [0.6, 0.1], "anchorMax": [0.9, 0.4])", R"("anchorMin": [0.6, 0.5], "anchorMax": [0.9, 0.4])",
         "anchorMax: lies below anchorMin"},
        {"a sprite rect outside its texture", R"({"rect": [0, 0, 2, 2]})", R"({"rect": [2, 2, 4, 4]})",
         "spriteAtlases.Parts.sprites.Corner.rect: reaches past the 4x4 texture"},
        {"a font file that is no font", R"("Fonts/Sans.ttf")", R"("Textures/Frame.png")",
         "fonts.Sans.file: Textures/Frame.png is not a TrueType or OpenType font"},
        {"a canvas render mode", R"("renderMode": "screenSpaceOverlay")", R"("renderMode": "overlay")",
         "renderMode: expected one of"},
        {"a component the object lacks", R"("filterButton": {"object": "Canvas/Button"})",
         R"("filterButton": {"object": "Canvas/Button", "component": "Slider"})", "component: the object has no component of this class"},
        {"a component of the wrong class", R"("filterButton": {"object": "Canvas/Button"})",
         R"("filterButton": {"object": "Canvas/Button", "component": "Image"})", "component: is not a ZavelEngine.UI.Button"},
        {"a component without its object", R"("filterButton": {"object": "Canvas/Button"})", R"("filterButton": {"component": "Button"})",
         "picks a component of an"},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the unchanged scene, so a build sees one mistake at a time.
        std::string changed = scene;
        const size_t at = changed.find(c.from);
        // Without this check, an edit to kScene that drops the text would make replace throw
        // instead of naming the case that no longer fits.
        ASSERT_NE(at, std::string::npos) << c.what;
        changed.replace(at, c.from.size(), c.to);
        Write("Scenes/Menu.json", changed);
        const CommandResult build = Build();
        EXPECT_NE(build.status, 0) << c.what;
        EXPECT_NE(build.output.find(c.error), std::string::npos) << c.what << ":\n" << build.output;
        // A refused build must leave no output. The cases share one directory, so a Data left by
        // one case would fail the later ones as well.
        EXPECT_FALSE(fs::exists(m_Dir / "Data")) << c.what;
    }
}

// Every example of a UI component in Content/README.md builds: its keys are fields of the class
// and its names are the enumerators the fields take. References to objects are left out (null):
// what they name is the scene's, not the form's.
TEST_F(UIContentTest, EveryUIComponentExampleOfTheContentGuideBuilds)
{
    std::ifstream in(std::string(ZAVEL_CONTENT_SOURCES) + "/README.md");
    ASSERT_TRUE(in.good());
    std::string line, example;
    std::vector<std::string> examples;
    bool inSection = false;
    int depth = 0;
    while (std::getline(in, line))
    {
        // The section runs from its heading to the next line that starts with #. The heading
        // itself takes the first branch and so does not end the section it opens.
        if (line.rfind("### The UI library's components", 0) == 0)
            inSection = true;
        else if (inSection && line.rfind("#", 0) == 0)
            break;
        // Between examples, lines are skipped until one starts with four spaces and {"type":. Once
        // an example has begun, its lines are all taken, whatever they start with.
        if (!inSection || (example.empty() && line.rfind("    {\"type\":", 0) != 0))
            continue;
        example += line + "\n";
        // An example ends with the line on which its braces balance. Braces inside strings are
        // counted too, so an example's text must hold them in pairs.
        for (char c : line)
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        if (depth == 0)
        {
            examples.push_back(example);
            example.clear();
        }
    }
    // Guards against passing on nothing: with the heading renamed or the indentation changed, the
    // list would be empty and the scene would build without a single example.
    ASSERT_GE(examples.size(), 25u);
    std::string children;
    for (size_t i = 0; i < examples.size(); ++i)
    {
        std::string e = examples[i];
        // Cuts from the marker to the next closing brace, so {"object": "Canvas/Button"} becomes
        // null. A reference must hold no nested braces. Each pass removes one marker, which ends
        // the loop.
        for (size_t at = e.find("{\"object\": "); at != std::string::npos; at = e.find("{\"object\": "))
            e.replace(at, e.find('}', at) - at + 1, "null");
        // The count is the length of the text searched for, here 19 characters and 20 in the loop
        // below. The replacements name the sprite and the texture that this test's scene has.
        for (size_t at = e.find("{\"sprite\": \"Panel\"}"); at != std::string::npos; at = e.find("{\"sprite\": \"Panel\"}"))
            e.replace(at, 19, "{\"sprite\": \"Frame\"}");
        for (size_t at = e.find("\"Textures/Photo.png\""); at != std::string::npos; at = e.find("\"Textures/Photo.png\""))
            e.replace(at, 20, "\"Textures/Frame.png\"");
        // Each example gets a child object of its own, E0, E1 and so on, so examples do not meet
        // on one object and the number in a name gives the example's place in the guide.
        children += std::string(children.empty() ? "" : ",") + "{\"name\": \"E" + std::to_string(i) + "\", \"components\": [" + e + "]}";
    }
    Write("Scenes/Menu.json", R"({"sprites": {"Frame": {"texture": "Textures/Frame.png"}}, "objects": [
        {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [)" + children + "]}]}");
    const CommandResult build = Build();
    EXPECT_EQ(build.status, 0) << build.output;
}
