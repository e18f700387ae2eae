#include <velora/framework/in_process_servers.h>

#include <dlfcn.h>

#include <array>
#include <cstdlib>

#include <velora/platform/exceptions.h>
#include <velora/platform/ini_file.h>
#include <velora/platform/suite_config.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

constexpr const char* kRegistryVariable = "VELORA_INPROC_SERVERS";
constexpr std::string_view kRegistrySection = "InProcServers";

std::optional<std::filesystem::path> FromEnvironment(std::string_view pStProgId) {
  const char* value = std::getenv(kRegistryVariable);
  if (value == nullptr) return std::nullopt;
  std::string_view rest(value);
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    if (SameText(Trim(entry.substr(0, equals)), pStProgId)) {
      const std::string path = Trim(entry.substr(equals + 1));
      if (!path.empty()) return std::filesystem::path(path);
    }
  }
  return std::nullopt;
}

}  // namespace

TSharedLibrary::TSharedLibrary(const std::filesystem::path& pPath) : FPath(pPath) {
  // RTLD_LOCAL: two server libraries never see each other's symbols. RTLD_NODELETE: the code
  // stays mapped after the last close, since a server library may leave thread-local objects
  // or handlers behind in threads that outlive the connection.
  FHandle = ::dlopen(pPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (FHandle == nullptr) {
    const char* reason = ::dlerror();
    throw EInOutError("Error al cargar la biblioteca " + pPath.string() + ": " +
                      (reason != nullptr ? reason : "motivo desconocido"));
  }
}

TSharedLibrary::~TSharedLibrary() {
  if (FHandle != nullptr) ::dlclose(FHandle);
}

void* TSharedLibrary::Symbol(const char* pStName) const noexcept {
  return ::dlsym(FHandle, pStName);
}

std::optional<std::filesystem::path> FindInProcessServer(std::string_view pStProgId) {
  if (Trim(pStProgId).empty()) return std::nullopt;
  if (auto path = FromEnvironment(pStProgId)) return path;
  const std::string path =
      TIniFile(SuiteConfigFile()).ReadString(kRegistrySection, Trim(pStProgId), "");
  if (path.empty()) return std::nullopt;
  std::filesystem::path result(path);
  if (result.is_relative()) result = SuiteRoot() / result;
  return result;
}

TInProcessServer::TInProcessServer(std::string_view pStProgId) {
  const std::string progId(pStProgId);
  const std::optional<std::filesystem::path> path = FindInProcessServer(progId);
  if (!path)
    throw EAppServerError(kErrServer, "Error al crear el servidor " + progId +
                                          ": no hay biblioteca registrada para ese ProgID");
  FLibrary = std::make_unique<TSharedLibrary>(*path);
  auto factory =
      reinterpret_cast<InProcessServerFactory>(FLibrary->Symbol(kInProcessFactorySymbol));
  if (factory == nullptr)
    throw EAppServerError(kErrServer, "Error al crear el servidor " + progId + ": " +
                                          path->string() + " no exporta " +
                                          kInProcessFactorySymbol);
  std::array<char, 512> reason{};
  FServer.reset(factory(progId.c_str(), reason.data(), reason.size()));
  if (!FServer) {
    reason.back() = '\0';
    throw EAppServerError(
        kErrServer, "Error al crear el servidor " + progId + ": " + std::string(reason.data()));
  }
}

TInProcessServer::~TInProcessServer() {
  FServer.reset();
  FLibrary.reset();
}

}  // namespace velora
