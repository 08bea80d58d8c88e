// InputManager (13): the global manager that turns raw input (key and button states, the
// pointer, joystick axes) into named virtual axes and per-frame key edges. The platform layer
// writes raw state into it before the frame; the player loop calls ProcessInput after the time
// update and EndFrameReset at the end of the frame; scripts read it through the input bindings.
// Registry slot 1. Main thread only; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"

class InputManager;

// One virtual axis. Several axes may share a name; look-ups compare the name hash first.
class InputAxis
{
public:
    enum Type
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
    };

    InputAxis();
    explicit InputAxis(const std::string& name);
    virtual ~InputAxis() = default;
    InputAxis(const InputAxis&) = default;
    InputAxis& operator=(const InputAxis&) = default;

    // Moves the axis one frame; dt is the frame's active (scaled) delta time.
    virtual void Update(const InputManager& input, float dt);

    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name);
    uint32_t GetNameHash() const { return m_NameHash; }
    float GetValue() const { return m_Value; }
    // The raw value for key axes, the processed value for the others.
    float GetRawValue() const { return type == kKeyOrMouseButton ? m_RawValue : m_Value; }
    void ResetValues() { m_Value = 0.0f; m_RawValue = 0.0f; }

    static const char* GetTypeString() { return "InputAxis"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    std::string descriptiveName;
    std::string descriptiveNegativeName;
    int32_t positiveButton = 0;
    int32_t negativeButton = 0;
    int32_t altPositiveButton = 0;
    int32_t altNegativeButton = 0;
    int32_t joyNum = 0;
    int32_t type = kKeyOrMouseButton;
    int32_t axis = 0;
    float gravity = 0.0f;
    float dead = 0.001f;
    float sensitivity = 0.1f;
    bool snap = false;
    bool invert = false;

private:
    void ApplyGravity(float dt);
    template<class TransferFunction> static void TransferKey(TransferFunction& transfer, int32_t& code, const char* name);

    std::string m_Name;
    uint32_t m_NameHash;
    float m_Value = 0.0f;
    float m_RawValue = 0.0f;
};

class InputManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(InputManager, GlobalGameManager, 13)
public:
    enum
    {
        kKeyWords = (kKeyCodeCount + 31) / 32, // 18
        kJoystickRows = 12,                    // row 0 merges joysticks 1..11
        kJoystickAxes = 28,
    };

    explicit InputManager(MemLabelId label);

    // Class start-up and shutdown: the key-name map.
    static void InitializeClass();
    static void CleanupClass();

    void CheckConsistency() override;
    void SetDefaultValues() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Per frame: merges the joysticks and moves every axis (dt: the time manager's active delta).
    void ProcessInput(float activeDeltaTime);
    // End of frame: clears the key edges and the pointer and scroll deltas.
    void EndFrameReset();
    // Clears axis values, key states, joystick positions and deltas; the pointer position stays.
    void ResetAllInput();

    // Codes outside 0..569 are refused with an error (nothing is written).
    void SetKeyState(int code, bool down);
    // Held: set in the held set or in the down set. All false for codes outside 0..569.
    bool GetKey(int code) const { return Bit(m_Held, code) || Bit(m_Down, code); }
    bool GetKeyDown(int code) const { return Bit(m_Down, code); }
    bool GetKeyUp(int code) const { return Bit(m_Up, code); }

    float GetJoystickPosition(int row, int axisIndex) const;
    void SetJoystickPosition(int row, int axisIndex, float value);

    float GetAxisRaw(const std::string& name) const;
    bool GetButtonDown(const std::string& name) const;

    void MakeDefaultAxes();
    void AddSubmitAndCancelAxes();
    std::vector<InputAxis>& GetAxes() { return m_Axes; }
    const std::vector<InputAxis>& GetAxes() const { return m_Axes; }

    const Vector2f& GetMousePosition() const { return m_MousePosition; }
    void SetMousePosition(const Vector2f& p) { m_MousePosition = p; }
    const Vector2f& GetMouseDelta() const { return m_MouseDelta; }
    void SetMouseDelta(const Vector2f& d) { m_MouseDelta = d; }
    const Vector2f& GetScrollDelta() const { return m_ScrollDelta; }
    void SetScrollDelta(const Vector2f& d) { m_ScrollDelta = d; }

    const std::string& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const std::string& s) { m_CompositionString = s; }
    const Vector2f& GetCompositionCursorPos() const { return m_CompositionCursorPos; }
    void SetCompositionCursorPos(const Vector2f& p) { m_CompositionCursorPos = p; }
    int GetIMECompositionMode() const { return m_IMECompositionMode; }
    void SetIMECompositionMode(int mode) { m_IMECompositionMode = mode; }

    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool on) { m_TextFieldInput = on; }
    bool ShouldQuit() const { return m_ShouldQuit; }
    void SetShouldQuit(bool quit) { m_ShouldQuit = quit; }
    bool GetSimulateMouseWithTouches() const { return m_SimulateMouseWithTouches; }
    void SetSimulateMouseWithTouches(bool on) { m_SimulateMouseWithTouches = on; }

