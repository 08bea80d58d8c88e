/*
 * Turns raw key bits, pointer deltas and joystick positions into axis values, and answers look-ups
 * by axis name. Raw state is set first; ProcessInput then merges the joysticks and updates each
 * axis, which reads the state back through the manager. EndFrameReset must come after the frame's
 * readers, because it wipes the key edges and deltas. Held keys, joystick positions and axis
 * values carry over to the next frame. Several axes may share a name, so queries scan the whole
 * list rather than stop at the first name match.
 */
#include "Runtime/EngineServices/Input/InputManager.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Hash/HashString.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(InputManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(InputManager)

// ---------------------------------------------------------------------------------------------
// InputAxis

InputAxis::InputAxis() : m_NameHash(HashString("")) {}

InputAxis::InputAxis(const std::string& name) : m_Name(name), m_NameHash(HashString(name.c_str())) {}

// Name and hash must change together: look-ups reject an axis on its hash before comparing names,
// so a stale hash would hide it. Reading stored data fills m_Name directly and then calls this to
// refresh the hash.
void InputAxis::SetName(const std::string& name)
{
    m_Name = name;
    m_NameHash = HashString(m_Name.c_str());
}

// Pulls a key axis toward zero without crossing it. With gravity 3 and dt 0.02 the step is 0.06,
// so 0.05 stops at 0 instead of reaching -0.01. Zero gravity leaves the value where it is.
void InputAxis::ApplyGravity(float dt)
{
    if (gravity == 0.0f)
        return;
    float g = gravity * dt;
    if (m_Value > 0.0f)
        m_Value = std::max(0.0f, m_Value - g);
    else if (m_Value < 0.0f)
        m_Value = std::min(0.0f, m_Value + g);
}

void InputAxis::Update(const InputManager& input, float dt)
{
    // The stored value is inverted; undo last frame's inversion first.
    if (invert)
        m_Value = -m_Value;

    switch (type)
    {
        case kJoystickAxis:
        {
            m_RawValue = input.GetJoystickPosition(joyNum, axis);
            // The range beyond the dead zone is stretched back to 0..1, so the output does not
            // jump at its edge. With sensitivity 1 and dead 0.19, an input of 0.19 gives 0, 0.595
            // gives 0.405 / 0.81 = 0.5, and 1 gives 1.
            float v = sensitivity * m_RawValue;
            if (v > 1.0f)
                m_Value = 1.0f;
            else if (v < -1.0f)
                m_Value = -1.0f;
            else if (v > -dead && v < dead)
                m_Value = 0.0f;
            else if (v > 0.0f)
                m_Value = (v - dead) / (1.0f - dead);
            else
                m_Value = -((-v - dead) / (1.0f - dead));
            break;
        }
        case kMouseMovement:
        {
            float in;
            // Axis 0 and 1 are pointer x and y, 3 is horizontal scroll; 2 and any other number
            // read vertical scroll. The result is neither clamped nor scaled by dt, since the
            // input is already a per-frame delta.
            if (axis == 0)
                in = input.GetMouseDelta().x;
            else if (axis == 1)
                in = input.GetMouseDelta().y;
            else if (axis == 3)
                in = input.GetScrollDelta().x;
            else
                in = input.GetScrollDelta().y;
            m_RawValue = in;
            m_Value = sensitivity * in;
            break;
        }
        case kKeyOrMouseButton:
        {
            // GetKey also counts the down edge, so a key pressed and released before this update
            // still moves the axis for one frame.
            bool pos = input.GetKey(positiveButton) || input.GetKey(altPositiveButton);
            bool neg = input.GetKey(negativeButton) || input.GetKey(altNegativeButton);
            m_RawValue = 0.0f;
            // Opposite keys cancel: the raw value is 0, while the smoothed value holds still
            // without gravity.
            if (pos && neg)
                break;
            if (pos)
            {
                // Snap spends this frame landing on zero; movement in the new direction starts
                // with the next update.
                if (snap && m_Value < 0.0f)
                    m_Value = 0.0f;
                else
                {
                    // While the value is still on the other side, gravity speeds up the return.
                    // With sensitivity and gravity 3, dt 0.02 and no snap, -0.5 becomes -0.44 and
                    // then -0.38.
                    m_Value += dt * sensitivity;
                    if (m_Value < 0.0f)
                        m_Value += dt * gravity;
                }
                m_Value = std::min(m_Value, 1.0f);
                m_RawValue = 1.0f;
            }
            else if (neg)
            {
                if (snap && m_Value > 0.0f)
                    m_Value = 0.0f;
                else
                {
                    m_Value -= dt * sensitivity;
                    if (m_Value > 0.0f)
                        m_Value -= dt * gravity;
                }
                m_Value = std::max(m_Value, -1.0f);
                m_RawValue = -1.0f;
            }
            else
                ApplyGravity(dt);
            break;
        }
        default:
            break;
    }

    // Only the smoothed value feeds into the next frame, so only it is un-inverted at the top; the
    // three known types write the raw value afresh each time.
    if (invert)
    {
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }
}

