/*
 * Reads the drawing and navigation parts of a scene's JSON into plain structs, checking ranges,
 * names and texture files on the way. Small readers, one per section, take a SourceNode and leave
 * a struct's default in place where an optional key is absent. ReadSceneRenderSources runs them in
 * an order that lets render settings look up materials already read, and ReadRenderComponent later
 * checks component names against that finished scene. A failed check travels as a SourceError up
 * to these two public functions, which return its text; an empty string means success.
 */
#include "tools/ContentBuilder/RenderSources.h"

#include <cmath>
#include <initializer_list>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/ContentBuilder/SourceNode.h"

using nlohmann::json;

namespace
{
using Field = SourceNode;

// Upper bound for lengths that have no tighter limit, such as mesh sizes, fog distances and light
// ranges. Walkable rectangles also use it negated, so their coordinates may lie on either side of
// the origin.
const float kHuge = 1.0e6f;

// An absent key leaves v untouched, so the initialisers in the header are the defaults of the
// format.
template<size_t N> void Optional(const Field& n, const char* key, std::array<float, N>& v, float least, float most)
{
    if (n.Has(key))
        v = n.At(key).template Floats<N>(least, most);
}
void Optional(const Field& n, const char* key, float& v, float least, float most)
{
    if (n.Has(key))
        v = n.At(key).Float(least, most);
}
void Optional(const Field& n, const char* key, bool& v)
{
    if (n.Has(key))
        v = n.At(key).Bool();
}

// Compares whole parts between slashes: "a/../b" is refused, while "a/..b" passes because "..b" is
// an ordinary name.
void CheckContentPath(const Field& n, const std::string& path)
{
    // For an empty string path[0] is the terminating zero, so this read is defined and the test is
    // simply false.
    if (path[0] == '/')
        n.Fail("must be a path relative to the content folder");
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..")
            n.Fail("must not leave the content folder");
}

MeshSource ReadMesh(const Field& n, const std::string& name)
{
    n.ExpectObject({"primitive", "size", "uvScale"});
    MeshSource m;
    m.name = name;
    const Field primitive = n.At("primitive");
    // Choice gives the position in the list, so 0 stands for "box" and the order of the names
    // matters here.
    m.primitive = primitive.Choice({"box", "plane"}) == 0 ? "box" : "plane";
    // A plane gives two numbers, x and z: [10, 20] becomes {10, 0, 20}. A plane without "size"
    // takes the other branch, where nothing is read and the default {1, 1, 1} stays.
    if (m.primitive == "plane" && n.Has("size"))
    {
        const std::array<float, 2> s = n.At("size").Floats<2>(0.001f, kHuge);
        m.size = {s[0], 0.0f, s[1]};
    }
    else
        Optional(n, "size", m.size, 0.001f, kHuge);
    Optional(n, "uvScale", m.uvScale, 0.001f, 1000.0f);
    return m;
}

MaterialSource ReadMaterial(const Field& n, const std::string& name, const RenderFileReader& readFile)
{
    n.ExpectObject({"shader", "color", "texture"});
    MaterialSource m;
    m.name = name;
    m.where = n.Where();
    if (n.Has("shader"))
        m.shader = n.At("shader").String();
    Optional(n, "color", m.color, 0.0f, 1.0f);
    if (n.Has("texture"))
    {
        const Field t = n.At("texture");
        m.texture = t.String();
        CheckContentPath(t, m.texture);
        // The bytes are kept in the material, so the signature check below works on what was just
        // read and the file need not be opened again.
        if (!readFile(m.texture, &m.textureBytes))
            t.Fail("cannot read " + m.texture);
        static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
        // The length 8 is passed explicitly on both sides. A file shorter than the signature
        // compares as unequal instead of being read past its end.
        if (m.textureBytes.compare(0, 8, kPngSignature, 8) != 0)
            t.Fail(m.texture + " is not a PNG file");
    }
    return m;
}

// Needs scene.materials to be filled already, since "skybox" is looked up there by name.
RenderSettingsSource ReadRenderSettings(const Field& n, const SceneRenderSources& scene)
{
    n.ExpectObject({"ambientColor", "ambientIntensity", "fog", "fogColor", "fogMode", "fogDensity", "fogStart", "fogEnd", "skybox"});
    RenderSettingsSource r;
    r.present = true;
    Optional(n, "ambientColor", r.ambientColor, 0.0f, 1.0f);
    Optional(n, "ambientIntensity", r.ambientIntensity, 0.0f, 8.0f);
    Optional(n, "fog", r.fog);
    Optional(n, "fogColor", r.fogColor, 0.0f, 1.0f);
    // Choice counts from 0 but fogMode from 1, hence the added one: "exponential" is at position 1
    // and is stored as 2.
    if (n.Has("fogMode"))
        r.fogMode = n.At("fogMode").Choice({"linear", "exponential", "exponentialSquared"}) + 1;
    Optional(n, "fogDensity", r.fogDensity, 0.0f, 1.0f);
    Optional(n, "fogStart", r.fogStart, 0.0f, kHuge);
    Optional(n, "fogEnd", r.fogEnd, 0.0f, kHuge);
    // Checked for linear fog only, and equal distances are refused too, as they would leave no
    // span to fade over.
    if (r.fogMode == 1 && r.fogEnd <= r.fogStart)
        n.At("fogEnd").Fail("must be greater than fogStart");
    if (n.Has("skybox"))
    {
        const Field s = n.At("skybox");
        r.skybox = s.String();
        bool found = false;
        for (const MaterialSource& m : scene.materials)
            found = found || m.name == r.skybox;
        if (!found)
            s.Fail("no material \"" + r.skybox + "\" in this scene");
    }
    return r;
}

NavigationSource ReadNavigation(const Field& n)
{
    n.ExpectObject({"walkable", "cellSize", "tileSize"});
    NavigationSource nav;
    // Read before "tileSize", whose check divides by the cell size.
    if (n.Has("cellSize"))
        nav.cellSize = n.At("cellSize").Float(0.25f, 8.0f);
    if (n.Has("tileSize"))
    {
        const Field t = n.At("tileSize");
        nav.tileSize = t.Float(4.0f, 256.0f);
        const float cells = nav.tileSize / nav.cellSize;
        // The tolerance absorbs float rounding, as in 6 / 0.3. With cells of 0.25, a tile of 16
        // gives 64 cells and passes, and 32 gives 128 and fails; a tile of 10 with cells of 4
        // gives 2.5 and fails.
        if (std::fabs(cells - std::round(cells)) > 1e-4f || cells > 64.0f)
            t.Fail("must be a whole number of cells, at most 64");
    }
    const Field walkable = n.At("walkable");
    if (walkable.Size() == 0)
        walkable.Fail("expected at least one rectangle");
    for (size_t i = 0; i < walkable.Size(); ++i)
    {
        const Field r = walkable.Item(i);
        const std::array<float, 4> rect = r.Floats<4>(-kHuge, kHuge);
        // Equal edges fail as well, so each stored rectangle has an area above zero.
        if (rect[2] <= rect[0] || rect[3] <= rect[1])
            r.Fail("expected [xMin, zMin, xMax, zMax] with the maximum above the minimum");
        nav.walkable.push_back(rect);
    }
    return nav;
}
} // namespace

