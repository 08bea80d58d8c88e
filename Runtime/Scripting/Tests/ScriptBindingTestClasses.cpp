/*
 * Gives the runtime the metadata of the Fleet test classes, so that a script asset can find a
 * class by assembly, namespace and name, and method look-up meets both usable and refused
 * signatures.
 */
#include "Runtime/Scripting/Tests/ScriptBindingTestClasses.h"

using namespace Vantix;

VANTIX_DEFINE(Fleet::Cab, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "Fleet", "Cab", kTypePublic)
{
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnEnable);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(LateUpdate);
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(FixedUpdate);
    VANTIX_METHOD(OnCollisionEnter);
    VANTIX_METHOD(OnCollisionExit);
    VANTIX_METHOD(OnCollisionStay);
}
// Lists just its own OnEnable; the other script methods are inherited and stay listed on the
// parent, Cab.
VANTIX_DEFINE(Fleet::LimoCab, Fleet::Cab, "Assembly-CSharp.dll", "Fleet", "LimoCab", kTypePublic) { VANTIX_METHOD(OnEnable); }
VANTIX_DEFINE(Fleet::AbstractCab, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "Fleet", "AbstractCab", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(Fleet::Depot, System::Object, "Assembly-CSharp.dll", "Fleet", "Depot", kTypePublic) {}
VANTIX_DEFINE(Fleet::FareTable, ScriptingTest::ScriptableObject, "Assembly-CSharp.dll", "Fleet", "FareTable", kTypePublic) {}
VANTIX_DEFINE(Fleet::BrokenCab, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "Fleet", "BrokenCab", kTypePublic) {}

void Fleet::RegisterClasses()
{
    // Naming a class through ClassOf counts as its first use.
    ClassOf<Cab>();
    ClassOf<LimoCab>();
    ClassOf<AbstractCab>();
    ClassOf<Depot>();
    ClassOf<FareTable>();
    ClassOf<BrokenCab>();
}
