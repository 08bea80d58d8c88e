#pragma once
// The game's JSON set-up: its converters, and the record types master data may name. Runs after
// the game's classes are registered (RegisterGameClasses calls it).
void ConfigureGameJson();
