// A game-services provider of our own for a machine without a network service: the local player
// (the user's login name and an id made once), achievements and scores kept in one file per user,
// leaderboards ranked from those scores. It makes the game-services stand-in (GameCenterService.h)
// available with immediate completions, so sign-in, reports, leaderboard loads and the system
// views answer at once, and saves the record after every change (through a temporary file and a
// rename, so a crash never leaves half a file).
//
// A record file that cannot be read back (not JSON, wrong types, counts or values out of range)
// is never overwritten: it is renamed to "<file>.damaged" (or ".damaged.N"), the error says so,
// and the provider starts with an empty record.
#pragma once

#include <string>

namespace GameKit
{
// Where the record lives by default: <user config folder>/zavel/game-services.json.
std::string DefaultLocalGameServicesPath();

struct LocalGameServicesStart
{
    bool started = false;
    // Set when the record file was damaged (or could not be saved aside); the provider has
    // still started, with an empty record.
    std::string error;
};

// Makes the stand-in available with the record of `path` (created on the first save).
LocalGameServicesStart StartLocalGameServices(const std::string& path);
// Makes the stand-in absent again (what is saved stays on disk).
void StopLocalGameServices();

// The JSON text of the current record (what the file holds after the last save).
std::string LocalGameServicesRecordText();
} // namespace GameKit
