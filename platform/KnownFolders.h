// The folders the program reads and writes: program, documents, configuration,
// runtime and cache. KESTRUN_HOME moves all but the program folder.
#pragma once

#include <QString>

namespace platform {

// Name of the environment variable that moves the per-user folders (tests, demo).
inline constexpr char kKestrunHomeVariable[] = "KESTRUN_HOME";

// Folder of the running program; Lang/ and image/ lie beside the binary.
QString GetProgramFolder();

// The user's documents folder; the program keeps its "Messenger/..." tree under it.
QString GetDocumentsFolder();

// Private folder of the key-value store and the application profile (mode 0700).
QString GetConfigFolder();

// Private folder for lock files and local sockets (mode 0700).
QString GetRuntimeFolder();

// Stands for the user's Internet cache folder (mode 0700).
QString GetCacheFolder();

} // namespace platform
