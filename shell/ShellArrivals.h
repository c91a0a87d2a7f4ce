// Sets the program's receivers of every section's records.
#pragma once

void InstallShellArrivals();
