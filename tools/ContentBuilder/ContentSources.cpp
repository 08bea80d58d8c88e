/*
 * Turns the text of a project file, and the scene, prefab, sound and texture files it names, into
 * plain structs, checking names, ranges and cross-references on the way. ParseProjectSources
 * drives the work: tags come first, then the settings, scenes, resources, prefabs and load
 * methods, read through nodes that know their file and place for error messages. Within a scene or
 * prefab, render, animation and UI sources are read before the game objects, because components
 * refer to them by name. The first mistake is thrown as a SourceError and comes back from
 * ParseProjectSources as a text, with the caller's output left as it was. ReadProjectSources adds
 * reading from disk to this.
 */
#include "tools/ContentBuilder/ContentSources.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Objects/TagManager.h"
#include "tools/ContentBuilder/SourceNode.h"

using nlohmann::json;

namespace
{
using Node = SourceNode;

// Optional fields keep their defaults when absent.
void Optional(const Node& n, const char* key, float& v) { if (n.Has(key)) v = n.At(key).Float(); }
void Optional(const Node& n, const char* key, bool& v) { if (n.Has(key)) v = n.At(key).Bool(); }
void Optional(const Node& n, const char* key, std::string& v) { if (n.Has(key)) v = n.At(key).String(); }
// The bounds must themselves fit an int32_t, since the value is read in 64 bits and then cast
// down.
void Optional(const Node& n, const char* key, int32_t& v, int64_t least, int64_t most)
{
    if (n.Has(key))
        v = int32_t(n.At(key).Integer(least, most));
}
// N is deduced from the field, so the struct decides how many numbers the source has to give.
template<size_t N> void Optional(const Node& n, const char* key, std::array<float, N>& v)
{
    if (n.Has(key))
        v = n.At(key).template Floats<N>();
}

// Starts from whatever out already holds and overwrites only what the source names. Choices are
// stored as the position of the name in its list, so the order of the names matters: "good"
// becomes 3.
void ReadQuality(const Node& n, QualitySource* out)
{
    QualitySource& q = *out;
    // This list has to name each key read below; a new setting is added in both places.
    n.ExpectObject({"level", "antiAliasing", "shadows", "shadowResolution", "shadowCascades", "shadowDistance", "pixelLightCount"});
    if (n.Has("level"))
        q.level = n.At("level").Choice({"fastest", "fast", "simple", "good", "beautiful", "fantastic"});
    if (n.Has("antiAliasing"))
    {
        q.antiAliasing = int32_t(n.At("antiAliasing").Integer(0, 8));
        // The range 0 to 8 alone would let through 1, 3, 5, 6 and 7, so the accepted counts are
        // compared one by one.
        if (q.antiAliasing != 0 && q.antiAliasing != 2 && q.antiAliasing != 4 && q.antiAliasing != 8)
            n.At("antiAliasing").Fail("must be 0, 2, 4 or 8");
    }
    if (n.Has("shadows"))
        q.shadows = n.At("shadows").Choice({"none", "hardOnly", "all"});
    if (n.Has("shadowResolution"))
        q.shadowResolution = n.At("shadowResolution").Choice({"low", "medium", "high", "veryHigh"});
    if (n.Has("shadowCascades"))
    {
        q.shadowCascades = int32_t(n.At("shadowCascades").Integer(1, 4));
        if (q.shadowCascades == 3)
            n.At("shadowCascades").Fail("must be 1, 2 or 4");
    }
    if (n.Has("shadowDistance"))
    {
        q.shadowDistance = n.At("shadowDistance").Float();
        // Written as a negated range because a NaN fails every comparison and is refused this way
        // too; the other float checks written like this do the same.
        if (!(q.shadowDistance >= 0.0f && q.shadowDistance <= 100000.0f))
            n.At("shadowDistance").Fail("must be between 0 and 100000");
    }
    Optional(n, "pixelLightCount", q.pixelLightCount, 0, 64);
}

// Returns the parsed document or throws a SourceError that starts with the file's name, so callers
// never see a discarded value.
json Parse(const std::string& text, const std::string& file)
{
    // No callback and no exceptions: a failed parse gives a discarded value instead of throwing.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded())
    {
        // Parse again with exceptions on, only for the position the parser reports.
        try
        {
            j = json::parse(text);
        }
        catch (const json::exception& e) // a parse error, or a number out of range
        {
            throw SourceError{file + ": not valid JSON (" + e.what() + ")"};
        }
        // Reached only if the second parse did not throw; the text was refused once, so it stays
        // refused.
        throw SourceError{file + ": not valid JSON"};
    }
    return j;
}

// Names in the project are relative paths that stay inside the content folder.
void CheckRelativePath(const Node& n, const std::string& path)
{
    if (path[0] == '/')
        n.Fail("must be a path relative to the content folder");
    // Only a whole part equal to ".." is refused: "Sounds/../a.wav" fails, while "Sounds/a..b.wav"
    // passes.
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..")
            n.Fail("must not leave the content folder");
}

// Reads the given keys over the defaults of CameraSource and checks the values afterwards, so
// rules that join two fields, such as the order of the clip planes, see the final value of both,
// whichever of them the source gave.
CameraSource ReadCamera(const Node& n)
{
    n.ExpectObject({"type", "enabled", "clearFlags", "backgroundColor", "viewport", "nearClipPlane", "farClipPlane",
                    "fieldOfView", "orthographic", "orthographicSize", "depth", "cullingMask", "renderingPath",
                    "targetDisplay", "targetEye", "hdr", "occlusionCulling", "stereoConvergence", "stereoSeparation",
                    "stereoMirrorMode"});
    CameraSource c;
    if (n.Has("clearFlags"))
    {
        const Node f = n.At("clearFlags");
        const std::string name = f.String();
        const char* names[] = {"skybox", "color", "depth", "nothing"};
        // Zero means that no name has matched yet. A match stores its position plus one, so
        // "skybox" is 1 and "nothing" is 4, and a zero left after the loop is an unknown name.
        c.clearFlags = 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (name == names[i])
                c.clearFlags = i + 1;
        if (c.clearFlags == 0)
            f.Fail("expected \"skybox\", \"color\", \"depth\" or \"nothing\"");
    }
    Optional(n, "backgroundColor", c.backgroundColor);
    Optional(n, "viewport", c.viewport);
    Optional(n, "nearClipPlane", c.nearClipPlane);
    Optional(n, "farClipPlane", c.farClipPlane);
    Optional(n, "fieldOfView", c.fieldOfView);
    Optional(n, "orthographic", c.orthographic);
    Optional(n, "orthographicSize", c.orthographicSize);
    Optional(n, "depth", c.depth);
    // A mask with all 32 bits set is 4294967295, which does not fit the int32_t overload of
    // Optional, so it is read in 64 bits and cast to unsigned.
    if (n.Has("cullingMask"))
        c.cullingMask = uint32_t(n.At("cullingMask").Integer(0, 0xFFFFFFFFll));
    Optional(n, "renderingPath", c.renderingPath, -1, 3);
    Optional(n, "targetDisplay", c.targetDisplay, 0, 7);
    Optional(n, "targetEye", c.targetEye, 0, 3);
    Optional(n, "hdr", c.hdr);
    Optional(n, "occlusionCulling", c.occlusionCulling);
    Optional(n, "stereoConvergence", c.stereoConvergence);
    Optional(n, "stereoSeparation", c.stereoSeparation);
    Optional(n, "stereoMirrorMode", c.stereoMirrorMode);
    // Values the camera cannot use are mistakes in the source: the engine would clamp or
    // ignore them and draw something else than the source says.
    for (size_t i = 0; i < 4; ++i)
        if (!(c.backgroundColor[i] >= 0.0f && c.backgroundColor[i] <= 1.0f))
            n.At("backgroundColor").Item(i).Fail("must be between 0 and 1");
    if (!(c.fieldOfView > 0.0f && c.fieldOfView < 180.0f))
        n.At("fieldOfView").Fail("must be greater than 0 and less than 180 (degrees)");
    if (!(c.orthographicSize > 0.0f))
        n.At("orthographicSize").Fail("must be greater than 0");
    // Items 2 and 3 are the width and the height; the position in items 0 and 1 is not limited
    // here.
    if (!(c.viewport[2] > 0.0f && c.viewport[3] > 0.0f))
        n.At("viewport").Fail("the width and the height must be greater than 0");
    // The message points at the field that is negative, and at the separation when both are.
    if (c.stereoSeparation < 0.0f || c.stereoConvergence < 0.0f)
        n.At(c.stereoSeparation < 0.0f ? "stereoSeparation" : "stereoConvergence").Fail("must not be negative");
    // A camera that can never render is a mistake in the source, not a choice.
    if (c.farClipPlane <= c.nearClipPlane)
        n.At("farClipPlane").Fail("must be greater than nearClipPlane");
    // Only a perspective projection divides by the distance from the camera, so an orthographic
    // camera may have its near plane at zero or behind it.
    if (!c.orthographic && c.nearClipPlane <= 0.0f)
        n.At("nearClipPlane").Fail("must be greater than 0 for a perspective camera");
    return c;
}

// Loads the whole file and takes the sound's format from its header. An unreadable file and a
// refused header are both reported at the node that names the file, so the message leads to the
// source that has to change.
AudioClipSource ReadClip(const Node& clip, const ContentFileReader& readFile)
{
    AudioClipSource c;
    c.file = clip.String();
    CheckRelativePath(clip, c.file);
    if (!readFile(c.file, &c.bytes))
        clip.Fail("cannot read " + c.file);
    // c is both the source of the bytes and the target of the format. That works because
    // ReadWavHeader writes only the format and length fields and leaves the bytes alone. An empty
    // text means success.
    if (std::string e = ReadWavHeader(c.bytes, &c); !e.empty())
        clip.Fail(c.file + ": " + e);
    return c;
}

// The forms a script field's value may take: a number, a text, true or false, a list of numbers
// (vectors, colours) or of values (an array or list field), null, or a reference: {"object":
// "Taxi/Wheel"} (a scene object by its path of names, with "component" naming one of its
// components for a field of any object) or an asset of the scene ({"mesh": ...}, {"material": ...}, {"audioClip": file},
// {"audioMixerGroup": "Mixer/Group"}, {"sprite": name}, {"font": name}, {"texture": file}); an object of other keys gives the fields
// of a nested value. Kinds are checked against the field once the class is known; the sound
// files and textures are read here.
bool IsReference(const Node& value)
{
    // One of these keys is enough to make an object a reference, so a nested value cannot have a
    // field with such a name: {"font": 3} is treated as a reference to a font. "component" is
    // listed so that it is reported when it stands without an "object".
    for (const char* key : {"object", "mesh", "material", "audioClip", "audioMixerGroup", "sprite", "font", "texture", "component"})
        if (value.Has(key))
            return true;
    return false;
}

// Checks the shape of one value, recursing into nested objects and lists, and collects the files
// it names. Sounds go to the component's own fieldClips, while textures go to the UI sources that
// the whole scene or prefab shares. The value itself is not stored here; ReadScriptFields does
// that after the check.
void CheckFieldValue(const Node& value, ComponentSource& c, const SceneRenderSources& render, SceneUISources& ui,
                     const ContentFileReader& readFile, int depth)
{
    if (value.Value().is_object() && !IsReference(value))
    {
        // A field's own value has depth 0, and nested objects and lists both add one. An object at
        // depth 8 is still read, while an object or list at depth 9 is refused, which bounds the
        // recursion.
        if (depth > 8)
            value.Fail("nested values go deeper than 8 levels");
        for (auto it = value.Value().begin(); it != value.Value().end(); ++it)
            CheckFieldValue(value.At(it.key()), c, render, ui, readFile, depth + 1);
    }
    else if (value.Value().is_object())
    {
        value.ExpectObject({"object", "mesh", "material", "audioClip", "audioMixerGroup", "sprite", "font", "texture", "component"});
        const bool component = value.Has("component");
        if (component && !value.Has("object"))
            value.Fail("\"component\" picks a component of an {\"object\": ...}");
        // Either one key, or "object" together with "component". {"mesh": "A", "material": "B"}
        // has two keys but no component, so it fails here.
        if (value.Value().size() != (component ? 2u : 1u))
            value.Fail("a reference names one object or asset");
        // The result is dropped: the call is made only to check that the value is a text. Whether
        // the object has such a component is not decided here.
        if (component)
            (void)value.At("component").String();
        if (value.Has("audioClip"))
        {
            AudioClipSource clip = ReadClip(value.At("audioClip"), readFile);
            bool known = false;
            // Several fields of one component may name the same file; it is kept once, compared by
            // its path. The file has been loaded again by then, and the extra copy is dropped.
            for (const AudioClipSource& k : c.fieldClips)
                known = known || k.file == clip.file;
            if (!known)
                c.fieldClips.push_back(std::move(clip));
        }
        if (value.Has("texture"))
            AddUITexture(value.At("texture"), readFile, &ui);
        // Takes the list as auto because meshes, materials, sprites and fonts are different types
        // that share only a name member. A key that is absent is passed over.
        auto names = [&](const char* key, const auto& list) {
            if (!value.Has(key))
                return;
            const Node name = value.At(key);
            bool found = false;
            for (const auto& item : list)
                found = found || item.name == name.String();
            if (!found)
                name.Fail("no " + std::string(key) + " \"" + name.String() + "\" in this scene");
        };
        names("mesh", render.meshes);
        names("material", render.materials);
        names("sprite", ui.sprites);
        // The built-in font does not have to be among the scene's fonts, so its name skips the
        // search.
        if (!value.Has("font") || value.At("font").String() != kBuiltinFontName)
            names("font", ui.fonts);
        // The scene's objects are still being read at this point and the one named may come later,
        // so only the type of the path is checked, not whether the object exists.
        if (value.Has("object"))
            (void)value.At("object").String();
    }
    else if (value.Value().is_array())
    {
        // Numbers (vectors, colours), names (flags), or the items of an array or list field.
        if (depth > 8)
            value.Fail("nested values go deeper than 8 levels");
        // Texts and numbers directly in the list are accepted as they are, and everything else
        // goes through the full check one level deeper. In a field with [[1, 2], [3, 4]], the two
        // inner lists are checked at depth 1.
        for (size_t i = 0; i < value.Size(); ++i)
            if (!value.Item(i).Value().is_string() && !value.Item(i).Value().is_number())
                CheckFieldValue(value.Item(i), c, render, ui, readFile, depth + 1);
    }
    else if (!value.Value().is_number() && !value.Value().is_string() && !value.Value().is_boolean() && !value.Value().is_null())
        value.Fail("expected a number, a text, true or false, a list of numbers, null, a reference or an object of fields");
}

// Checks each field and then stores it as its name and its JSON text, since the types of the
// class's fields are not known here. The skip list serves UI components, whose fields sit in the
// same object as "type" and "enabled" and would otherwise be stored as fields.
void ReadScriptFields(const Node& fields, ComponentSource& c, const SceneRenderSources& render, SceneUISources& ui,
                      const ContentFileReader& readFile, std::initializer_list<const char*> skip = {})
{
    if (!fields.Value().is_object())
        fields.Fail("expected an object");
    // The JSON library keeps object keys sorted, so fields are stored in the order of their names,
    // not in the order of the file.
    for (auto it = fields.Value().begin(); it != fields.Value().end(); ++it)
    {
        bool skipped = false;
        for (const char* k : skip)
            skipped = skipped || it.key() == k;
        if (skipped)
            continue;
        CheckFieldValue(fields.At(it.key()), c, render, ui, readFile, 0);
        // dump keeps the quotes of a text, so the text "5" and the number 5 stay different in the
        // stored form.
        c.fields.push_back({it.key(), it.value().dump()});
    }
}

// Expects one of the four collider types; anything that is not a box, sphere or capsule falls into
// the mesh branch. Each shape has its own list of keys, and the fields the shapes share are read
// at the end.
ColliderSource ReadCollider(const Node& n, const std::string& kind, const SceneRenderSources& render)
{
    ColliderSource c;
    if (kind == "BoxCollider")
    {
        n.ExpectObject({"type", "enabled", "center", "size", "isTrigger"});
        Optional(n, "size", c.size);
        for (float f : c.size)
            if (!(f >= 0.0f))
                n.At("size").Fail("must not be negative");
    }
    else if (kind == "SphereCollider" || kind == "CapsuleCollider")
    {
        // The reading below is common to both shapes, but the key lists differ: a sphere has no
        // height or direction, so those two lines do nothing for it.
        if (kind == "SphereCollider")
            n.ExpectObject({"type", "enabled", "center", "radius", "isTrigger"});
        else
            n.ExpectObject({"type", "enabled", "center", "radius", "height", "direction", "isTrigger"});
        if (n.Has("radius"))
            c.radius = n.At("radius").Float(0.0f, 1.0e6f);
        if (n.Has("height"))
            c.height = n.At("height").Float(0.0f, 1.0e6f);
        // Stored as the axis number: x is 0, y is 1 and z is 2.
        if (n.Has("direction"))
            c.direction = n.At("direction").Choice({"x", "y", "z"});
    }
    else
    {
        n.ExpectObject({"type", "enabled", "mesh", "convex", "isTrigger"});
        // Asked for without Has, so a mesh collider must name its mesh, and the mesh must already
        // be among the render sources of this scene or prefab.
        const Node mesh = n.At("mesh");
        c.mesh = mesh.String();
        bool found = false;
        for (const MeshSource& m : render.meshes)
            found = found || m.name == c.mesh;
        if (!found)
            mesh.Fail("no mesh \"" + c.mesh + "\" in this scene");
        Optional(n, "convex", c.convex);
    }
    // Does nothing for a mesh collider, whose key list has no "center".
    Optional(n, "center", c.center);
    Optional(n, "isTrigger", c.isTrigger);
    // The physics kit reports triggers only between convex shapes.
    if (kind == "MeshCollider" && c.isTrigger && !c.convex)
        n.At("isTrigger").Fail("a mesh collider must be convex to be a trigger");
    return c;
}

// All keys are optional and keep the defaults of RigidbodySource. There is no "enabled" among
// them, so ReadComponent's common reading of that key finds nothing for a rigidbody.
RigidbodySource ReadRigidbody(const Node& n)
{
    n.ExpectObject({"type", "mass", "drag", "angularDrag", "useGravity", "isKinematic", "interpolation", "constraints",
                    "collisionDetection"});
    RigidbodySource r;
    // The lower limit is a small positive number because a body needs some mass, whereas the two
    // drags may be 0.
    if (n.Has("mass"))
        r.mass = n.At("mass").Float(1.0e-7f, 1.0e9f);
    if (n.Has("drag"))
        r.drag = n.At("drag").Float(0.0f, 1.0e9f);
    if (n.Has("angularDrag"))
        r.angularDrag = n.At("angularDrag").Float(0.0f, 1.0e9f);
    Optional(n, "useGravity", r.useGravity);
    Optional(n, "isKinematic", r.isKinematic);
    if (n.Has("interpolation"))
        r.interpolation = n.At("interpolation").Choice({"none", "interpolate", "extrapolate"});
    if (n.Has("constraints"))
    {
        // Named freezes, so a source never carries a meaningless bit.
        const Node list = n.At("constraints");
        // Position k in the list sets bit k + 1: "positionX" is 2, "positionY" is 4 and
        // "rotationZ" is 64. Freezing positionX and positionY gives 2 | 4 = 6. Naming a freeze
        // twice changes nothing, since the bits are or-ed.
        for (size_t i = 0; i < list.Size(); ++i)
            r.constraints |= 2 << list.Item(i).Choice({"positionX", "positionY", "positionZ", "rotationX", "rotationY", "rotationZ"});
    }
    if (n.Has("collisionDetection"))
        r.collisionDetection = n.At("collisionDetection").Choice({"discrete", "continuous", "continuousDynamic"});
    return r;
}

// The clip is required and is loaded at once; the other keys keep their defaults when absent. The
// output is stored as a name and is not looked up here.
AudioSourceSource ReadAudioSource(const Node& n, const ContentFileReader& readFile)
{
    n.ExpectObject({"type", "enabled", "clip", "volume", "pitch", "loop", "playOnAwake", "output"});
    AudioSourceSource a;
    a.clip = ReadClip(n.At("clip"), readFile);
    Optional(n, "output", a.output);
    Optional(n, "volume", a.volume);
    Optional(n, "pitch", a.pitch);
    Optional(n, "loop", a.loop);
    Optional(n, "playOnAwake", a.playOnAwake);
    if (!(a.volume >= 0.0f && a.volume <= 1.0f))
        n.At("volume").Fail("must be between 0 and 1");
    // Zero and negative pitches are accepted, down to -3.
    if (!(a.pitch >= -3.0f && a.pitch <= 3.0f))
        n.At("pitch").Fail("must be between -3 and 3");
    return a;
}

// The controllers and avatars that the animators of the current scene or prefab may name.
// ReadSceneAnimation fills it before any object is read, and ReadAnimator looks names up in it.
struct SceneAnimationNames
{
    std::vector<std::string> controllers;
    std::vector<std::string> avatars;
};

// The limits differ by what a field can mean: the radius and height must be above zero, the speeds
// and the stopping distance may be 0, and the base offset may also be negative.
NavMeshAgentSource ReadNavMeshAgent(const Node& n)
{
    n.ExpectObject({"type", "enabled", "radius", "height", "baseOffset", "speed", "angularSpeed", "acceleration", "stoppingDistance",
                    "autoBraking", "autoRepath", "autoTraverseOffMeshLink", "obstacleAvoidance", "avoidancePriority", "areaMask"});
    NavMeshAgentSource a;
    if (n.Has("radius"))
        a.radius = n.At("radius").Float(1.0e-3f, 1.0e4f);
    if (n.Has("height"))
        a.height = n.At("height").Float(1.0e-3f, 1.0e4f);
    if (n.Has("baseOffset"))
        a.baseOffset = n.At("baseOffset").Float(-1.0e4f, 1.0e4f);
    if (n.Has("speed"))
        a.speed = n.At("speed").Float(0.0f, 1.0e4f);
    if (n.Has("angularSpeed"))
        a.angularSpeed = n.At("angularSpeed").Float(0.0f, 1.0e6f);
    if (n.Has("acceleration"))
        a.acceleration = n.At("acceleration").Float(0.0f, 1.0e6f);
    if (n.Has("stoppingDistance"))
        a.stoppingDistance = n.At("stoppingDistance").Float(0.0f, 1.0e4f);
    Optional(n, "autoBraking", a.autoBraking);
    Optional(n, "autoRepath", a.autoRepath);
    Optional(n, "autoTraverseOffMeshLink", a.autoTraverseOffMeshLink);
    if (n.Has("obstacleAvoidance"))
        a.obstacleAvoidanceType = n.At("obstacleAvoidance").Choice({"none", "low", "medium", "good", "high"});
    Optional(n, "avoidancePriority", a.avoidancePriority, 0, 99);
    // Like the camera's culling mask, this needs all 32 bits and so is read in 64 bits before the
    // cast.
    if (n.Has("areaMask"))
        a.areaMask = uint32_t(n.At("areaMask").Integer(0, 0xFFFFFFFFll));
    return a;
}

// The shape decides which size keys are allowed, so it is read before them; when it is absent, the
// default shape of NavMeshObstacleSource is used for the checks.
NavMeshObstacleSource ReadNavMeshObstacle(const Node& n)
{
    n.ExpectObject({"type", "enabled", "shape", "center", "size", "radius", "height", "carve", "carveOnlyStationary", "moveThreshold",
                    "timeToStationary"});
    NavMeshObstacleSource o;
    // Stored as 0 for a capsule and 1 for a box, the values the two checks below compare with.
    if (n.Has("shape"))
        o.shape = n.At("shape").Choice({"capsule", "box"});
    // A size belongs to a box, a radius and height to a capsule: the other is a mistake.
    if (o.shape == 1 && (n.Has("radius") || n.Has("height")))
        n.At(n.Has("radius") ? "radius" : "height").Fail("a box obstacle has a size, not a radius or height");
    if (o.shape == 0 && n.Has("size"))
        n.At("size").Fail("a capsule obstacle has a radius and height, not a size");
    Optional(n, "center", o.center);
    if (n.Has("size"))
        o.size = n.At("size").Floats<3>(1.0e-3f, 1.0e4f);
    if (n.Has("radius"))
        o.radius = n.At("radius").Float(1.0e-3f, 1.0e4f);
    if (n.Has("height"))
        o.height = n.At("height").Float(1.0e-3f, 1.0e4f);
    Optional(n, "carve", o.carve);
    Optional(n, "carveOnlyStationary", o.carveOnlyStationary);
    if (n.Has("moveThreshold"))
        o.moveThreshold = n.At("moveThreshold").Float(0.0f, 1.0e4f);
    if (n.Has("timeToStationary"))
        o.timeToStationary = n.At("timeToStationary").Float(0.0f, 1.0e4f);
    return o;
}

// Each key is an avatar's name. The optional "human" object maps bone names to object paths and is
// stored as pairs of a bone number and a path. The pairs follow the sorted bone names, not the
// bone numbers, so readers must go by the number in the pair.
std::vector<AvatarSource> ReadAvatars(const Node& n)
{
    std::vector<AvatarSource> avatars;
    if (!n.Value().is_object())
        n.Fail("expected an object");
    for (auto it = n.Value().begin(); it != n.Value().end(); ++it)
    {
        const Node a = n.At(it.key());
        a.ExpectObject({"object", "human"});
        AvatarSource avatar;
        avatar.name = it.key();
        // Only the path is taken here. The objects are read later, and CheckAvatarObjects then
        // looks for it.
        avatar.object = a.At("object").String();
        if (a.Has("human"))
        {
            const Node bones = a.At("human");
            if (!bones.Value().is_object())
                bones.Fail("expected an object of human bone names and paths below the avatar's object");
            for (auto b = bones.Value().begin(); b != bones.Value().end(); ++b)
            {
                // Stays -1 when the name matches no bone, which is turned into an error below.
                int32_t slot = -1;
                for (uint32_t k = 0; k < korvath::kHumanBoneCount; ++k)
                    if (b.key() == korvath::GetHumanBoneName(k))
                        slot = int32_t(k);
                // Fetched before the slot is tested so that the error can point at the entry with
                // the wrong name.
                const Node path = bones.At(b.key());
                if (slot < 0)
                    path.Fail("no human bone of this name (\"Hips\", \"LeftUpperLeg\", \"Head\" ...)");
                const std::string where = path.String();
                if (where.empty())
                    path.Fail("a bone is an object below the avatar's object, not the object itself");
                // Two bones may not share one object. Paths are compared as texts, against the
                // bones already taken for this avatar.
                for (const auto& other : avatar.human)
                    if (other.second == where)
                        path.Fail("another bone is this object");
                avatar.human.emplace_back(slot, where);
            }
        }
        avatars.push_back(std::move(avatar));
    }
    return avatars;
}

} // namespace

