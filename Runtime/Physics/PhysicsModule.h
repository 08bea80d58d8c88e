// Registration of the 3D physics classes with the class registry (the generated class list
// calls this at start-up; tests call it to build their registry).
#pragma once

void QueuePhysicsClassRegistrations();
