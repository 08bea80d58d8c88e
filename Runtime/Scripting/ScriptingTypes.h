// Handles of managed things as engine code holds them: opaque runtime pointers, null for none.
// Light on purpose: widely included headers name managed types without the runtime's headers.
#pragma once

#include <cstdint>

struct RtObject;
struct RtString;
struct RtArray;
struct RtDomain;
namespace Vantix
{
struct RtClass;
struct RtField;
struct RtMethod;
struct RtImage;
struct RtType;
struct RtThread;
}

typedef RtObject* ScriptingObjectPtr;
typedef RtObject* ScriptingExceptionPtr;
typedef RtString* ScriptingStringPtr;
typedef RtArray* ScriptingArrayPtr;
typedef Vantix::RtClass* ScriptingClassPtr;
typedef Vantix::RtField* ScriptingFieldPtr;
typedef Vantix::RtType* ScriptingTypePtr;
typedef Vantix::RtImage* ScriptingImagePtr;
typedef Vantix::RtThread* ScriptingThreadPtr;
typedef RtDomain* ScriptingDomainPtr;
// A managed method; null means that there is no method.
typedef Vantix::RtMethod* ScriptingMethod;
