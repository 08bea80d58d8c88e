// Builds the Data/ folder the player reads from the readable sources of a content folder, with
// the engine's own objects and write passes:
//   Managed/                   the managed folder's manifest (the engine and game assemblies)
//   globalgamemanagers         every global manager this build has a class for, at path id
//                              slot + 1 (player, time, build settings from the project)
//   globalgamemanagers.assets  the preload data (path id 1) and every script the scenes use
//   level<N>                   scene N's game objects and components
//   sharedassets<N>.assets     scene N's preload data and scripts
//   resources.assets           the project's resources, listed by the resource manager
//   zavel default resources    the engine's built-in shaders, at the built-in resource ids
// The engine's class registry and the managed runtime of the calling process are started for
// the build, so a process builds once.
#pragma once

#include <string>
#include <vector>

struct ProjectSource;

struct ContentBuildReport
{
    std::string error;                 // empty on success
    std::vector<std::string> warnings; // what was left out, and why
    std::vector<std::string> files;    // written, relative to the Data/ folder
    std::string engineLog;             // what the engine printed while building
};

// Reads the sources of `contentFolder` (the project `projectFile`, relative to it) and writes
// `outFolder`/Data. The new folder replaces the old one only when the whole build succeeded.
ContentBuildReport BuildContent(const std::string& contentFolder, const std::string& outFolder,
                                const std::string& projectFile = "project.json");
ContentBuildReport BuildContent(const ProjectSource& project, const std::string& outFolder);
