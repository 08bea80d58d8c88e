// Stand-in for the phone's game controller framework: the live list of connected controllers,
// each with a gamepad profile (standard or extended), optional motion and a pause handler. The
// controllers come from SDL2's game controller interface; tests script them instead.
//
// Sticks and the direction pad read -1..1 with y pointing up; buttons read 0..1 (triggers are
// analogue). Main thread.
#pragma once

#include <memory>
#include <vector>

#include "Platform/Sensors/MotionManager.h"

struct ControllerButton
{
    float value = 0.0f;
    bool pressed = false;
};

struct ControllerMotion
{
    MotionVector gravity;          // g
    MotionVector userAcceleration; // g
    MotionVector rotationRate;     // radians per second
    MotionAttitude attitude;
};

enum ControllerProfile
{
    kControllerProfileNone = 0,
    kControllerProfileStandard = 1, // direction pad, shoulders, four face buttons
    kControllerProfileExtended = 2, // also two sticks and two triggers
};

struct ControllerState
{
    int profile = kControllerProfileExtended;
    float leftStickX = 0, leftStickY = 0, rightStickX = 0, rightStickY = 0;
    float dpadX = 0, dpadY = 0;
    ControllerButton dpadUp, dpadRight, dpadDown, dpadLeft;
    ControllerButton leftShoulder, rightShoulder, leftTrigger, rightTrigger;
    ControllerButton buttonY, buttonB, buttonA, buttonX;
    bool hasMotion = false;
    ControllerMotion motion;
};

class GameController
{
public:
    typedef void (*PauseHandler)(GameController* controller);

    ControllerState state;

    PauseHandler GetPauseHandler() const { return m_PauseHandler; }
    void SetPauseHandler(PauseHandler handler) { m_PauseHandler = handler; }
    // The pause button was pressed: runs the handler when one is installed.
    void PressPause()
    {
        if (m_PauseHandler)
            m_PauseHandler(this);
    }

private:
    PauseHandler m_PauseHandler = nullptr;
};

class GameControllerFramework
{
public:
    virtual ~GameControllerFramework() = default;
    // Picks up connected and disconnected controllers and reads their state; may run pause
    // handlers (after the list is current).
    virtual void Refresh() = 0;
    // The list as of the last refresh, in connection order.
    virtual const std::vector<GameController*>& Controllers() const = 0;
};

// Controllers owned by the caller (tests, tools).
class ScriptedGameControllers : public GameControllerFramework
{
public:
    void Refresh() override {}
    const std::vector<GameController*>& Controllers() const override { return m_List; }
    GameController& Connect();
    void Disconnect(GameController& controller);

private:
    std::vector<std::unique_ptr<GameController>> m_Owned;
    std::vector<GameController*> m_List;
};

// The framework, loaded on first use: SDL2's controllers, or null when SDL2's game controller
// interface cannot start (the phone without the framework).
GameControllerFramework* LoadGameControllerFramework();
// Tests: use this framework from now on (null: none, as if the framework were missing).
void SetGameControllerFrameworkForTests(std::unique_ptr<GameControllerFramework> framework);
// Back to loading SDL2's on first use.
void ResetGameControllerFrameworkForTests();
