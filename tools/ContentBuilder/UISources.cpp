/*
 * Turns the UI parts of a scene's source into plain structs that the UI builder later makes engine
 * objects from; no engine object is touched here. ReadSceneUISources walks the root's sprites,
 * atlases and fonts and appends to one SceneUISources, with textures going through AddUITexture so
 * that sprites and field references share one entry per file. The component readers start from
 * their struct's defaults and overwrite just the fields that are present. A bad value leaves
 * through Fail as a SourceError, so the output may already hold earlier entries when a read ends
 * that way.
 */
#include "tools/ContentBuilder/UISources.h"

#include <sstream>

#include "tools/ContentBuilder/SourceNode.h"

namespace
{
using Node = SourceNode;

// Runs on the path as written, before a file is opened, so a refused path never reaches the
// reader. An empty path passes here, as its first character reads as the terminator.
void CheckPath(const Node& n, const std::string& path)
{
    if (path[0] == '/')
        n.Fail("must be a path relative to the content folder");
    std::stringstream parts(path);
    std::string part;
    // A part is refused just when it is exactly "..": "UI/../a.png" fails, while "UI/a..b.png"
    // passes.
    while (std::getline(parts, part, '/'))
        if (part == "..")
            n.Fail("must not leave the content folder");
}

// A sprite's own fields; `texture` is its atlas's unless the sprite names one.
SpriteSource ReadSprite(const Node& n, const std::string& name, const std::string& texture)
{
    SpriteSource s;
    s.name = name;
    s.where = n.Where();
    s.texture = texture;
    // Without a rect, wholeTexture stays true and the rect's four zeros are not a size to cut by.
    if (n.Has("rect"))
    {
        s.rect = n.At("rect").Floats<4>(0.0f, 16384.0f);
        s.wholeTexture = false;
        // The range above has to admit 0 for x and y, so an empty width or height is caught
        // separately.
        if (s.rect[2] <= 0.0f || s.rect[3] <= 0.0f)
            n.At("rect").Fail("width and height must be above 0");
    }
    if (n.Has("border"))
        s.border = n.At("border").Floats<4>(0.0f, 16384.0f);
    if (n.Has("pivot"))
        s.pivot = n.At("pivot").Floats<2>(-16.0f, 16.0f);
    if (n.Has("pixelsPerUnit"))
        s.pixelsPerUnit = n.At("pixelsPerUnit").Float(0.01f, 100000.0f);
    return s;
}

// Checks the value's kind and leaves its keys free, because here the keys are names the scene
// chooses. Where the keys are fixed fields, ExpectObject lists them instead.
void ExpectMap(const Node& n)
{
    if (!n.Value().is_object())
        n.Fail("expected an object");
}

// Needed for atlas sprites, whose joined names can meet although the keys differ: atlas "A" with
// sprite "B/C" and atlas "A/B" with sprite "C" both give "A/B/C".
void CheckUniqueName(const Node& n, const std::string& name, const SceneUISources& ui)
{
    for (const SpriteSource& s : ui.sprites)
        if (s.name == name)
            n.Fail("another sprite is named \"" + name + "\"");
}

// The class names UIComponentKindOf accepts as behaviours, matched exactly and with case. A name
// added here counts as needing a rect unless UIBehaviourNeedsRect excludes it too.
const char* const kUIBehaviours[] = {
    // Event system, input modules, raycasters.
    "EventSystem", "StandaloneInputModule", "TouchInputModule", "PhysicsRaycaster", "Physics2DRaycaster", "EventTrigger",
    "GraphicRaycaster",
    // Graphics, masks and effects.
    "Image", "RawImage", "Text", "Mask", "RectMask", "Shadow", "Outline", "PositionAsUV1",
    // Controls.
    "CanvasScaler", "Button", "Toggle", "ToggleGroup", "Slider", "Scrollbar", "ScrollRect", "InputField", "Dropdown",
    // Layout.
    "HorizontalLayoutGroup", "VerticalLayoutGroup", "GridLayoutGroup", "LayoutElement", "ContentSizeFitter", "AspectRatioFitter",
};
} // namespace

// Keyed by the path's text: a file already listed returns before it is read, so ten sprites of one
// PNG cost one read and one entry. The entry is added last, once the bytes have passed the check.
void AddUITexture(const Node& n, const UIFileReader& readFile, SceneUISources* out)
{
    const std::string file = n.String();
    CheckPath(n, file);
    for (const UITextureSource& t : out->textures)
        if (t.file == file)
            return;
    UITextureSource t;
    t.file = file;
    if (!readFile(file, &t.bytes))
        n.Fail("cannot read " + file);
    static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    // A file shorter than the eight signature bytes, even an empty one, compares unequal and fails
    // here as well.
    if (t.bytes.compare(0, 8, kPngSignature, 8) != 0)
        n.Fail(file + " is not a PNG file");
    out->textures.push_back(std::move(t));
}

