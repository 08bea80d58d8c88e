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

// Loads the project's master-data resources as the game does and checks them (missing members,
// empty tables and folders, negative prices, ...). Needs the managed runtime. Empty when they
// are sound or when the project has none, else every problem, one a line.
std::string ValidateGameData(const ProjectSource& project);