// ---------------------------------------------------------------------------------------------
// InputManager

InputManager::InputManager(MemLabelId label) : GlobalGameManager(label)
{
    MakeDefaultAxes();
}

void InputManager::InitializeClass() { BuildKeyNameMap(); }

void InputManager::CleanupClass() { FreeKeyNameMap(); }

// Any axes present restart from zero with no key held.
void InputManager::CheckConsistency() { ResetAllInput(); }

// The list is emptied first because MakeDefaultAxes appends; without that, every default axis
// would appear twice.
void InputManager::SetDefaultValues()
{
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes();
}

namespace
{
// One row of the built-in axis tables. The rows are filled by position, so reordering fields means
// reordering every row. There is no joystick number: such axes keep joyNum 0, the merged row.
struct DefaultAxis
{
    const char* name;
    int type;
    const char* positive;
    const char* negative;
    const char* altPositive;
    const char* altNegative;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
    int axis;
};

void AppendAxes(std::vector<InputAxis>& axes, const DefaultAxis* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const DefaultAxis& r = rows[i];
        InputAxis a(r.name);
        a.type = r.type;
        // An empty name yields code 0, no key. This works before the key-name map exists, since
        // the look-up falls back to the table.
        a.positiveButton = StringToKeyCode(r.positive);
        a.negativeButton = StringToKeyCode(r.negative);
        a.altPositiveButton = StringToKeyCode(r.altPositive);
        a.altNegativeButton = StringToKeyCode(r.altNegative);
        a.gravity = r.gravity;
        a.dead = r.dead;
        a.sensitivity = r.sensitivity;
        a.snap = r.snap;
        a.invert = r.invert;
        a.axis = r.axis;
        axes.push_back(a);
    }
}
}