// Builds the result in a local and moves it to *out at the very end, so a failed read leaves the
// caller's struct as it was.
std::string ReadSceneRenderSources(const json& root, const std::string& file, const RenderFileReader& readFile, SceneRenderSources* out)
{
    try
    {
        const Field r(root, file, "");
        SceneRenderSources s;
        if (r.Has("meshes"))
        {
            const Field meshes = r.At("meshes");
            if (!meshes.Value().is_object())
                meshes.Fail("expected an object of meshes by name");
            // The default json object keeps its keys sorted, so meshes come out in name order, not
            // in the order of the source text. The materials below do the same.
            for (auto it = meshes.Value().begin(); it != meshes.Value().end(); ++it)
                s.meshes.push_back(ReadMesh(meshes.At(it.key()), it.key()));
        }
        if (r.Has("materials"))
        {
            const Field materials = r.At("materials");
            if (!materials.Value().is_object())
                materials.Fail("expected an object of materials by name");
            for (auto it = materials.Value().begin(); it != materials.Value().end(); ++it)
                s.materials.push_back(ReadMaterial(materials.At(it.key()), it.key(), readFile));
        }
        // Must follow the materials: s is passed along as the scene in which the skybox name is
        // looked up.
        if (r.Has("renderSettings"))
            s.renderSettings = ReadRenderSettings(r.At("renderSettings"), s);
        if (r.Has("navigation"))
            s.navigation = ReadNavigation(r.At("navigation"));
        *out = std::move(s);
        return std::string();
    }
    catch (const SourceError& e)
    {
        return e.text;
    }
}

