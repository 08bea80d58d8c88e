// The last frame as a picture: the main display's presented pixels read back, and the PNG
// writer. Main thread, with the device's context (or one of its share group) current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The main display's on-screen buffer (the frame last presented), rows top first, RGBA8.
// False before the main display has a surface.
bool ReadMainDisplayFrame(std::vector<uint8_t>& rgba, int& width, int& height);

// Writes RGBA8 rows (top first) as an 8-bit RGBA PNG. False with `error` set when the file
// cannot be written.
bool WritePNG(const std::string& path, const uint8_t* rgba, int width, int height, std::string& error);
