#pragma once
// The registry of in-process application servers: which shared library serves a ProgID, and
// the library handle that keeps it loaded. The framework never links a server; it opens the
// library named here with dlopen and asks its exported factory (kInProcessFactorySymbol in
// app_server.h) for a server object.
//
// Where the mapping comes from, first match wins, ProgIDs compared without regard to case:
//  1. the environment variable VELORA_INPROC_SERVERS: "ProgID=path" entries separated by ";"
//       VELORA_INPROC_SERVERS="VNmPidunBD.VNmPidun=/opt/velora/lib/libvelora_inproc.so"
//  2. section [InProcServers] of the suite's configuration file (SuiteConfigFile()):
//       [InProcServers]
//       VNmPidunBD.VNmPidun = lib/libvelora_inproc.so    ; relative: to the suite's root
// The settings are read on every lookup, like the rest of the suite's configuration.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <velora/protocol/app_server.h>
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
VELORA_API std::optional<std::filesystem::path> FindInProcessServer(std::string_view pStProgId);

// A server object of an in-process library together with the library, which it keeps open:
// the object is deleted before the library is closed.
class VELORA_API TInProcessServer {
 public:
  // Opens the library registered for pStProgId and creates the object. Raises EAppServerError
  // (kErrServer) when no library is registered, the library has no factory or the factory
  // refuses; EInOutError when the library cannot be opened.
  explicit TInProcessServer(std::string_view pStProgId);
  ~TInProcessServer();
  TInProcessServer(const TInProcessServer&) = delete;
  TInProcessServer& operator=(const TInProcessServer&) = delete;

  IAppServer& Server() noexcept { return *FServer; }

 private:
  std::unique_ptr<TSharedLibrary> FLibrary;  // declared first: it outlives FServer
  std::unique_ptr<IAppServer> FServer;
};

}  // namespace velora
