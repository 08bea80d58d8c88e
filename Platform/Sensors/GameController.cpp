/*
 * Presents game controllers as a polled list, filled either from SDL2 or by scripted calls. The
 * SDL side does its work in Refresh: it drops detached pads, opens new ones, copies each pad's
 * input into its ControllerState and then runs pause handlers. LoadGameControllerFramework starts
 * SDL on first use and remembers the outcome, and the test functions replace or clear that same
 * global. Controllers belong to their framework, so a pointer from the SDL list lasts only until
 * the Refresh that finds its pad detached.
 */
#include "Platform/Sensors/GameController.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

GameController& ScriptedGameControllers::Connect()
{
    // Each controller has its own heap allocation, so the returned reference stays valid when
    // later calls make the vectors grow.
    m_Owned.emplace_back(new GameController);
    m_List.push_back(m_Owned.back().get());
    return *m_List.back();
}

void ScriptedGameControllers::Disconnect(GameController& controller)
{
    // Only the list entry goes. m_Owned keeps the object, so the caller's reference still works,
    // and disconnecting twice changes nothing.
    m_List.erase(std::remove(m_List.begin(), m_List.end(), &controller), m_List.end());
}

namespace
{
// =====================================================================================
// [SECTION] SDL2 controllers
// =====================================================================================
float StickValue(Sint16 raw) { return std::max(-1.0f, raw / 32767.0f); }

ControllerButton DigitalButton(SDL_GameController* pad, SDL_GameControllerButton button)
{
    const bool down = SDL_GameControllerGetButton(pad, button) != 0;
    return {down ? 1.0f : 0.0f, down};
}

// Triggers rest near zero; small readings are noise. Half way counts as a press.
ControllerButton TriggerButton(SDL_GameController* pad, SDL_GameControllerAxis axis)
{
    // A raw 16384 gives 0.50002 and counts as pressed, 16383 does not. A raw 1638 gives 0.04999
    // and is reported as 0.
    float value = std::clamp(SDL_GameControllerGetAxis(pad, axis) / 32767.0f, 0.0f, 1.0f);
    if (value < 0.05f)
        value = 0.0f;
    return {value, value >= 0.5f};
}

// Quaternion product a * b. The order matters: ReadMotion passes the newest step as b, because the
// gyro measures rates about the pad's own axes.
MotionAttitude Multiply(const MotionAttitude& a, const MotionAttitude& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

struct SdlPad
{
    GameController controller;
    SDL_GameController* pad = nullptr;
    SDL_JoystickID id = -1;
    // Button state at the previous Refresh, so that holding the button runs the handler once and
    // not on every refresh.
    bool pauseWasDown = false;
    bool sensors = false;
    // Counter value at the last motion read. 0 means there was none, so the first read integrates
    // no time.
    Uint64 lastCounter = 0;
};

class SdlGameControllers : public GameControllerFramework
{
public:
    bool Start()
    {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            return false;
        // The list is polled each frame; queued device events would pile up unread without a
        // window's event loop.
        SDL_JoystickEventState(SDL_IGNORE);
        SDL_GameControllerEventState(SDL_IGNORE);
        m_Started = true;
        return true;
    }

    ~SdlGameControllers() override
    {
        // Pads are closed while the subsystem still runs, hence before the quit below.
        for (auto& p : m_Pads)
            SDL_GameControllerClose(p->pad);
        if (m_Started)
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    void Refresh() override
    {
        SDL_GameControllerUpdate();
        for (auto it = m_Pads.begin(); it != m_Pads.end();)
        {
            if (SDL_GameControllerGetAttached((*it)->pad))
                ++it;
            else
            {
                SDL_GameControllerClose((*it)->pad);
                it = m_Pads.erase(it);
            }
        }
        for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
        {
            if (!SDL_IsGameController(i))
                continue;
            // Index i can shift as devices come and go, while the instance id stays with a
            // connected device, so the id tells whether a pad is already open.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (std::any_of(m_Pads.begin(), m_Pads.end(), [&](const auto& p) { return p->id == id; }))
                continue;
            SDL_GameController* pad = SDL_GameControllerOpen(i);
            if (pad == nullptr)
                continue;
            std::unique_ptr<SdlPad> entry(new SdlPad);
            entry->pad = pad;
            entry->id = id;
            // Motion needs both sensors present and both switched on. A pad with only one of them
            // is treated as having no motion.
            entry->sensors = SDL_GameControllerHasSensor(pad, SDL_SENSOR_ACCEL) &&
                             SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO) &&
                             SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_ACCEL, SDL_TRUE) == 0 &&
                             SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
            m_Pads.push_back(std::move(entry));
        }
        // Rebuilt from nothing, because the erase above may have freed controllers the old list
        // still points to.
        m_List.clear();
        for (auto& p : m_Pads)
        {
            Read(*p);
            m_List.push_back(&p->controller);
        }
        // Pause handlers look the controller up in the list, so they run once it is current.
        for (auto& p : m_Pads)
        {
            const bool down = SDL_GameControllerGetButton(p->pad, SDL_CONTROLLER_BUTTON_START) != 0;
            // Acts on the change from up to down. The handler runs inside this loop over m_Pads,
            // so it must not call Refresh, which can erase or add entries.
            if (down && !p->pauseWasDown)
                p->controller.PressPause();
            p->pauseWasDown = down;
        }
    }

    const std::vector<GameController*>& Controllers() const override { return m_List; }

private:
    void Read(SdlPad& p)
    {
        SDL_GameController* pad = p.pad;
        ControllerState& s = p.controller.state;
        const bool extended = SDL_GameControllerHasAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX) &&
                              SDL_GameControllerHasAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        s.profile = extended ? kControllerProfileExtended : kControllerProfileStandard;
        // SDL's y grows downwards.
        s.leftStickX = StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX));
        s.leftStickY = -StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
        s.rightStickX = StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX));
        s.rightStickY = -StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
        s.dpadUp = DigitalButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
        s.dpadRight = DigitalButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        s.dpadDown = DigitalButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        s.dpadLeft = DigitalButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        // Opposite directions held together cancel: 1 - 1 gives 0.
        s.dpadX = s.dpadRight.value - s.dpadLeft.value;
        s.dpadY = s.dpadUp.value - s.dpadDown.value;
        s.leftShoulder = DigitalButton(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
        s.rightShoulder = DigitalButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
        s.leftTrigger = TriggerButton(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        s.rightTrigger = TriggerButton(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        // The face buttons sit where the phone's controllers have them: A bottom, B right,
        // X left, Y top.
        s.buttonA = DigitalButton(pad, SDL_CONTROLLER_BUTTON_A);
        s.buttonB = DigitalButton(pad, SDL_CONTROLLER_BUTTON_B);
        s.buttonX = DigitalButton(pad, SDL_CONTROLLER_BUTTON_X);
        s.buttonY = DigitalButton(pad, SDL_CONTROLLER_BUTTON_Y);
        s.hasMotion = p.sensors;
        if (p.sensors)
            ReadMotion(p);
    }

    // SDL has raw sensors only: gravity is the accelerometer's slow part, the user's
    // acceleration the rest, and the attitude the integrated rotation rate.
    void ReadMotion(SdlPad& p)
    {
        float accel[3] = {0, 0, 0}, gyro[3] = {0, 0, 0};
        SDL_GameControllerGetSensorData(p.pad, SDL_SENSOR_ACCEL, accel, 3);
        SDL_GameControllerGetSensorData(p.pad, SDL_SENSOR_GYRO, gyro, 3);
        ControllerMotion& m = p.controller.state.motion;
        const double toG = -1.0 / SDL_STANDARD_GRAVITY;
        const double a[3] = {accel[0] * toG, accel[1] * toG, accel[2] * toG};
        const double k = 0.1;
        // Each refresh moves gravity a tenth of the way to the reading. With gravity.y at 0 and a
        // reading of -1 g, gravity.y becomes -0.1 and the user's part, taken from the updated
        // gravity, is -0.9. If the reading holds, that part shrinks by a tenth per refresh.
        m.gravity = {m.gravity.x + k * (a[0] - m.gravity.x), m.gravity.y + k * (a[1] - m.gravity.y),
                     m.gravity.z + k * (a[2] - m.gravity.z)};
        m.userAcceleration = {a[0] - m.gravity.x, a[1] - m.gravity.y, a[2] - m.gravity.z};
        m.rotationRate = {gyro[0], gyro[1], gyro[2]};

        const Uint64 now = SDL_GetPerformanceCounter();
        const double dt = p.lastCounter ? double(now - p.lastCounter) / SDL_GetPerformanceFrequency() : 0.0;
        p.lastCounter = now;
        const double angle = std::sqrt(gyro[0] * gyro[0] + gyro[1] * gyro[1] + gyro[2] * gyro[2]) * dt;
        if (angle > 0.0)
        {
            // angle / dt is the length of the rate vector, so s both normalises the axis and
            // scales it by the half-angle sine. At 2 rad/s over 0.02 s the angle is 0.04 and s is
            // about 0.01. The check on angle also keeps dt from being zero here.
            const double s = std::sin(angle * 0.5) / (angle / dt);
            const MotionAttitude step = {gyro[0] * s, gyro[1] * s, gyro[2] * s, std::cos(angle * 0.5)};
            m.attitude = Multiply(m.attitude, step);
        }
    }

    bool m_Started = false;
    std::vector<std::unique_ptr<SdlPad>> m_Pads;
    std::vector<GameController*> m_List;
};

// Kept to the end of the process on purpose: SDL may already be shut down when static
// destructors run, and closing its controllers then would touch freed state.
GameControllerFramework* s_Framework = nullptr;
bool s_Loaded = false;
}

GameControllerFramework* LoadGameControllerFramework()
{
    if (!s_Loaded)
    {
        // Set before the attempt, so a failed start is not retried and later calls return null
        // straight away.
        s_Loaded = true;
        std::unique_ptr<SdlGameControllers> sdl(new SdlGameControllers);
        if (sdl->Start())
            s_Framework = sdl.release();
    }
    return s_Framework;
}

void SetGameControllerFrameworkForTests(std::unique_ptr<GameControllerFramework> framework)
{
    delete s_Framework;
    s_Framework = framework.release();
    // Also set for a null framework, which keeps the loader from starting SDL in its place.
    s_Loaded = true;
}

void ResetGameControllerFrameworkForTests()
{
    delete s_Framework;
    s_Framework = nullptr;
    s_Loaded = false;
}