private:
    static bool Bit(const uint32_t* set, int code)
    {
        return (unsigned)code < (unsigned)kKeyCodeCount && ((set[code >> 5] >> (code & 31)) & 1u) != 0;
    }
    bool AxisHasKeyDown(const InputAxis& a) const;

    std::vector<InputAxis> m_Axes;
    uint32_t m_Held[kKeyWords] = {};
    uint32_t m_Down[kKeyWords] = {};
    uint32_t m_Up[kKeyWords] = {};
    Vector2f m_MouseDelta;
    Vector2f m_ScrollDelta;
    Vector2f m_MousePosition;
    float m_Joystick[kJoystickRows][kJoystickAxes] = {};
    std::string m_CompositionString;
    Vector2f m_CompositionCursorPos;
    int32_t m_IMECompositionMode = 0;
    bool m_TextFieldInput = false;
    bool m_ShouldQuit = false;
    bool m_SimulateMouseWithTouches = true;
};

// The manager in registry slot 1, or null before the global managers are loaded.
InputManager* GetInputManager();
// Queues InputManager with the class registry (the generated start-up list and tests call it).
void QueueInputClassRegistrations();

// The stored key names: written from the codes, read back into them. A field the stored layout
// lacks leaves the code as it is (the marker survives the converting read only then).
template<class TransferFunction> void InputAxis::TransferKey(TransferFunction& transfer, int32_t& code, const char* name)
{
    static const char kAbsent[] = "\x01";
    std::string text = transfer.IsReading() ? std::string(kAbsent) : KeyCodeToString(code);
    transfer.Transfer(text, name, 0x800);
    if (transfer.IsReading() && text != kAbsent)
        code = StringToKeyCode(text);
}

template<class TransferFunction> void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(descriptiveName, "descriptiveName");
    transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
    TransferKey(transfer, negativeButton, "negativeButton");
    TransferKey(transfer, positiveButton, "positiveButton");
    TransferKey(transfer, altNegativeButton, "altNegativeButton");
    TransferKey(transfer, altPositiveButton, "altPositiveButton");
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity", 0x800);
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    transfer.Align();
    transfer.Transfer(type, "type", 0x800);
    transfer.Transfer(axis, "axis");
    transfer.Transfer(joyNum, "joyNum");
    if (transfer.IsReading())
        SetName(m_Name);
}

template<class TransferFunction> void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Reading replaces the axes with the stored ones; a stored manager without the field keeps
    // what it has.
    bool stored = true;
    if constexpr (TransferFunction::IsSafeReading())
    {
        stored = transfer.FindField("m_Axes", "vector", nullptr, 1 /* accept another type */) != 0;
        if (stored)
            transfer.EndField();
    }
    if (transfer.IsReading() && stored)
        m_Axes.clear();
    transfer.Transfer(m_Axes, "m_Axes", 0x800);
    bool upgrade = false;
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        upgrade = transfer.IsReading() && transfer.StoredVersionAtMost(1);
    if (upgrade)
        AddSubmitAndCancelAxes();
}
