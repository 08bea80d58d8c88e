// Managed exceptions travel as C++ exceptions (`Vantix::ManagedException`) that carry the managed
// exception object. Only managed code and the runtime's raise operations throw; engine code
// catches at every engine-to-script boundary (rt_api_runtime_invoke does it for invocations).
#pragma once

#include <string>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixString.h"

namespace System
{
struct Exception : Object
{
    VANTIX_OBJECT(Exception);
    VANTIX_FIELD(Vantix::Ref<String>, _message, kFieldPrivate);
    VANTIX_FIELD(Vantix::Ref<String>, _stackTrace, kFieldPrivate); // the text, made from _stackAddresses when first asked for
    VANTIX_FIELD(Vantix::Ref<Exception>, _innerException, kFieldPrivate);
    VANTIX_FIELD(int32_t, _hresult, kFieldPrivate);
    VANTIX_FIELD(Vantix::ArrayRef<void*>, _stackAddresses, kFieldPrivate | kFieldNotSerialized); // return addresses captured where it was raised

    Vantix::Ref<String> GetMessage() const { return _message; }
    // Exception.StackTrace: the managed frames from where it was raised, innermost first (null
    // for an exception never raised). Symbols are looked up on first use, not when raising.
    Vantix::Ref<String> GetStackTrace();
};
#define VANTIX_DECLARE_EXCEPTION(Name, Parent) \
    struct Name : Parent                        \
    {                                           \
        VANTIX_OBJECT(Name);                    \
    }
VANTIX_DECLARE_EXCEPTION(SystemException, Exception);
struct ArgumentException : SystemException
{
    VANTIX_OBJECT(ArgumentException);
    VANTIX_FIELD(Vantix::Ref<String>, _paramName, kFieldPrivate);
};
VANTIX_DECLARE_EXCEPTION(ArgumentNullException, ArgumentException);
VANTIX_DECLARE_EXCEPTION(ArgumentOutOfRangeException, ArgumentException);
VANTIX_DECLARE_EXCEPTION(NullReferenceException, SystemException);
VANTIX_DECLARE_EXCEPTION(InvalidCastException, SystemException);
VANTIX_DECLARE_EXCEPTION(IndexOutOfRangeException, SystemException);
VANTIX_DECLARE_EXCEPTION(InvalidOperationException, SystemException);
VANTIX_DECLARE_EXCEPTION(ObjectDisposedException, InvalidOperationException);
VANTIX_DECLARE_EXCEPTION(NotSupportedException, SystemException);
VANTIX_DECLARE_EXCEPTION(NotImplementedException, SystemException);
VANTIX_DECLARE_EXCEPTION(FormatException, SystemException);
VANTIX_DECLARE_EXCEPTION(ArithmeticException, SystemException);
VANTIX_DECLARE_EXCEPTION(OverflowException, ArithmeticException);
VANTIX_DECLARE_EXCEPTION(DivideByZeroException, ArithmeticException);
VANTIX_DECLARE_EXCEPTION(KeyNotFoundException, SystemException);      // System.Collections.Generic
VANTIX_DECLARE_EXCEPTION(ExecutionEngineException, SystemException);
VANTIX_DECLARE_EXCEPTION(MissingMethodException, SystemException);
VANTIX_DECLARE_EXCEPTION(SecurityException, SystemException);         // System.Security
VANTIX_DECLARE_EXCEPTION(OutOfMemoryException, SystemException);
VANTIX_DECLARE_EXCEPTION(UriFormatException, FormatException);
VANTIX_DECLARE_EXCEPTION(TimeoutException, SystemException);
namespace Text::RegularExpressions
{
VANTIX_DECLARE_EXCEPTION(RegexMatchTimeoutException, TimeoutException);
}
namespace IO
{
VANTIX_DECLARE_EXCEPTION(IOException, SystemException);
VANTIX_DECLARE_EXCEPTION(EndOfStreamException, IOException);
} // namespace IO
} // namespace System

namespace Vantix
{
// "ZavelEngine"."ZavelException" of "ZavelEngine.dll".
struct ZavelException : System::Exception
{
    VANTIX_OBJECT(ZavelException);
    // Every way of making one (the engine raises it by name) carries the engine's result code.
    ZavelException() { _hresult = static_cast<int32_t>(0x80004003u); }
};

// The C++ carrier of a managed exception. It keeps the exception object alive with a GC handle:
// the C++ runtime holds thrown objects in memory the collector does not scan.
class ManagedException
{
public:
    explicit ManagedException(System::Exception* e);
    ManagedException(const ManagedException& o);
    ManagedException& operator=(const ManagedException& o) = delete;
    ~ManagedException();

    System::Exception* Object() const;
    RtClass* Class() const;
    template<class E>
    bool Is() const { return IsInstanceOf(reinterpret_cast<const RtObject*>(Object()), ClassOf<E>()); }
    std::string Message() const;
    std::string StackTrace() const;

private:
    uint32_t m_Handle;
};

// Throws the exception object (fills its stack trace when empty). Never returns.
[[noreturn]] void Raise(System::Exception* e);
// New exception of the class (parameterless constructor, then the message when given).
System::Exception* NewException(RtClass* klass, const char* message);
[[noreturn]] void ThrowNew(RtClass* klass, const char* message);
[[noreturn]] void ThrowFormat(RtClass* klass, const char* format, ...) __attribute__((format(printf, 2, 3)));
template<class E>
[[noreturn]] void Throw(const char* message = nullptr) { ThrowNew(ClassOf<E>(), message); }
[[noreturn]] void ThrowArgumentNull(const char* paramName);
[[noreturn]] void ThrowArgumentOutOfRange(const char* paramName, const char* message = nullptr);

// The checked form of a raw pointer use: null raises NullReferenceException "(null)".
template<class T>
T* CheckNotNull(T* p)
{
    if (p == nullptr)
        ThrowNew(ClassOf<System::NullReferenceException>(), "(null)");
    return p;
}

// Managed call frames for stack traces: invocations push one; C++ managed code may add its own.
class ManagedFrame
{
public:
    explicit ManagedFrame(const RtMethod* m);
    ~ManagedFrame();
    ManagedFrame(const ManagedFrame&) = delete;
    ManagedFrame& operator=(const ManagedFrame&) = delete;
};
// The current managed stack as text (VantixStackTrace.h has the frames themselves).
std::string CurrentStackTrace();
} // namespace Vantix
