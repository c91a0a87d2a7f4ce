// Sets the program's receivers of the USER, ALARM, FILE and GUEST sections'
// records (the chat section's has its own wiring).
#pragma once

void InstallShellArrivals();
