// The application bundle: the folder that holds "Data" and the bundle's information file
// "Info.plist" (XML property list). The shell sets the folder at start-up; unset, it is the
// folder of the running executable. Main thread, except the read-only getters after start-up.
#pragma once

#include <string>

#include "Platform/Foundation/PropertyList.h"

void SetMainBundlePath(const std::string& path);
std::string GetMainBundlePath();
// "<bundle>/<name>.<type>" when that file exists, else empty.
std::string GetMainBundleResourcePath(const std::string& name, const std::string& type);
// The information dictionary ("Info.plist"), read once per bundle path; an empty dictionary
// when the file is missing or malformed (malformed is reported).
PlistPtr GetMainBundleInfoDictionary();
// A string entry of the information dictionary; empty when absent or not a string.
std::string GetMainBundleInfoString(const char* key);
// "CFBundleIdentifier".
std::string GetMainBundleIdentifier();
// Tests: forget the path and the dictionary.
void ResetMainBundleForTests();
