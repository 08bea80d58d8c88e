// A scratch folder for targets whose readers take only files: memory-backed when the machine has
// it (every input is a file write), and removed with the files in it when the run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Created on the first call; later calls answer the same folder. Aborts when it cannot be made.
const std::string& FuzzScratchFolder(const char* prefix);
// Writes the bytes to the file, replacing it; aborts when that fails.
void WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size);
