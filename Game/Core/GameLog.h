// The game's log front end: category lines gated by the master data's environment kind (only
// development kinds 0 and 1 write), exceptions whenever their category is on.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

enum class LogCategory : int32_t
{
    General = 0,
    Exceptions = 1,
    StartUp = 2,
    Save = 3,
    Unused4 = 4,
    Unused5 = 5,
    Social = 6,
    Screens = 7,
    Unused8 = 8,
    Notifications = 9,
    Advertising = 10,
};

struct GameLog
{
    static bool IsEnabled();
    static bool IsCategoryEnabled(int32_t category);
    static void Write(int32_t category, StringRef message);
    static void WriteWarning(int32_t category, StringRef message);
    static void WriteError(int32_t category, StringRef message);
    static void Info(StringRef message) { Write(0, message); }
    static void Warning(StringRef message) { WriteWarning(0, message); }
    static void Error(StringRef message) { WriteError(0, message); }
    static void Exception(Ref<System::Exception> exception);
    static void Exception(const Vantix::ManagedException& e);
};

struct LogUtil
{
    static void ErrorWithContext(StringRef context, StringRef message);
};
} // namespace Game

VANTIX_ENUM(Game::LogCategory, "Assembly-CSharp.dll", "Game", "LogCategory", General, Exceptions, StartUp, Save, Unused4,
            Unused5, Social, Screens, Unused8, Notifications, Advertising);
