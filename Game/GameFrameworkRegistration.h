#pragma once
// Registers the game framework's managed classes (start-up, services, master data, flow) and its
// JSON converters with the managed runtime. RegisterGameClasses calls it.
void RegisterGameFrameworkClasses();