void InputManager::MakeDefaultAxes()
{
    // Names repeat on purpose, so keyboard and joystick rows answer to the same query. Sensitivity
    // and gravity of 1000 make a button axis act as a switch: at dt 0.02 the step is 20, clamped
    // to 1 at once.
    static const DefaultAxis kAxes[] = {
        {"Horizontal", 0, "right", "left", "d", "a", 3, 0.001f, 3, true, false, 0},
        {"Vertical", 0, "up", "down", "w", "s", 3, 0.001f, 3, true, false, 0},
        {"Fire1", 0, "left ctrl", "", "mouse 0", "", 1000, 0.001f, 1000, false, false, 0},
        {"Fire2", 0, "left alt", "", "mouse 1", "", 1000, 0.001f, 1000, false, false, 0},
        {"Fire3", 0, "left shift", "", "mouse 2", "", 1000, 0.001f, 1000, false, false, 0},
        {"Jump", 0, "space", "", "", "", 1000, 0.001f, 1000, false, false, 0},
        {"Mouse X", 1, "", "", "", "", 0, 0, 0.1f, false, false, 0},
        {"Mouse Y", 1, "", "", "", "", 0, 0, 0.1f, false, false, 1},
        {"Mouse ScrollWheel", 1, "", "", "", "", 0, 0, 0.1f, false, false, 2},
        {"Horizontal", 2, "", "", "", "", 0, 0.19f, 1, false, false, 0},
        {"Vertical", 2, "", "", "", "", 0, 0.19f, 1, false, true, 1},
        {"Fire1", 0, "joystick button 0", "", "", "", 1000, 0.001f, 1000, false, false, 0},
        {"Fire2", 0, "joystick button 1", "", "", "", 1000, 0.001f, 1000, false, false, 0},
        {"Fire3", 0, "joystick button 2", "", "", "", 1000, 0.001f, 1000, false, false, 0},
        {"Jump", 0, "joystick button 3", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    };
    AppendAxes(m_Axes, kAxes, sizeof(kAxes) / sizeof(kAxes[0]));
    AddSubmitAndCancelAxes();
}

// Separate from the other defaults because reading a manager stored at version 1 or lower appends
// just these rows. It does not look for existing ones. Submit takes two rows, as a row holds at
// most two positive keys.
void InputManager::AddSubmitAndCancelAxes()
{
    static const DefaultAxis kAxes[] = {
        {"Submit", 0, "return", "", "joystick button 0", "", 1000, 0.001f, 1000, false, false, 0},
        {"Submit", 0, "enter", "", "space", "", 1000, 0.001f, 1000, false, false, 0},
        {"Cancel", 0, "escape", "", "joystick button 1", "", 1000, 0.001f, 1000, false, false, 0},
    };
    AppendAxes(m_Axes, kAxes, sizeof(kAxes) / sizeof(kAxes[0]));
}

void InputManager::ProcessInput(float activeDeltaTime)
{
    // Row 0 holds, per axis, the position of largest magnitude; ties keep the lower joystick.
    float* merged = m_Joystick[0];
    for (int k = 0; k < kJoystickAxes; ++k)
        merged[k] = 0.0f;
    // Merging must finish before the axes update, since those with joyNum 0 read row 0. The sign
    // survives: 0.5 and -0.8 merge to -0.8. Anything written to row 0 from outside is overwritten
    // here.
    for (int j = 1; j < kJoystickRows; ++j)
        for (int k = 0; k < kJoystickAxes; ++k)
            if (std::fabs(m_Joystick[j][k]) > std::fabs(merged[k]))
                merged[k] = m_Joystick[j][k];

    for (InputAxis& a : m_Axes)
        a.Update(*this, activeDeltaTime);
}

void InputManager::EndFrameReset()
{
    // The held bits stay, so a key kept down still reads as held next frame but no longer as newly
    // pressed.
    for (int i = 0; i < kKeyWords; ++i)
    {
        m_Down[i] = 0;
        m_Up[i] = 0;
    }
    m_MouseDelta = Vector2f();
    m_ScrollDelta = Vector2f();
}

void InputManager::ResetAllInput()
{
    for (InputAxis& a : m_Axes)
        a.ResetValues();
    for (int i = 0; i < kKeyWords; ++i)
    {
        // Clearing held bits raises no up edge. If a key is physically down across the reset, its
        // later release goes unreported, and another down report counts as a new press.
        m_Held[i] = 0;
        m_Down[i] = 0;
        m_Up[i] = 0;
    }
    for (auto& row : m_Joystick)
        for (float& v : row)
            v = 0.0f;
    m_MouseDelta = Vector2f();
    m_ScrollDelta = Vector2f();
}

void InputManager::SetKeyState(int code, bool down)
{
    // The bit sets hold exactly the 570 codes; anything else would write past them.
    if ((unsigned)code >= (unsigned)kKeyCodeCount)
    {
        ErrorStringMsg("SetKeyState: key code %d is out of range (0 to %d)", code, kKeyCodeCount - 1);
        return;
    }
    // Bit 0 therefore stays clear, so an axis button left at 0 never reads as pressed.
    if (code == 0) // no key
        return;
    // Code 323 lands in word 10, bit 3, because 323 = 10 * 32 + 3.
    uint32_t word = uint32_t(code) >> 5;
    uint32_t mask = 1u << (code & 31);
    // Edges come from changes only, so repeated down reports add none. A press and release within
    // one frame leaves both edges set and the held bit clear.
    bool held = (m_Held[word] & mask) != 0;
    if (down && !held)
        m_Down[word] |= mask;
    else if (!down && held)
        m_Up[word] |= mask;
    if (down)
        m_Held[word] |= mask;
    else
        m_Held[word] &= ~mask;
}

float InputManager::GetJoystickPosition(int row, int axisIndex) const
{
    // The cast turns negatives into huge values, so one comparison covers both ends. Row and axis
    // can come from stored axis data, and a bad pair reads as a centred stick.
    if ((unsigned)row >= (unsigned)kJoystickRows || (unsigned)axisIndex >= (unsigned)kJoystickAxes)
        return 0.0f;
    return m_Joystick[row][axisIndex];
}

void InputManager::SetJoystickPosition(int row, int axisIndex, float value)
{
    if ((unsigned)row >= (unsigned)kJoystickRows || (unsigned)axisIndex >= (unsigned)kJoystickAxes)
        return;
    m_Joystick[row][axisIndex] = value;
}

float InputManager::GetAxisRaw(const std::string& name) const
{
    uint32_t hash = HashString(name.c_str());
    float best = 0.0f;
    for (const InputAxis& a : m_Axes)
    {
        // The hash rejects most axes cheaply; the name comparison settles collisions.
        if (a.GetNameHash() != hash || a.GetName() != name)
            continue;
        float v = a.GetRawValue();
        // The strongest input wins with its sign: a key at 1 beats a stick at -0.4. Ties keep the
        // earlier axis, and an unknown name returns 0.
        if (std::fabs(v) > std::fabs(best))
            best = v;
    }
    return best;
}

bool InputManager::AxisHasKeyDown(const InputAxis& a) const
{
    return GetKeyDown(a.positiveButton) || GetKeyDown(a.negativeButton) || GetKeyDown(a.altPositiveButton) ||
           GetKeyDown(a.altNegativeButton);
}

bool InputManager::GetButtonDown(const std::string& name) const
{
    uint32_t hash = HashString(name.c_str());
    // Mouse and joystick axes are skipped even when the name matches. Negative buttons count as
    // well as positive ones.
    for (const InputAxis& a : m_Axes)
        if (a.type == InputAxis::kKeyOrMouseButton && a.GetNameHash() == hash && a.GetName() == name && AxisHasKeyDown(a))
            return true;
    return false;
}

InputManager* GetInputManager()
{
    Object* o = GetManagerRegistry().Get(kInputManagerSlot);
    // The slot yields a plain Object, so the class ID is checked before the downcast.
    if (o == nullptr || o->GetDynamicClassID() != InputManager::kClassID)
        return nullptr;
    return static_cast<InputManager*>(o);
}

void QueueInputClassRegistrations()
{
    ClassRegistry::QueueRegistration(InputManager::kClassID, &InputManager::RegisterClass, &InputManager::InitializeClass, nullptr,
                                     &InputManager::CleanupClass);
}
