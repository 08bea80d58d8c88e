#pragma once

#include <string>

class Object;

// A navigation obstacle's object name and values in words, for comparing with what a scene said.
std::string ObstacleText(Object& obstacle);