void ReadSceneUISources(const Node& root, const UIFileReader& readFile, SceneUISources* out)
{
    if (root.Has("sprites"))
    {
        const Node list = root.At("sprites");
        ExpectMap(list);
        for (auto it = list.Value().begin(); it != list.Value().end(); ++it)
        {
            const Node s = list.At(it.key());
            s.ExpectObject({"texture", "rect", "border", "pivot", "pixelsPerUnit"});
            // Keeps plain names apart from the "Atlas/Knob" form, so a plain sprite can never take
            // the name of an atlas's sprite.
            if (it.key().find('/') != std::string::npos)
                s.Fail("a sprite's name has no \"/\" (that names a sprite of an atlas)");
            // Added before the sprite, so the texture a sprite names is in the list by the time
            // the sprite is.
            AddUITexture(s.At("texture"), readFile, out);
            out->sprites.push_back(ReadSprite(s, it.key(), s.At("texture").String()));
        }
    }
    if (root.Has("spriteAtlases"))
    {
        const Node list = root.At("spriteAtlases");
        ExpectMap(list);
        for (auto it = list.Value().begin(); it != list.Value().end(); ++it)
        {
            const Node a = list.At(it.key());
            a.ExpectObject({"texture", "pixelsPerUnit", "sprites"});
            AddUITexture(a.At("texture"), readFile, out);
            // The atlas's value stands in for sprites that give none of their own. With 50 on the
            // atlas and 200 on one sprite, that sprite gets 200 and the others 50.
            const float ppu = a.Has("pixelsPerUnit") ? a.At("pixelsPerUnit").Float(0.01f, 100000.0f) : 100.0f;
            const Node sprites = a.At("sprites");
            ExpectMap(sprites);
            if (sprites.Value().empty())
                sprites.Fail("an atlas has at least one sprite");
            for (auto s = sprites.Value().begin(); s != sprites.Value().end(); ++s)
            {
                const Node one = sprites.At(s.key());
                one.ExpectObject({"rect", "border", "pivot", "pixelsPerUnit"});
                (void)one.At("rect"); // an atlas's sprite is a part of it
                const std::string name = it.key() + "/" + s.key();
                CheckUniqueName(one, name, *out);
                SpriteSource sprite = ReadSprite(one, name, a.At("texture").String());
                // ReadSprite has left its default of 100 in this case, which cannot be told from a
                // written 100 afterwards, so the source is asked again.
                if (!one.Has("pixelsPerUnit"))
                    sprite.pixelsPerUnit = ppu;
                out->sprites.push_back(std::move(sprite));
            }
        }
    }
    if (root.Has("fonts"))
    {
        const Node list = root.At("fonts");
        ExpectMap(list);
        for (auto it = list.Value().begin(); it != list.Value().end(); ++it)
        {
            const Node f = list.At(it.key());
            f.ExpectObject({"file", "families", "size"});
            // A field reference finds fonts by name, so a scene font of this name could not be
            // told from the built-in one.
            if (it.key() == kBuiltinFontName)
                f.Fail(std::string("\"") + kBuiltinFontName + "\" is the built-in font's name");
            FontSource font;
            font.name = it.key();
            // Equal answers mean both or neither were given; exactly one must be, since an empty
            // file name later means that the families are used.
            if (f.Has("file") == f.Has("families"))
                f.Fail("a font has either a \"file\" or \"families\"");
            if (f.Has("file"))
            {
                const Node file = f.At("file");
                font.file = file.String();
                CheckPath(file, font.file);
                if (!readFile(font.file, &font.bytes))
                    file.Fail("cannot read " + font.file);
                // TrueType, OpenType or a collection; the font engine reads the rest.
                const std::string head = font.bytes.substr(0, 4);
                // The length is passed because the tag begins with a zero byte; without it the
                // string would be empty. A file under four bytes gives a shorter head that matches
                // none of the tags.
                if (head != std::string("\0\1\0\0", 4) && head != "OTTO" && head != "true" && head != "ttcf")
                    file.Fail(font.file + " is not a TrueType or OpenType font");
            }
            else
            {
                const Node families = f.At("families");
                for (size_t i = 0; i < families.Size(); ++i)
                    font.families.push_back(families.Item(i).String());
                if (font.families.empty())
                    families.Fail("names at least one family");
            }
            if (f.Has("size"))
                font.size = int32_t(f.At("size").Integer(1, 300));
            out->fonts.push_back(std::move(font));
        }
    }
}

