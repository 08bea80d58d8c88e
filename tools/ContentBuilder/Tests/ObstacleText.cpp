// The obstacle's header brings a Plane of its own that clashes with the renderer's in the main
// test file, so its values are read here.
#include "tools/ContentBuilder/Tests/ObstacleText.h"

#include <sstream>

#include "Runtime/Navigation/NavMeshObstacle.h"
#include "Runtime/Objects/GameObject.h"

std::string ObstacleText(Object& object)
{
    NavMeshObstacle& o = static_cast<NavMeshObstacle&>(object);
    std::ostringstream s;
    const Vector3f e = o.GetExtents(), c = o.GetCenter();
    s << o.GetGameObject().GetName() << ": " << (o.GetShape() == NavMeshObstacle::kBox ? "box" : "capsule") << " extents " << e.x << " "
      << e.y << " " << e.z << " center " << c.x << " " << c.y << " " << c.z << (o.GetCarving() ? " carves" : "")
      << (o.GetCarveOnlyStationary() ? " when still" : "") << " after " << o.GetTimeToStationary() << (o.GetEnabled() ? "" : " disabled");
    return s.str();
}
