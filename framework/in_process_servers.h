#pragma once
// The registry of in-process application servers: which shared library serves a ProgID, and
// the library handle that keeps it loaded. The framework never links a server; it opens the
// library named here with dlopen and talks to it through its plain C interface
// (in_process_abi.h): no C++ object or exception crosses. The library's server gets the
// program's settings through its factory, never through the environment.
//
// Where the mapping comes from, first match wins, ProgIDs compared without regard to case:
//  1. the connection settings' InProcServers (VELORA_INPROC_SERVERS): "ProgID=path" entries
//     separated by ";"
//       VELORA_INPROC_SERVERS="VNmPidunBD.VNmPidun=/opt/velora/lib/libvelora_inproc.so"
//  2. section [InProcServers] of the suite's configuration file (Textos.ini of the settings'
//     suite root):
//       [InProcServers]
//       VNmPidunBD.VNmPidun = lib/libvelora_inproc.so    ; relative: to the suite's root
// The file is read on every lookup, like the rest of the suite's configuration.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <velora/protocol/app_server.h>
#include <velora/framework/connection_settings.h>
#include <velora/framework/in_process_abi.h>
#include <velora/platform/api.h>

namespace velora {

// An open shared library; closed when the object goes (its code stays loaded for the rest of
// the process). EInOutError when it cannot be opened.
class VELORA_API TSharedLibrary {
 public:
  explicit TSharedLibrary(const std::filesystem::path& pPath);
  ~TSharedLibrary();
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;

  // The address of an exported symbol, or nullptr.
  void* Symbol(const char* pStName) const noexcept;
  const std::filesystem::path& Path() const noexcept { return FPath; }

 private:
  std::filesystem::path FPath;
  void* FHandle = nullptr;
};

// The library registered for a ProgID, or nullopt.
VELORA_API std::optional<std::filesystem::path> FindInProcessServer(
    std::string_view pStProgId, const TConnectionSettings& pSettings);

// A server object of an in-process library together with the library, which it keeps open:
// the object is destroyed before the library is closed. Server() wraps the library's handle;
// a call the library refuses raises EAppServerError with its code and message, one whose
// forwarded server gave no answer EAppServerUnreachable.
class VELORA_API TInProcessServer {
 public:
  // Opens the library registered for pStProgId and creates the object with the settings'
  // sources. Raises EAppServerError (kErrServer) when no library is registered, the library
  // has no entry table or the factory refuses (a bad setting among them, named);
  // EInOutError when the library cannot be opened.
  TInProcessServer(std::string_view pStProgId, const TConnectionSettings& pSettings);
  ~TInProcessServer();
  TInProcessServer(const TInProcessServer&) = delete;
  TInProcessServer& operator=(const TInProcessServer&) = delete;

  IAppServer& Server() noexcept { return *FServer; }

 private:
  std::unique_ptr<TSharedLibrary> FLibrary;  // declared first: it outlives FServer
  std::unique_ptr<IAppServer> FServer;
};

}  // namespace velora