// Anything not matched gives kNone rather than an error, which leaves the caller free to try the
// type as another kind of component.
UIComponentKind UIComponentKindOf(const std::string& type)
{
    if (type == "RectTransform")
        return UIComponentKind::kRectTransform;
    if (type == "Canvas")
        return UIComponentKind::kCanvas;
    if (type == "CanvasRenderer")
        return UIComponentKind::kCanvasRenderer;
    if (type == "CanvasGroup")
        return UIComponentKind::kCanvasGroup;
    for (const char* b : kUIBehaviours)
        if (type == b)
            return UIComponentKind::kBehaviour;
    return UIComponentKind::kNone;
}

// Answers by exclusion, so it is true for unknown names too; ask it only about a type whose kind
// is kBehaviour. GraphicRaycaster does need a rect, unlike the two physics raycasters.
bool UIBehaviourNeedsRect(const std::string& type)
{
    return type != "EventSystem" && type != "StandaloneInputModule" && type != "TouchInputModule" && type != "PhysicsRaycaster" &&
           type != "Physics2DRaycaster" && type != "EventTrigger";
}

RectTransformSource ReadRectTransform(const Node& n)
{
    n.ExpectObject({"type", "anchorMin", "anchorMax", "anchoredPosition", "sizeDelta", "pivot"});
    RectTransformSource r;
    if (n.Has("anchorMin"))
        r.anchorMin = n.At("anchorMin").Floats<2>(0.0f, 1.0f);
    if (n.Has("anchorMax"))
        r.anchorMax = n.At("anchorMax").Floats<2>(0.0f, 1.0f);
    if (n.Has("anchoredPosition"))
        r.anchoredPosition = n.At("anchoredPosition").Floats<2>();
    if (n.Has("sizeDelta"))
        r.sizeDelta = n.At("sizeDelta").Floats<2>();
    if (n.Has("pivot"))
        r.pivot = n.At("pivot").Floats<2>();
    // Runs after both anchors are read, so defaults take part: an anchorMin of 0.7 alone fails
    // against the default anchorMax of 0.5. Equal anchors are allowed.
    for (int axis = 0; axis < 2; ++axis)
        if (r.anchorMin[axis] > r.anchorMax[axis])
            n.At("anchorMax").Fail("lies below anchorMin");
    return r;
}

CanvasSource ReadCanvas(const Node& n)
{
    // "type" and "enabled" are accepted so that they do not count as unknown fields, but they are
    // not kept in the result.
    n.ExpectObject({"type", "enabled", "renderMode", "camera", "planeDistance", "pixelPerfect", "overrideSorting",
                    "overridePixelPerfect", "sortingOrder", "targetDisplay"});
    CanvasSource c;
    // The order of the names is the stored number, 0 to 2 as CanvasSource lists them, so
    // reordering them would change the mode of existing scenes.
    if (n.Has("renderMode"))
        c.renderMode = n.At("renderMode").Choice({"screenSpaceOverlay", "screenSpaceCamera", "worldSpace"});
    // Kept as a path, because the camera's object may not exist yet; it is looked up once all the
    // scene's objects do. It is read whatever the render mode is.
    if (n.Has("camera"))
    {
        const Node camera = n.At("camera");
        camera.ExpectObject({"object"});
        c.camera = camera.At("object").String();
    }
    if (n.Has("planeDistance"))
        c.planeDistance = n.At("planeDistance").Float();
    if (n.Has("pixelPerfect"))
        c.pixelPerfect = n.At("pixelPerfect").Bool();
    if (n.Has("overrideSorting"))
        c.overrideSorting = n.At("overrideSorting").Bool();
    if (n.Has("overridePixelPerfect"))
        c.overridePixelPerfect = n.At("overridePixelPerfect").Bool();
    // The limits are those of a signed 16-bit number, although the field holds 32 bits.
    if (n.Has("sortingOrder"))
        c.sortingOrder = int32_t(n.At("sortingOrder").Integer(-32768, 32767));
    if (n.Has("targetDisplay"))
        c.targetDisplay = int32_t(n.At("targetDisplay").Integer(0, 7));
    return c;
}

// Absent fields keep the defaults of a group that changes nothing: opaque, interactable and
// blocking raycasts.
CanvasGroupSource ReadCanvasGroup(const Node& n)
{
    n.ExpectObject({"type", "enabled", "alpha", "interactable", "blocksRaycasts", "ignoreParentGroups"});
    CanvasGroupSource g;
    if (n.Has("alpha"))
        g.alpha = n.At("alpha").Float(0.0f, 1.0f);
    if (n.Has("interactable"))
        g.interactable = n.At("interactable").Bool();
    if (n.Has("blocksRaycasts"))
        g.blocksRaycasts = n.At("blocksRaycasts").Bool();
    if (n.Has("ignoreParentGroups"))
        g.ignoreParentGroups = n.At("ignoreParentGroups").Bool();
    return g;
}