// Follows a path one name at a time: the part before the first slash is compared with this level,
// and the rest is searched among the children of each object that matches. Returns null when
// nothing fits and the last match when several do. ambiguous is only ever set, never cleared, so
// the caller must start it at false.
const GameObjectSource* FindSourceObject(const std::vector<GameObjectSource>& objects, const std::string& path, bool* ambiguous)
{
    const size_t slash = path.find('/');
    // Without a slash, find gives npos, and substr then returns the whole path as the name to
    // compare.
    const std::string head = path.substr(0, slash);
    const GameObjectSource* found = nullptr;
    for (const GameObjectSource& g : objects)
    {
        if (g.name != head)
            continue;
        const GameObjectSource* match = slash == std::string::npos ? &g : FindSourceObject(g.children, path.substr(slash + 1), ambiguous);
        // Complete matches are counted, not equal names. With two objects called "Taxi" of which
        // only one has a "Wheel", the path "Taxi/Wheel" is still unambiguous.
        if (match != nullptr && found != nullptr)
            *ambiguous = true;
        if (match != nullptr)
            found = match;
    }
    return found;
}

namespace
{

// Values spread evenly over a clip: 2 to 4096 of them, the samples of every curve sit in one block.
template<class T, class ReadOne> void ReadKeys(const Node& list, std::vector<T>& out, ReadOne readOne)
{
    if (list.Size() < 2 || list.Size() > 4096)
        list.Fail("needs 2 to 4096 values");
    for (size_t v = 0; v < list.Size(); ++v)
        out.push_back(readOne(list.Item(v)));
}

// Fills the humanoid parts of a clip, each of which may be absent. ReadKeys refuses fewer than two
// values, so a curve that is present is never empty, and ReadAnimationClips relies on this when it
// tells a humanoid clip by its non-empty lists.
void ReadHumanCurves(const Node& c, AnimationClipSource* clip)
{
    const auto position = [](const Node& v) { return v.Floats<3>(-1.0e4f, 1.0e4f); };
    if (c.Has("motion"))
        ReadKeys(c.At("motion"), clip->motion, position);
    if (c.Has("body"))
        ReadKeys(c.At("body"), clip->body, position);
    // Ends the whole function, so the reading of any further key has to stand before this line.
    if (!c.Has("muscles"))
        return;
    const Node muscles = c.At("muscles");
    // An empty object would leave the clip looking as if it had no muscles at all, so it is
    // refused here.
    if (!muscles.Value().is_object() || muscles.Value().empty())
        muscles.Fail("expected an object of muscle names and their values");
    for (auto it = muscles.Value().begin(); it != muscles.Value().end(); ++it)
    {
        // Muscles are stored by number; -1 marks a name that the table of muscle names does not
        // have.
        int32_t index = -1;
        for (uint32_t m = 0; m < korvath::kMuscleCount; ++m)
            if (it.key() == korvath::GetMuscleName(m))
                index = int32_t(m);
        const Node values = muscles.At(it.key());
        if (index < 0)
            values.Fail("no muscle of this name (\"Left Upper Leg Front-Back\", \"Spine Front-Back\" ...)");
        std::vector<float> keys;
        // Muscle values run from -1 to 1 rather than in degrees.
        ReadKeys(values, keys, [](const Node& v) { return v.Float(-1.0f, 1.0f); });
        clip->muscles.emplace_back(index, std::move(keys));
    }
}

// The key of each entry is the clip's name, and the clips come out sorted by it. Within a clip the
// order of reading matters: the length limits the event times, and the humanoid curves decide
// whether transform curves are required.
std::vector<AnimationClipSource> ReadAnimationClips(const Node& n)
{
    std::vector<AnimationClipSource> clips;
    if (!n.Value().is_object())
        n.Fail("expected an object");
    for (auto it = n.Value().begin(); it != n.Value().end(); ++it)
    {
        const Node c = n.At(it.key());
        c.ExpectObject({"length", "loop", "curves", "motion", "body", "muscles", "events"});
        AnimationClipSource clip;
        clip.name = it.key();
        // Has to come before the events, whose times are checked against this length, or against
        // the default when the key is absent.
        if (c.Has("length"))
            clip.length = c.At("length").Float(0.01f, 3600.0f);
        Optional(c, "loop", clip.loop);
        if (c.Has("events"))
        {
            const Node events = c.At("events");
            if (events.Size() > 256)
                events.Fail("at most 256 events");
            for (size_t i = 0; i < events.Size(); ++i)
            {
                const Node e = events.Item(i);
                e.ExpectObject({"time", "function", "string", "float", "int"});
                AnimationClipSource::Event event;
                // An event may fall on the very end of the clip but not after it: in a clip of 2
                // seconds, 2.0 passes and 2.5 fails. Events may share a time, as only a step
                // backwards is refused below.
                event.time = e.At("time").Float(0.0f, clip.length);
                event.function = e.At("function").String();
                if (e.Has("string"))
                    event.text = e.At("string").Text();
                Optional(e, "float", event.number);
                if (e.Has("int"))
                    event.whole = int32_t(e.At("int").Integer(INT32_MIN, INT32_MAX));
                // The clip fires its events walking forwards through them.
                if (!clip.events.empty() && event.time < clip.events.back().time)
                    e.At("time").Fail("events come in ascending time");
                clip.events.push_back(std::move(event));
            }
        }
        ReadHumanCurves(c, &clip);
        // Depends on ReadHumanCurves having run just before. One of the three lists is enough to
        // make the clip humanoid.
        const bool human = !clip.motion.empty() || !clip.body.empty() || !clip.muscles.empty();
        // Takes the place of an absent "curves" in a humanoid clip, so that the loop below simply
        // runs zero times. Being static, it outlives the node made from it.
        static const json kNoCurves = json::array();
        // A humanoid clip may have no transform curves; any other clip names the missing field.
        const Node curves = human && !c.Has("curves") ? Node(kNoCurves, c.File(), c.Path()) : c.At("curves");
        // A humanoid clip may also give an empty list; for other clips that would leave nothing to
        // animate.
        if (curves.Size() == 0 && !human)
            curves.Fail("needs at least one curve");
        for (size_t i = 0; i < curves.Size(); ++i)
        {
            const Node k = curves.Item(i);
            k.ExpectObject({"path", "property", "values"});
            AnimationCurveSource curve;
            if (k.Has("path"))
                curve.path = k.At("path").Text();
            // Stored as 0 for the position, 1 for the Euler angles and 2 for the scale.
            curve.property = k.At("property").Choice({"localPosition", "localEulerAngles", "localScale"});
            const Node values = k.At("values");
            // Bounded: the samples of every curve sit in one block of the clip.
            if (values.Size() < 2 || values.Size() > 4096)
                values.Fail("needs 2 to 4096 values");
            for (size_t v = 0; v < values.Size(); ++v)
                curve.values.push_back(values.Item(v).Floats<3>());
            // A curve is identified by path and property together, so one object may have a
            // position curve and a scale curve, but not two position curves.
            for (const AnimationCurveSource& other : clip.curves)
                if (other.path == curve.path && other.property == curve.property)
                    k.Fail("a second curve of the same property of the same object");
            clip.curves.push_back(std::move(curve));
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

// Serves both the transitions of a single state and those of "anyState". The controller must
// already hold all its states and parameters, because targets and conditions are looked up in it
// by name; a state may also name itself as the target.
std::vector<AnimatorTransitionSource> ReadTransitions(const Node& n, const AnimatorControllerSource& controller)
{
    std::vector<AnimatorTransitionSource> transitions;
    if (n.Size() > 64)
        n.Fail("at most 64 transitions");
    for (size_t i = 0; i < n.Size(); ++i)
    {
        const Node t = n.Item(i);
        t.ExpectObject({"to", "conditions", "exitTime", "duration"});
        AnimatorTransitionSource transition;
        const Node to = t.At("to");
        transition.to = to.String();
        bool found = false;
        for (const AnimatorStateSource& s : controller.states)
            found = found || s.name == transition.to;
        if (!found)
            to.Fail("no state \"" + transition.to + "\" in this controller");
        // A given exit time is never negative, so a negative value can stand for "none" in the
        // check at the end of the loop.
        if (t.Has("exitTime"))
            transition.exitTime = t.At("exitTime").Float(0.0f, 100.0f);
        if (t.Has("duration"))
            transition.duration = t.At("duration").Float(0.0f, 3600.0f);
        if (t.Has("conditions"))
        {
            const Node conditions = t.At("conditions");
            for (size_t k = 0; k < conditions.Size(); ++k)
            {
                const Node c = conditions.Item(k);
                c.ExpectObject({"parameter", "mode", "threshold"});
                AnimatorConditionSource condition;
                const Node name = c.At("parameter");
                condition.parameter = name.String();
                // Points into the controller's own list, which is not changed while transitions
                // are read, so it stays valid for the checks below.
                const AnimatorParameterSource* parameter = nullptr;
                for (const AnimatorParameterSource& p : controller.parameters)
                    if (p.name == condition.parameter)
                        parameter = &p;
                // Fail does not return, and the use of parameter->type further down depends on
                // that.
                if (parameter == nullptr)
                    name.Fail("no parameter \"" + condition.parameter + "\" in this controller");
                // Maps the position of a mode's name to the number that is stored. The numbers
                // skip 5, so the position cannot be used directly: "equals" is at position 4 and
                // becomes 6.
                static const int32_t kModes[] = {1, 2, 3, 4, 6, 7};
                const Node mode = c.At("mode");
                condition.mode = kModes[mode.Choice({"if", "ifNot", "greater", "less", "equals", "notEqual"})];
                // Each kind of parameter is tested the ways the state machine tests it.
                const bool onOff = parameter->type == 4 || parameter->type == 9;
                // A bool (4) or trigger (9) takes only "if" and "ifNot". A float (1) takes only
                // "greater" and "less", so "equals" on a float is refused. An int (3) takes all
                // four comparisons, which are the modes from 3 upwards.
                const bool fits = onOff ? condition.mode <= 2 : parameter->type == 1 ? condition.mode == 3 || condition.mode == 4 : condition.mode >= 3;
                if (!fits)
                    mode.Fail("does not test a parameter of this type");
                Optional(c, "threshold", condition.threshold);
                transition.conditions.push_back(std::move(condition));
            }
        }
        // Without a condition or an exit time nothing would ever start the transition. An exit
        // time of 0 counts as given.
        if (transition.conditions.empty() && transition.exitTime < 0.0f)
            t.Fail("needs conditions or an exit time");
        transitions.push_back(std::move(transition));
    }
    return transitions;
}

// Reads each controller in the order its parts depend on one another: parameters, then states with
// their clips, and only then the transitions. The clips of the same scene or prefab must have been
// read before, since every state names one.
std::vector<AnimatorControllerSource> ReadAnimatorControllers(const Node& n, const std::vector<AnimationClipSource>& clips)
{
    std::vector<AnimatorControllerSource> controllers;
    if (!n.Value().is_object())
        n.Fail("expected an object");
    for (auto it = n.Value().begin(); it != n.Value().end(); ++it)
    {
        const Node c = n.At(it.key());
        c.ExpectObject({"parameters", "states", "anyState"});
        AnimatorControllerSource controller;
        controller.name = it.key();
        if (c.Has("parameters"))
        {
            const Node parameters = c.At("parameters");
            if (parameters.Size() > 256)
                parameters.Fail("at most 256 parameters");
            for (size_t i = 0; i < parameters.Size(); ++i)
            {
                const Node p = parameters.Item(i);
                p.ExpectObject({"name", "type"});
                AnimatorParameterSource parameter;
                parameter.name = p.At("name").String();
                // The numbers stored for the four types, and the same ones ReadTransitions tests:
                // "bool" is at position 2 and becomes 4, "trigger" at position 3 becomes 9.
                static const int32_t kTypes[] = {1, 3, 4, 9};
                parameter.type = kTypes[p.At("type").Choice({"float", "int", "bool", "trigger"})];
                // Conditions find a parameter by its name alone, so a name may occur only once.
                for (const AnimatorParameterSource& other : controller.parameters)
                    if (other.name == parameter.name)
                        p.At("name").Fail("a second parameter of this name");
                controller.parameters.push_back(std::move(parameter));
            }
        }
        const Node states = c.At("states");
        if (states.Size() == 0 || states.Size() > 256)
            states.Fail("needs 1 to 256 states");
        for (size_t i = 0; i < states.Size(); ++i)
        {
            const Node st = states.Item(i);
            st.ExpectObject({"name", "clip", "speed", "transitions"});
            AnimatorStateSource state;
            state.name = st.At("name").String();
            const Node clip = st.At("clip");
            state.clip = clip.String();
            bool found = false;
            for (const AnimationClipSource& k : clips)
                found = found || k.name == state.clip;
            if (!found)
                clip.Fail("no animation clip \"" + state.clip + "\" in this scene");
            // A negative speed is accepted.
            if (st.Has("speed"))
                state.speed = st.At("speed").Float(-100.0f, 100.0f);
            // Transitions find their target by name, so two states of one controller cannot share
            // one.
            for (const AnimatorStateSource& other : controller.states)
                if (other.name == state.name)
                    st.At("name").Fail("a second state of this name");
            // Each item of the list adds exactly one state, so index i means the same state in the
            // source and in controller.states. The pass below relies on this.
            controller.states.push_back(std::move(state));
        }
        // Transitions name states and parameters that are all known only now.
        for (size_t i = 0; i < states.Size(); ++i)
            if (states.Item(i).Has("transitions"))
                controller.states[i].transitions = ReadTransitions(states.Item(i).At("transitions"), controller);
        if (c.Has("anyState"))
            controller.anyState = ReadTransitions(c.At("anyState"), controller);
        controllers.push_back(std::move(controller));
    }
    return controllers;
}

// The controller is required and the avatar is not. In a scene or prefab that has no
// "animatorControllers" the list of names is empty, so an animator in it is refused.
AnimatorSource ReadAnimator(const Node& n, const SceneAnimationNames& names)
{
    n.ExpectObject({"type", "enabled", "controller", "avatar", "cullingMode", "applyRootMotion"});
    AnimatorSource a;
    const Node controller = n.At("controller");
    a.controller = controller.String();
    bool found = false;
    for (const std::string& c : names.controllers)
        found = found || c == a.controller;
    if (!found)
        controller.Fail("no animator controller \"" + a.controller + "\" in this scene");
    if (n.Has("avatar"))
    {
        const Node avatar = n.At("avatar");
        a.avatar = avatar.String();
        if (std::find(names.avatars.begin(), names.avatars.end(), a.avatar) == names.avatars.end())
            avatar.Fail("no avatar \"" + a.avatar + "\" in this scene");
    }
    if (n.Has("cullingMode"))
        a.cullingMode = n.At("cullingMode").Choice({"alwaysAnimate", "cullUpdateTransforms", "cullCompletely"});
    Optional(n, "applyRootMotion", a.applyRootMotion);
    return a;
}

// Picks the reader by the "type" key. Only the members that belong to the chosen kind are filled
// and the others keep their defaults, so c.kind has to be looked at before any of them. A new type
// needs a branch here and its name in the message at the end.
ComponentSource ReadComponent(const Node& n, const SceneRenderSources& render, SceneUISources& ui, const ContentFileReader& readFile,
                              const SceneAnimationNames& animation)
{
    ComponentSource c;
    // Kept with the component because the parsed JSON is gone once the scene or prefab is read,
    // and later messages can still name the place.
    c.where = n.Where();
    c.file = n.File();
    c.path = n.Path();
    const Node type = n.At("type");
    const std::string kind = type.String();
    if (kind == "Camera")
    {
        c.kind = ComponentSource::kCamera;
        c.camera = ReadCamera(n);
    }
    else if (kind == "Script")
    {
        n.ExpectObject({"type", "enabled", "class", "fields"});
        c.kind = ComponentSource::kScript;
        c.scriptClass = n.At("class").String();
        if (n.Has("fields"))
            ReadScriptFields(n.At("fields"), c, render, ui, readFile);
    }
    else if (kind == "BoxCollider" || kind == "SphereCollider" || kind == "CapsuleCollider" || kind == "MeshCollider")
    {
        c.kind = kind == "BoxCollider"       ? ComponentSource::kBoxCollider
                 : kind == "SphereCollider"  ? ComponentSource::kSphereCollider
                 : kind == "CapsuleCollider" ? ComponentSource::kCapsuleCollider
                                             : ComponentSource::kMeshCollider;
        c.collider = ReadCollider(n, kind, render);
    }
    else if (kind == "Rigidbody")
    {
        c.kind = ComponentSource::kRigidbody;
        c.rigidbody = ReadRigidbody(n);
    }
    else if (kind == "Animator")
    {
        c.kind = ComponentSource::kAnimator;
        c.animator = ReadAnimator(n, animation);
    }
    else if (kind == "NavMeshAgent")
    {
        c.kind = ComponentSource::kNavMeshAgent;
        c.agent = ReadNavMeshAgent(n);
    }
    else if (kind == "NavMeshObstacle")
    {
        c.kind = ComponentSource::kNavMeshObstacle;
        c.obstacle = ReadNavMeshObstacle(n);
    }
    else if (kind == "AudioSource")
    {
        c.kind = ComponentSource::kAudioSource;
        c.audio = ReadAudioSource(n, readFile);
    }
    else if (kind == "ParticleSystem")
    {
        c.kind = ComponentSource::kParticleSystem;
        ReadParticleEffectSource(n, &c.particles);
    }
    else if (kind == "WindZone")
    {
        c.kind = ComponentSource::kWindZone;
        ReadWindZoneSource(n, &c.windZone);
    }
    else if (kind == "Terrain")
    {
        c.kind = ComponentSource::kTerrain;
        ReadTerrainSource(n, readFile, &c.terrain);
    }
    else if (kind == "AudioListener")
    {
        n.ExpectObject({"type", "enabled"});
        c.kind = ComponentSource::kAudioListener;
    }
    else if (const UIComponentKind uiKind = UIComponentKindOf(kind); uiKind != UIComponentKind::kNone)
    {
        c.kind = ComponentSource::kUI;
        c.ui = uiKind;
        switch (uiKind)
        {
        case UIComponentKind::kRectTransform: c.rect = ReadRectTransform(n); break;
        case UIComponentKind::kCanvas: c.canvas = ReadCanvas(n); break;
        case UIComponentKind::kCanvasGroup: c.canvasGroup = ReadCanvasGroup(n); break;
        // No options at all: "type" is the only key it takes, not even "enabled".
        case UIComponentKind::kCanvasRenderer: n.ExpectObject({"type"}); break;
        default:
            // The other UI types are handled like scripts: the type name serves as the class, and
            // the keys beside "type" and "enabled" are its fields. {"type": "Button", ...} thus
            // gets the scriptClass "Button".
            c.scriptClass = kind;
            ReadScriptFields(n, c, render, ui, readFile, {"type", "enabled"});
            break;
        }
    }
    else if (IsRenderComponentType(kind))
    {
        // Whatever is neither a mesh filter nor a mesh renderer is taken as a light, so another
        // type accepted by IsRenderComponentType would need its own case here.
        c.kind = kind == "MeshFilter" ? ComponentSource::kMeshFilter : kind == "MeshRenderer" ? ComponentSource::kMeshRenderer : ComponentSource::kLight;
        // This reader hands back its error as a text instead of throwing, so a non-empty one is
        // thrown here to end the reading like any other mistake. It fills one of the three targets
        // according to the kind.
        const std::string e = ReadRenderComponent(n.Value(), n.File(), n.Path(), kind, render, &c.meshFilter, &c.meshRenderer, &c.light);
        if (!e.empty())
            throw SourceError{e};
    }
    else
        type.Fail("unknown component type \"" + kind + "\" (expected \"Camera\", \"Script\", \"MeshFilter\", \"MeshRenderer\", \"Light\", \"AudioSource\", \"AudioListener\", \"BoxCollider\", \"SphereCollider\", \"CapsuleCollider\", \"MeshCollider\", \"Rigidbody\", \"Animator\", \"NavMeshAgent\", \"NavMeshObstacle\" or a UI component: \"RectTransform\", \"Canvas\", \"Image\", \"Button\" ...)");
    // Read in one place for all kinds. Those that have no such key, like Rigidbody, leave it out
    // of the key list of their own reader.
    Optional(n, "enabled", c.enabled);
    return c;
}

// Deeper hierarchies are refused rather than read (and later built) by recursion.
const int kMaxHierarchyDepth = 64;

// The tags the tag manager always has; a project adds its own with "tags".
const char* const kBuiltinTags[] = {"Untagged", "Respawn", "Finish", "EditorOnly", "MainCamera", "Player", "GameController"};

bool IsBuiltinTag(const std::string& name)
{
    return std::find(std::begin(kBuiltinTags), std::end(kBuiltinTags), name) != std::end(kBuiltinTags);
}

// The project's tags while its scenes and prefabs are read (set by ParseProjectSources).
thread_local const std::vector<std::string>* t_ProjectTags = nullptr;

// Expects the name of g to be set already, since the message uses it. An object without a tag
// keeps the default of GameObjectSource.
void ReadTag(const Node& n, GameObjectSource& g)
{
    if (!n.Has("tag"))
        return;
    const Node tag = n.At("tag");
    g.tag = tag.String();
    // The pointer is null when no project is being read; only the built-in tags pass then.
    const bool listed = t_ProjectTags != nullptr && std::find(t_ProjectTags->begin(), t_ProjectTags->end(), g.tag) != t_ProjectTags->end();
    if (!listed && !IsBuiltinTag(g.tag))
        tag.Fail("object \"" + g.name + "\" has the tag \"" + g.tag + "\", which is neither built in nor in the project's tags");
}

// Appends the project's own tags in the order of the list. Empty names, built-in tags and repeats
// are refused, so each name in the result is distinct.
void ReadProjectTags(const Node& list, std::vector<std::string>* tags)
{
    for (size_t i = 0; i < list.Size(); ++i)
    {
        const Node item = list.Item(i);
        const std::string name = item.String();
        if (name.empty())
            item.Fail("must not be empty");
        if (IsBuiltinTag(name))
            item.Fail("\"" + name + "\" is a built-in tag");
        if (std::find(tags->begin(), tags->end(), name) != tags->end())
            item.Fail("\"" + name + "\" is listed twice");
        tags->push_back(name);
    }
    // The first and the last user tag are both usable, hence the + 1. Checked once, after the
    // whole list is read.
    if (tags->size() > size_t(TagManager::kLastUserTag - TagManager::kFirstUserTag + 1))
        list.Fail("more tags than the tag manager holds");
}

// Reads an object with its components and then, by recursion, its children, so the result is a
// tree shaped like the source. Top objects have depth 1, so 64 levels are accepted and an object
// on the 65th is refused before anything of it is read. ui is not const because script fields may
// still add textures to it.
GameObjectSource ReadGameObject(const Node& n, int depth, const SceneRenderSources& render, SceneUISources& ui, const ContentFileReader& readFile,
                                const SceneAnimationNames& animation)
{
    if (depth > kMaxHierarchyDepth)
        n.Fail("children nest deeper than " + std::to_string(kMaxHierarchyDepth) + " levels");
    n.ExpectObject({"name", "active", "layer", "tag", "position", "rotation", "scale", "components", "children"});
    GameObjectSource g;
    g.name = n.At("name").String();
    Optional(n, "active", g.active);
    // A layer is a bit number in a 32-bit mask such as the camera's culling mask, hence 0 to 31.
    Optional(n, "layer", g.layer, 0, 31);
    ReadTag(n, g);
    Optional(n, "position", g.position);
    Optional(n, "rotation", g.rotation);
    Optional(n, "scale", g.scale);
    if (n.Has("components"))
    {
        const Node list = n.At("components");
        for (size_t i = 0; i < list.Size(); ++i)
            g.components.push_back(ReadComponent(list.Item(i), render, ui, readFile, animation));
    }
    if (n.Has("children"))
    {
        const Node list = n.At("children");
        for (size_t i = 0; i < list.Size(); ++i)
            g.children.push_back(ReadGameObject(list.Item(i), depth + 1, render, ui, readFile, animation));
    }
    return g;
}

// The clips, controllers and avatars of a scene or prefab, and the names its animators may use.
SceneAnimationNames ReadSceneAnimation(const Node& root, SceneSource* scene)
{
    // The clips have to come first: each state of a controller is checked against them, so
    // controllers in a file without clips are refused.
    if (root.Has("animationClips"))
        scene->animationClips = ReadAnimationClips(root.At("animationClips"));
    if (root.Has("animatorControllers"))
        scene->animatorControllers = ReadAnimatorControllers(root.At("animatorControllers"), scene->animationClips);
    SceneAnimationNames animation;
    for (const AnimatorControllerSource& c : scene->animatorControllers)
        animation.controllers.push_back(c.name);
    if (root.Has("avatars"))
        scene->avatars = ReadAvatars(root.At("avatars"));
    for (const AvatarSource& a : scene->avatars)
        animation.avatars.push_back(a.name);
    return animation;
}

// An avatar's root is known once every object is read.
void CheckAvatarObjects(const Node& root, const SceneSource& scene)
{
    for (const AvatarSource& a : scene.avatars)
    {
        // Starts at false for each avatar, because FindSourceObject only ever sets it.
        bool ambiguous = false;
        // Finds the entry again by the avatar's name, which ReadAvatars took from the key, so that
        // the error points at the "object" text itself.
        const Node object = root.At("avatars").At(a.name).At("object");
        if (FindSourceObject(scene.objects, a.object, &ambiguous) == nullptr)
            object.Fail("no object \"" + a.object + "\" in this file (a path of names from the top: \"Taxi/Body\")");
        if (ambiguous)
            object.Fail("more than one object has the path \"" + a.object + "\"");
    }
}

// Reads one scene file into scene. The shared sources come first and the objects after them, as
// components are checked against meshes, materials, controllers, sprites and fonts. Avatars are
// the reverse case: they name objects, so they are checked last.
void ReadScene(const Node& entry, const ContentFileReader& readFile, SceneSource* scene)
{
    scene->file = entry.String();
    CheckRelativePath(entry, scene->file);
    const std::string suffix = ".json";
    // The comparison with <= also refuses a file called just ".json", which would leave an empty
    // scene name.
    if (scene->file.size() <= suffix.size() || scene->file.compare(scene->file.size() - suffix.size(), suffix.size(), suffix) != 0)
        entry.Fail("a scene source is a .json file");
    // Drops the ending and puts the rest below Assets: "Scenes/Town.json" becomes
    // "Assets/Scenes/Town.scene".
    scene->buildPath = "Assets/" + scene->file.substr(0, scene->file.size() - suffix.size()) + ".scene";
    std::string text;
    if (!readFile(scene->file, &text))
        entry.Fail("cannot read " + scene->file);
    const json j = Parse(text, scene->file);
    const Node root(j, scene->file, "");
    root.ExpectObject({"objects", "meshes", "materials", "renderSettings", "navigation", "animationClips", "animatorControllers", "avatars",
                       "sprites", "spriteAtlases", "fonts", "audioMixers"});
    ReadAudioMixers(root, &scene->audioMixers);
    if (std::string e = ReadSceneRenderSources(j, scene->file, readFile, &scene->render); !e.empty())
        throw SourceError{e};
    const SceneAnimationNames animation = ReadSceneAnimation(root, scene);
    // Must come before the objects, which look up sprites and fonts here. Textures named by script
    // fields are added to the same sources while the objects are read.
    ReadSceneUISources(root, readFile, &scene->ui);
    const Node objects = root.At("objects");
    for (size_t i = 0; i < objects.Size(); ++i)
        scene->objects.push_back(ReadGameObject(objects.Item(i), 1, scene->render, scene->ui, readFile, animation));
    CheckAvatarObjects(root, *scene);
}
// A prefab's file: its meshes and materials, and its one object.
void ReadPrefab(const Node& entry, const ContentFileReader& readFile, PrefabSource* prefab)
{
    // A prefab is kept as a SceneSource with a single object, so the readers of a scene serve it
    // unchanged. The build path and the audio mixers of that SceneSource are not filled here.
    entry.ExpectObject({"path", "source"});
    prefab->path = entry.At("path").String();
    const Node source = entry.At("source");
    SceneSource& scene = prefab->scene;
    scene.file = source.String();
    CheckRelativePath(source, scene.file);
    std::string text;
    if (!readFile(scene.file, &text))
        source.Fail("cannot read " + scene.file);
    const json j = Parse(text, scene.file);
    const Node root(j, scene.file, "");
    // No settings of a scene: a prefab is only what it makes and the assets that uses.
    root.ExpectObject({"meshes", "materials", "animationClips", "animatorControllers", "avatars", "sprites", "spriteAtlases", "fonts",
                       "object"});
    if (std::string e = ReadSceneRenderSources(j, scene.file, readFile, &scene.render); !e.empty())
        throw SourceError{e};
    // The same order as in ReadScene, and for the same reason: the object's components look up
    // names in what is read before it.
    const SceneAnimationNames animation = ReadSceneAnimation(root, &scene);
    ReadSceneUISources(root, readFile, &scene.ui);
    // The object is a single value in the file, not a list, and counts as depth 1 like a scene's
    // top objects.
    scene.objects.push_back(ReadGameObject(root.At("object"), 1, scene.render, scene.ui, readFile, animation));
    CheckAvatarObjects(root, scene);
}
} // namespace

// Walks the chunks of a WAV file until the first data chunk and checks the format found before it.
// Returns an empty text on success and a message otherwise. out is written only on success, and
// the samples themselves are neither copied nor changed.
std::string ReadWavHeader(const std::string& bytes, AudioClipSource* out)
{
    // Reads little-endian, so the bytes 44 AC 00 00 give 44100. The cast through uint8_t keeps
    // bytes from 0x80 upwards from being sign-extended where char is signed. Neither this nor u16
    // checks the length; the callers make sure the bytes exist.
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
               uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    // The first 12 bytes are "RIFF", a size and "WAVE". The size is not looked at, since the
    // chunks are checked against the real length of the file.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return "not a WAV file (no RIFF/WAVE header)";
    bool haveFormat = false;
    uint32_t format = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    // Chunks: a four-letter id, a 32-bit size, the data padded to an even size.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id = bytes.substr(at, 4);
        // Held in 64 bits so that stepping past a chunk of nearly 4 GB does not wrap around.
        const uint64_t size = u32(at + 4);
        const size_t body = at + 8;
        // The loop condition guarantees that body is not beyond the end, so the subtraction cannot
        // wrap. This check also keeps the reads inside the format chunk within the file.
        if (size > bytes.size() - body)
            return "the chunk \"" + id + "\" runs past the end of the file";
        if (id == "fmt ")
        {
            // The last field read below starts at offset 14 and takes two bytes, so 16 bytes are
            // needed. Longer format chunks are accepted and the rest is ignored.
            if (size < 16)
                return "the format chunk is too short";
            format = u16(body);
            channels = u16(body + 2);
            rate = u32(body + 4);
            blockAlign = u16(body + 12);
            bits = u16(body + 14);
            haveFormat = true;
        }
        else if (id == "data")
        {
            // The checks below need the format, so a file with its data first is refused rather
            // than searched further.
            if (!haveFormat)
                return "the data comes before the format chunk";
            if (format != 1)
                return "only PCM samples are played (format " + std::to_string(format) + ")";
            if (channels < 1 || channels > 8)
                return "1 to 8 channels are played (" + std::to_string(channels) + ")";
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return "8, 16, 24 or 32-bit samples are played (" + std::to_string(bits) + ")";
            if (rate < 1000 || rate > 192000)
                return "the sample rate must be between 1000 and 192000 (" + std::to_string(rate) + ")";
            // For 16-bit stereo this is 2 * 16 / 8 = 4. As there is at least one channel of at
            // least 8 bits, passing the check also means that blockAlign is not 0 in the division
            // below.
            if (blockAlign != channels * bits / 8)
                return "the block size does not match the channels and the sample size";
            if (size == 0)
                return "no samples";
            out->channels = int32_t(channels);
            out->frequency = int32_t(rate);
            out->bitsPerSample = int32_t(bits);
            // The integer division counts whole sample frames and drops an incomplete one at the
            // end. 176400 bytes in blocks of 4 are 44100 frames, which last 1 second at 44100 per
            // second.
            out->length = float(double(size / blockAlign) / double(rate));
            return std::string();
        }
        // An odd chunk is followed by one byte of padding: with the body at 20 and a size of 3,
        // the next chunk starts at 24.
        at = body + size + (size & 1);
    }
    // The chunks ran out before any data chunk. Fewer than 8 bytes left at the end are too short
    // for a chunk header and are ignored.
    return haveFormat ? "no data chunk" : "no format chunk";
}

// Reads everything into a local ProjectSource and moves it to out only at the very end, so a
// failed read leaves out as it was. Returns an empty text on success and the first mistake
// otherwise. Further files are fetched only through readFile, so the sources need not be on disk.
std::string ParseProjectSources(const std::string& projectText, const ContentFileReader& readFile, ProjectSource* out,
                                const std::string& projectFile)
{
    try
    {
        ProjectSource p;
        const std::string& file = projectFile;
        const json j = Parse(projectText, file);
        const Node root(j, file, "");
        root.ExpectObject({"player", "time", "graphicsAPIs", "graphics", "quality", "tags", "scenes", "resources", "prefabs", "loadMethods"});
        if (root.Has("tags"))
            ReadProjectTags(root.At("tags"), &p.tags);
        // The scenes and prefabs below check their objects' tags against these.
        struct TagsInUse
        {
            // The destructor resets the pointer on every way out, including a thrown SourceError.
            // Otherwise it would go on pointing at the tags of p, which is gone after this
            // function.
            explicit TagsInUse(const std::vector<std::string>* tags) { t_ProjectTags = tags; }
            ~TagsInUse() { t_ProjectTags = nullptr; }
        } tagsInUse(&p.tags);
        if (root.Has("player"))
        {
            const Node n = root.At("player");
            n.ExpectObject({"companyName", "productName", "bundleIdentifier", "bundleVersion", "defaultScreenOrientation",
                            "runInBackground", "usesOnMouseEvents"});
            Optional(n, "companyName", p.companyName);
            Optional(n, "productName", p.productName);
            Optional(n, "bundleIdentifier", p.bundleIdentifier);
            Optional(n, "bundleVersion", p.bundleVersion);
            Optional(n, "defaultScreenOrientation", p.defaultScreenOrientation, 1, 5);
            Optional(n, "runInBackground", p.runInBackground);
            Optional(n, "usesOnMouseEvents", p.usesOnMouseEvents);
        }
        if (root.Has("time"))
        {
            const Node n = root.At("time");
            n.ExpectObject({"fixedDeltaTime", "maximumDeltaTime", "timeScale"});
            Optional(n, "fixedDeltaTime", p.fixedDeltaTime);
            Optional(n, "maximumDeltaTime", p.maximumDeltaTime);
            Optional(n, "timeScale", p.timeScale);
            if (p.fixedDeltaTime <= 0.0f)
                n.At("fixedDeltaTime").Fail("must be greater than 0");
            if (p.timeScale < 0.0f || p.timeScale > 100.0f)
                n.At("timeScale").Fail("must be between 0 and 100");
            if (p.maximumDeltaTime <= 0.0f)
                n.At("maximumDeltaTime").Fail("must be greater than 0");
        }
        if (root.Has("graphicsAPIs"))
        {
            const Node list = root.At("graphicsAPIs");
            // A given list replaces the default renderers instead of adding to them, and its order
            // is kept.
            p.graphicsAPIs.clear();
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node code = list.Item(i);
                const int64_t v = code.Integer(0, 64);
                if (v != 8 && v != 11 && v != 16)
                    code.Fail("expected a renderer code: 8 (OpenGL ES 2), 11 (OpenGL ES 3) or 16 (Metal)");
                p.graphicsAPIs.push_back(int32_t(v));
            }
        }
        if (root.Has("graphics"))
        {
            const Node n = root.At("graphics");
            n.ExpectObject({"useScreenSpaceShadows"});
            Optional(n, "useScreenSpaceShadows", p.useScreenSpaceShadows);
        }
        if (root.Has("quality"))
            ReadQuality(root.At("quality"), &p.quality);
        const Node scenes = root.At("scenes");
        if (scenes.Size() == 0)
            scenes.Fail("the build needs a first scene");
        for (size_t i = 0; i < scenes.Size(); ++i)
        {
            // The scene is created in its final place and filled there, so its position in
            // p.scenes is its position in the project's list.
            p.scenes.emplace_back();
            ReadScene(scenes.Item(i), readFile, &p.scenes.back());
        }
        if (root.Has("resources"))
        {
            const Node list = root.At("resources");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node r = list.Item(i);
                r.ExpectObject({"path", "text", "texture"});
                const std::string path = r.At("path").String();
                // Text resources, textures and prefabs share one set of paths, so a new path is
                // compared with each kind read before it.
                for (const ResourceSource& other : p.resources)
                    if (other.path == path)
                        r.At("path").Fail("another resource has this path");
                for (const TextureResourceSource& other : p.textureResources)
                    if (other.path == path)
                        r.At("path").Fail("another resource has this path");
                // Equal means both keys or neither, and a resource has to have exactly one of
                // them.
                if (r.Has("text") == r.Has("texture"))
                    r.Fail("a resource is a text or a texture");
                if (r.Has("text"))
                {
                    ResourceSource res;
                    res.path = path;
                    res.text = r.At("text").Text();
                    p.resources.push_back(res);
                    continue;
                }
                TextureResourceSource res;
                res.path = path;
                res.file = r.At("texture").String();
                CheckRelativePath(r.At("texture"), res.file);
                if (!readFile(res.file, &res.bytes))
                    r.At("texture").Fail("cannot read " + res.file);
                // Only the eight bytes of the PNG signature are compared; the image is not decoded
                // here. A file shorter than that compares as different and is refused the same
                // way.
                if (res.bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0)
                    r.At("texture").Fail(res.file + " is not a PNG file");
                p.textureResources.push_back(std::move(res));
            }
        }
        if (root.Has("prefabs"))
        {
            const Node list = root.At("prefabs");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                PrefabSource prefab;
                ReadPrefab(list.Item(i), readFile, &prefab);
                // Prefabs are read last of the three kinds, so checking here against texts,
                // textures and earlier prefabs covers every possible clash.
                bool taken = false;
                for (const ResourceSource& other : p.resources)
                    taken = taken || other.path == prefab.path;
                for (const TextureResourceSource& other : p.textureResources)
                    taken = taken || other.path == prefab.path;
                for (const PrefabSource& other : p.prefabs)
                    taken = taken || other.path == prefab.path;
                if (taken)
                    list.Item(i).At("path").Fail("another resource has this path");
                p.prefabs.push_back(std::move(prefab));
            }
        }
        if (root.Has("loadMethods"))
        {
            const Node list = root.At("loadMethods");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node m = list.Item(i);
                const std::string name = m.String();
                const size_t dot = name.find('.');
                // Exactly one dot with a name on both sides: "Game.Start" passes, while "Start",
                // ".Start", "Game." and "A.Game.Start" are refused, so a class cannot be given
                // with a namespace.
                if (dot == 0 || dot == std::string::npos || dot + 1 == name.size() || name.find('.', dot + 1) != std::string::npos)
                    m.Fail("expected Class.Method");
                p.loadMethods.push_back(name);
            }
        }
        *out = std::move(p);
        return std::string();
    }
    catch (const SourceError& e)
    {
        return e.text;
    }
}

// Supplies ParseProjectSources with a reader for files below folder. Every path, including that of
// the project file, is taken relative to it.
std::string ReadProjectSources(const std::string& folder, ProjectSource* out, const std::string& projectFile)
{
    // Opened in binary mode because sounds and textures come through here too, and translated line
    // ends would damage them on platforms that do that.
    auto readFile = [&](const std::string& file, std::string* text) {
        std::ifstream in(folder + "/" + file, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream s;
        // For an empty file this sets the fail bit on s and not on in, so the file still counts as
        // read and gives an empty text.
        s << in.rdbuf();
        *text = s.str();
        return bool(in) || in.eof();
    };
    std::string project;
    // There is no node to report at before the project file is parsed, so this message is put
    // together by hand, with the folder in front.
    if (!readFile(projectFile, &project))
        return folder + "/" + projectFile + ": cannot be read";
    return ParseProjectSources(project, readFile, out, projectFile);
}
