#pragma once
// Where the suite's files are. The root folder comes from the environment variable VELORA_ROOT
// (default /opt/velora on this system, C:\Velora on Windows); the configuration file is
// <root>/Version/Textos.ini, each component matched without regard to case; the embedded
// default database (SQLite) is <root>/Datos/velora.db, matched the same way.

#include <filesystem>

#include <velora/platform/api.h>

namespace velora {

class TEnvironment;

// The root of a program's environment (VELORA_ROOT, or the default).
VELORA_API std::filesystem::path SuiteRoot(const TEnvironment& pEnvironment);
// The root of the process's environment now: for library code that a foreign host loads and
// that has no settings of its own to go by.
VELORA_API std::filesystem::path SuiteRoot();
VELORA_API std::filesystem::path SuiteConfigFile();
VELORA_API std::filesystem::path SuiteDatabaseFile(const TEnvironment& pEnvironment);

}  // namespace velora
