// Internal calls of ZavelEngine.TouchScreenKeyboard. The managed object's first field holds the
// native keyboard record (null: no keyboard); calls on an object without one answer neutrally.
#include <cstdint>
#include <new>
#include <string>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/EngineServices/Bindings/SystemBindings.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// The managed arguments record, passed by address.
struct KeyboardArguments
{
    // Field order and widths mirror the managed record, which is read in place. The flags are
    // 32-bit integers, so they go through BoolArg before use.
    int32_t keyboardType;
    int32_t autocorrection;
    int32_t multiline;
    int32_t secure;
    int32_t alert;
};
// Five fields of 4 bytes make 20. The check stops the build if a field is added or widened here,
// but it cannot notice two fields that have changed places.
static_assert(sizeof(KeyboardArguments) == 20, "the managed keyboard arguments are 20 bytes");

// Makes no null check, so callers must have tested the object first, either directly or through
// Record.
TouchKeyboardRequest*& RecordField(RtObject* self)
{
    return *reinterpret_cast<TouchKeyboardRequest**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset);
}
// Folds a null object and an object without a record into one null answer, which lets the calls
// below do with a single test.
TouchKeyboardRequest* Record(RtObject* self) { return self != nullptr ? RecordField(self) : nullptr; }
// Builds the record in memory from the engine's allocator, so it must be released through
// FreeRecord and not with delete.
TouchKeyboardRequest* NewRecord()
{
    return new (MemAlloc(sizeof(TouchKeyboardRequest), alignof(TouchKeyboardRequest), kMemDefault, 0, __FILE__, __LINE__)) TouchKeyboardRequest();
}
// The record must not be null, as it is dereferenced at once. The order matters: the platform side
// lets go first, then the destructor runs, and only then is the memory returned, under the same
// label it was allocated with.
void FreeRecord(TouchKeyboardRequest* record)
{
    DestroyTouchKeyboard(*record);
    record->~TouchKeyboardRequest();
    MemFree(record, kMemDefault);
}
std::string Text(RtObject* s) { return Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)); }

// Both the object and the arguments record must be present, or a null exception is raised before
// anything is allocated.
void Keyboard_InternalConstructorHelper(RtObject* self, KeyboardArguments* args, RtObject* text, RtObject* placeholder)
{
    if (self == nullptr || args == nullptr)
        Scripting::RaiseNullException();
    // A second construction on one object replaces its record instead of leaking it.
    if (TouchKeyboardRequest* old = RecordField(self))
    {
        FreeRecord(old);
    }
    // Each construction gets a fresh record, so no state carries over from a replaced one.
    TouchKeyboardRequest* record = NewRecord();
    OpenTouchKeyboard(*record, Text(text), args->keyboardType, Scripting::BoolArg(args->autocorrection), Scripting::BoolArg(args->multiline),
                      Scripting::BoolArg(args->secure), Scripting::BoolArg(args->alert), Text(placeholder));
    // Stored after the keyboard has been opened, so the field never refers to a record that is not
    // yet set up.
    RecordField(self) = record;
}
// The keyboard stays on screen: only the object's record goes.
void Keyboard_Destroy(RtObject* self)
{
    // A null object, or one already destroyed, yields null here and the call does nothing.
    TouchKeyboardRequest* record = Record(self);
    if (record == nullptr)
        return;
    // Cleared before the release, so the object never points at freed memory and a second Destroy
    // finds nothing to free.
    RecordField(self) = nullptr;
    FreeRecord(record);
}
RtObject* Keyboard_get_text(RtObject* self)
{
    // The text comes from the one shared keyboard and not from this record, which only decides
    // whether the question is answered. Two objects that both hold records therefore read the same
    // text.
    const std::string text = Record(self) != nullptr ? GetTouchKeyboardText() : std::string();
    return reinterpret_cast<RtObject*>(Scripting::NewString(text.c_str()));
}
void Keyboard_set_text(RtObject* self, RtObject* text)
{
    if (Record(self) != nullptr)
        SetTouchKeyboardText(Text(text));
}
// Takes no object, so it acts even when no keyboard record exists.
void Keyboard_set_hideInput(int32_t hidden) { SetTouchKeyboardInputHidden(Scripting::BoolArg(hidden)); }
// The record is tested first, so an object without one reports false even while a keyboard opened
// through another object is active.
int32_t Keyboard_get_active(RtObject* self) { return Scripting::BoolResult(Record(self) != nullptr && IsTouchKeyboardActive()); }
void Keyboard_set_active(RtObject* self, int32_t active)
{
    if (Record(self) != nullptr)
        SetTouchKeyboardActive(Scripting::BoolArg(active));
}
// False means either not finished or no record, and the caller cannot tell the two apart.
int32_t Keyboard_get_done(RtObject* self) { return Scripting::BoolResult(Record(self) != nullptr && IsTouchKeyboardDone()); }
int32_t Keyboard_get_wasCanceled(RtObject* self) { return Scripting::BoolResult(Record(self) != nullptr && WasTouchKeyboardCanceled()); }
} // namespace

void RegisterKeyboardBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The first row's managed name repeats the class name inside the method name; it has to stay
    // spelled that way to match its declaration.
    const Entry entries[] = {
        {"ZavelEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper",
         reinterpret_cast<const void*>(&Keyboard_InternalConstructorHelper)},
        {"ZavelEngine.TouchScreenKeyboard::Destroy", reinterpret_cast<const void*>(&Keyboard_Destroy)},
        {"ZavelEngine.TouchScreenKeyboard::get_text", reinterpret_cast<const void*>(&Keyboard_get_text)},
        {"ZavelEngine.TouchScreenKeyboard::set_text", reinterpret_cast<const void*>(&Keyboard_set_text)},
        {"ZavelEngine.TouchScreenKeyboard::set_hideInput", reinterpret_cast<const void*>(&Keyboard_set_hideInput)},
        {"ZavelEngine.TouchScreenKeyboard::get_active", reinterpret_cast<const void*>(&Keyboard_get_active)},
        {"ZavelEngine.TouchScreenKeyboard::set_active", reinterpret_cast<const void*>(&Keyboard_set_active)},
        {"ZavelEngine.TouchScreenKeyboard::get_done", reinterpret_cast<const void*>(&Keyboard_get_done)},
        {"ZavelEngine.TouchScreenKeyboard::get_wasCanceled", reinterpret_cast<const void*>(&Keyboard_get_wasCanceled)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
