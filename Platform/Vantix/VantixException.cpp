// Managed exceptions: the System exception classes, raising, and managed stack traces.
#include "Platform/Vantix/VantixException.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Platform/Vantix/VantixInvokeInline.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixStackTrace.h"

VANTIX_DEFINE(System::Exception, System::Object, "mscorlib.dll", "System", "Exception",
              Vantix::kTypePublic | Vantix::kTypeSerializable)
{
    VANTIX_METHOD(GetMessage);
    b.Method<&VantixSelf::GetStackTrace>("get_StackTrace");
}
Vantix::StringRef System::Exception::GetStackTrace()
{
    if (_stackTrace.Get() == nullptr && _stackAddresses.Get() != nullptr)
    {
        const std::string text =
            Vantix::FormatStackFrames(Vantix::SymbolizeStack(_stackAddresses->Data(), _stackAddresses->Length()));
        _stackTrace = String::New(text.c_str());
    }
    return _stackTrace;
}

VANTIX_DEFINE(System::ArgumentException, System::SystemException, "mscorlib.dll", "System", "ArgumentException",
              Vantix::kTypePublic)
{}

#define VANTIX_DEFINE_EXCEPTION(Name, Parent, Ns) \
    VANTIX_DEFINE(System::Name, System::Parent, "mscorlib.dll", Ns, #Name, Vantix::kTypePublic) {}
VANTIX_DEFINE_EXCEPTION(SystemException, Exception, "System")
VANTIX_DEFINE_EXCEPTION(ArgumentNullException, ArgumentException, "System")
VANTIX_DEFINE_EXCEPTION(ArgumentOutOfRangeException, ArgumentException, "System")
VANTIX_DEFINE_EXCEPTION(NullReferenceException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(InvalidCastException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(IndexOutOfRangeException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(InvalidOperationException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(ObjectDisposedException, InvalidOperationException, "System")
VANTIX_DEFINE_EXCEPTION(NotSupportedException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(NotImplementedException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(FormatException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(ArithmeticException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(OverflowException, ArithmeticException, "System")
VANTIX_DEFINE_EXCEPTION(DivideByZeroException, ArithmeticException, "System")
VANTIX_DEFINE_EXCEPTION(KeyNotFoundException, SystemException, "System.Collections.Generic")
VANTIX_DEFINE_EXCEPTION(ExecutionEngineException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(MissingMethodException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(SecurityException, SystemException, "System.Security")
VANTIX_DEFINE_EXCEPTION(OutOfMemoryException, SystemException, "System")
VANTIX_DEFINE_EXCEPTION(UriFormatException, FormatException, "System")
VANTIX_DEFINE_EXCEPTION(TimeoutException, SystemException, "System")
VANTIX_DEFINE(System::Text::RegularExpressions::RegexMatchTimeoutException, System::TimeoutException, "System.dll",
              "System.Text.RegularExpressions", "RegexMatchTimeoutException", Vantix::kTypePublic) {}
VANTIX_DEFINE(System::IO::IOException, System::SystemException, "mscorlib.dll", "System.IO", "IOException", Vantix::kTypePublic) {}
VANTIX_DEFINE(System::IO::EndOfStreamException, System::IO::IOException, "mscorlib.dll", "System.IO", "EndOfStreamException",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Vantix::ZavelException, System::Exception, "ZavelEngine.dll", "ZavelEngine", "ZavelException",
              Vantix::kTypePublic) {}

namespace Vantix
{
namespace
{
std::string FrameLine(const RtMethod* m)
{
    std::string s = "  at ";
    if (!m->klass->nameSpace.empty())
        s += m->klass->nameSpace + ".";
    s += m->klass->name + "." + m->name + " (";
    for (size_t i = 0; i < m->params.size(); ++i)
    {
        if (i)
            s += ",";
        s += m->params[i]->klass->name;
    }
    return s + ")\n";
}
} // namespace

thread_local constinit ManagedFrameStack t_ManagedFrames{};

ManagedFrame::ManagedFrame(const RtMethod* m) { PushManagedFrame(m); }
ManagedFrame::~ManagedFrame() { PopManagedFrame(); }

std::string CurrentStackTrace()
{
    std::string s = FormatStackFrames(CaptureStackFrames(1));
    if (!s.empty())
        return s;
    // No symbols to be had: the methods invoked through the runtime, innermost first.
    const ManagedFrameStack& frames = t_ManagedFrames;
    for (uint32_t i = std::min(frames.depth, ManagedFrameStack::kCapacity); i-- > 0;)
        s += FrameLine(frames.frames[i]);
    return s;
}

ManagedException::ManagedException(System::Exception* e) : m_Handle(NewGCHandle(reinterpret_cast<RtObject*>(e))) {}
ManagedException::ManagedException(const ManagedException& o) : m_Handle(NewGCHandle(GetGCHandleTarget(o.m_Handle))) {}
ManagedException::~ManagedException() { FreeGCHandle(m_Handle); }

System::Exception* ManagedException::Object() const
{
    return reinterpret_cast<System::Exception*>(GetGCHandleTarget(m_Handle));
}
RtClass* ManagedException::Class() const
{
    System::Exception* e = Object();
    return e ? e->klass : nullptr;
}
std::string ManagedException::Message() const
{
    System::Exception* e = Object();
    return e && e->_message.Get() ? e->_message.Get()->ToUTF8() : std::string();
}
std::string ManagedException::StackTrace() const
{
    System::Exception* e = Object();
    if (e == nullptr)
        return std::string();
    StringRef s = e->GetStackTrace();
    return s.Get() ? s->ToUTF8() : std::string();
}

void Raise(System::Exception* e)
{
    if (e == nullptr)
        e = NewException(ClassOf<System::NullReferenceException>(), nullptr);
    // A rethrown exception keeps the trace of where it was first raised.
    if (e->_stackTrace.Get() == nullptr && e->_stackAddresses.Get() == nullptr)
    {
        void* addresses[128];
        const int n = CaptureStackAddresses(addresses, 128, 0);
        ArrayRef<void*> a = System::Array<void*>::New(n);
        for (int i = 0; i < n; ++i)
            a.Get()->Data()[i] = addresses[i];
        e->_stackAddresses = a;
        if (n == 0)
            e->_stackTrace = String::New(CurrentStackTrace().c_str());
    }
    throw ManagedException(e);
}

System::Exception* NewException(RtClass* klass, const char* message)
{
    if (klass == nullptr || !IsSubclassOrSame(klass, ClassOf<System::Exception>()))
        klass = ClassOf<System::ExecutionEngineException>();
    RtObject* o = AllocObject(klass);
    RunDefaultConstructor(o, nullptr);
    System::Exception* e = reinterpret_cast<System::Exception*>(o);
    if (message != nullptr)
        e->_message = String::New(message);
    return e;
}

void ThrowNew(RtClass* klass, const char* message) { Raise(NewException(klass, message)); }

void ThrowFormat(RtClass* klass, const char* format, ...)
{
    char buf[5120];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    ThrowNew(klass, buf);
}

void ThrowArgumentNull(const char* paramName)
{
    System::Exception* e = NewException(ClassOf<System::ArgumentNullException>(), "Value cannot be null.");
    reinterpret_cast<System::ArgumentException*>(e)->_paramName = String::New(paramName);
    Raise(e);
}

void ThrowArgumentOutOfRange(const char* paramName, const char* message)
{
    System::Exception* e = NewException(ClassOf<System::ArgumentOutOfRangeException>(),
                                        message ? message : "Specified argument was out of the range of valid values.");
    reinterpret_cast<System::ArgumentException*>(e)->_paramName = String::New(paramName);
    Raise(e);
}

void ThrowNullReference()
{
    ThrowNew(ClassOf<System::NullReferenceException>(), "Object reference not set to an instance of an object");
}

void ThrowIndexOutOfRange()
{
    ThrowNew(ClassOf<System::IndexOutOfRangeException>(), "Array index is out of range.");
}

void ThrowInvalidCast(RtClass* from, RtClass* to)
{
    ThrowFormat(ClassOf<System::InvalidCastException>(), "Specified cast is not valid (%s to %s).",
                from ? from->name.c_str() : "null", to ? to->name.c_str() : "null");
}
} // namespace Vantix
