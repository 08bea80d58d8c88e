// The game's data (Content/Game: master-data documents and localisation tables) as text-asset
// resources of the build, named as the game loads them: "MasterData/<table folder>/<name>" and
// "Localization/<name>".
#pragma once

#include <string>

struct ProjectSource;

// Adds every .json file under <contentFolder>/Game/MasterData/<folder>/ and
// <contentFolder>/Game/Localization/ to the project's resources. Empty on success (also when
// the content has no game data), else the error.
std::string AddGameDataResources(const std::string& contentFolder, ProjectSource* project);
