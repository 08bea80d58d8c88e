// Registers the UI controls' classes with the managed runtime (called from the UI library's list).
#pragma once

void RegisterUIControlClasses();