// Keep these names in step with ReadRenderComponent, which treats any type other than the first
// two as a light.
bool IsRenderComponentType(const std::string& type)
{
    return type == "MeshFilter" || type == "MeshRenderer" || type == "Light";
}

// Writes only through the pointer that matches `type`; the other two are not touched. After an
// error the matching source may be partly filled, because values are stored as they are read.
std::string ReadRenderComponent(const json& value, const std::string& file, const std::string& path, const std::string& type,
                                const SceneRenderSources& scene, MeshFilterSource* filter, MeshRendererSource* renderer,
                                LightSource* light)
{
    try
    {
        const Field n(value, file, path);
        if (type == "MeshFilter")
        {
            n.ExpectObject({"type", "mesh"});
            const Field mesh = n.At("mesh");
            filter->mesh = mesh.String();
            bool found = false;
            for (const MeshSource& m : scene.meshes)
                found = found || m.name == filter->mesh;
            if (!found)
                mesh.Fail("no mesh \"" + filter->mesh + "\" in this scene");
        }
        else if (type == "MeshRenderer")
        {
            // "enabled" is accepted as a key here and for lights, but its value is not read in
            // this function.
            n.ExpectObject({"type", "enabled", "materials", "castShadows", "receiveShadows"});
            const Field list = n.At("materials");
            if (list.Size() == 0)
                list.Fail("needs at least one material");
            // Names are appended in list order, which sets the sub-mesh each one belongs to. The
            // same material may appear more than once.
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Field item = list.Item(i);
                const std::string name = item.String();
                bool found = false;
                for (const MaterialSource& m : scene.materials)
                    found = found || m.name == name;
                if (!found)
                    item.Fail("no material \"" + name + "\" in this scene");
                renderer->materials.push_back(name);
            }
            // The list order is the stored number: "twoSided" is at position 2 and is kept as 2.
            // The light's type and shadows below follow the same scheme, so reordering a list
            // changes the data.
            if (n.Has("castShadows"))
                renderer->castShadows = uint8_t(n.At("castShadows").Choice({"off", "on", "twoSided", "shadowsOnly"}));
            Optional(n, "receiveShadows", renderer->receiveShadows);
        }
        else
        {
            n.ExpectObject({"type", "enabled", "lightType", "color", "intensity", "range", "spotAngle", "shadows", "shadowStrength"});
            if (n.Has("lightType"))
                light->type = n.At("lightType").Choice({"spot", "directional", "point"});
            Optional(n, "color", light->color, 0.0f, 1.0f);
            Optional(n, "intensity", light->intensity, 0.0f, 8.0f);
            Optional(n, "range", light->range, 0.0f, kHuge);
            Optional(n, "spotAngle", light->spotAngle, 1.0f, 179.0f);
            if (n.Has("shadows"))
                light->shadows = n.At("shadows").Choice({"none", "hard", "soft"});
            Optional(n, "shadowStrength", light->shadowStrength, 0.0f, 1.0f);
        }
        return std::string();
    }
    catch (const SourceError& e)
    {
        return e.text;
    }
}
