/*
 * Finds the library registered for a ProgID, loads it and presents the server inside it as an
 * IAppServer. The TInProcessServer constructor goes through lookup, load, entry point, version
 * check and Create in that order. After that TLibraryServer carries the calls: it sends method
 * arguments and packet requests as JSON, turns answer codes into exceptions and copies each text
 * before the library frees it. The function table and the handle belong to the library, which
 * therefore has to stay open longer than both.
 */
#include <velora/framework/in_process_servers.h>

#include <dlfcn.h>

#include <velora/protocol/json_rpc.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>
#include <velora/platform/ini_file.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

constexpr std::string_view kRegistrySection = "InProcServers";

// Walks the entries from left to right and answers the first one with a matching name and a path.
// Looking for "B" in "A=/x/a.so; B = /x/b.so", it passes over A, trims the second entry to "B" and
// "/x/b.so" and answers that path. A match with an empty path does not end the search.
std::optional<std::filesystem::path> FromRegistryText(std::string_view pStRegistry,
                                                      std::string_view pStProgId) {
  std::string_view rest(pStRegistry);
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Splits at the first "=", so the path may contain others.
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    if (SameText(Trim(entry.substr(0, equals)), pStProgId)) {
      const std::string path = Trim(entry.substr(equals + 1));
      if (!path.empty()) return std::filesystem::path(path);
    }
  }
  return std::nullopt;
}

// Frees an out text of the library however the call ends.
class TLibraryText {
 public:
  explicit TLibraryText(const VeloraInProcApi& pApi) noexcept : FApi(pApi) {}
  // The memory came from the library's allocator and must go back to it. This also runs when the
  // call wrote no text, so FreeText has to accept a null Data.
  ~TLibraryText() { FApi.FreeText(&FText); }
  TLibraryText(const TLibraryText&) = delete;
  TLibraryText& operator=(const TLibraryText&) = delete;

  VeloraInProcText* Out() noexcept { return &FText; }
  std::string Text() const {
    return FText.Data != nullptr ? std::string(FText.Data, FText.Size) : std::string();
  }

 private:
  const VeloraInProcApi& FApi;
  VeloraInProcText FText{nullptr, 0};
};

// The code of an entry point into the exception of this side.
void Check(int pInCode, const TLibraryText& pText) {
  if (pInCode == VELORA_INPROC_OK) return;
  if (pInCode == VELORA_INPROC_UNREACHABLE) throw EAppServerUnreachable(pText.Text());
  // Other codes pass through unchanged, so the caller sees the code the library answered.
  throw EAppServerError(pInCode, pText.Text());
}

// The library's server behind IAppServer: arguments and results cross as the JSON texts of
// the wire codec.
class TLibraryServer final : public IAppServer {
 public:
  // Takes over the handle, which the destructor gives back through Destroy. The table is only
  // referenced, so the library has to be open until then.
  TLibraryServer(const VeloraInProcApi& pApi, VeloraInProcServer* pHandle) noexcept
      : FApi(pApi), FHandle(pHandle) {}
  ~TLibraryServer() override { FApi.Destroy(FHandle); }
  TLibraryServer(const TLibraryServer&) = delete;
  TLibraryServer& operator=(const TLibraryServer&) = delete;

  void SignIn(const std::string& pStUser, const std::string& pStPassword) override {
    TLibraryText error(FApi);
    Check(FApi.SignIn(FHandle, pStUser.c_str(), pStPassword.c_str(), error.Out()), error);
  }

  std::string GetPacket(std::string_view pStProvider, std::string_view pStCommandText,
                        const std::vector<TProviderParam>& pParams,
                        const TPacketRequest& pRequest) override {
    const std::string request =
        EncodeJson(PacketParams(pStProvider, pStCommandText, pParams, pRequest));
    TLibraryText packet(FApi);
    Check(FApi.GetPacket(FHandle, request.data(), request.size(), packet.Out()), packet);
    // Copied out here, before packet's destructor hands the buffer back to the library.
    return packet.Text();
  }

 protected:
  Variant DoInvoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                   TCallLength pLength) override {
    // A string_view need not end in NUL, while the interface takes the method name as a C string.
    const std::string method(pStMethod);
    const std::string args = EncodeJson(ArgsToJson(pArgs));
    TLibraryText result(FApi);
    const int length =
        pLength == TCallLength::Long ? VELORA_INPROC_LONG_CALL : VELORA_INPROC_ORDINARY_CALL;
    Check(FApi.Invoke(FHandle, method.c_str(), args.data(), args.size(), length, result.Out()),
          result);
    TMethodResult answer = ReadMethodResult(nlohmann::json::parse(result.Text()));
    // Checked before pArgs is touched: if two arguments went out and one came back, the call
    // throws and the caller's two values stay as they were.
    if (answer.Args.size() != pArgs.size())
      throw EAppServerError(kErrInternal, "Servidor en proceso: " + method + " devolvió " +
                                              std::to_string(answer.Args.size()) +
                                              " argumentos en lugar de " +
                                              std::to_string(pArgs.size()));
    pArgs = std::move(answer.Args);
    return std::move(answer.Result);
  }

 private:
  const VeloraInProcApi& FApi;
  VeloraInProcServer* FHandle;
};

}  // namespace

TSharedLibrary::TSharedLibrary(const std::filesystem::path& pPath) : FPath(pPath) {
  // RTLD_LOCAL: two server libraries never see each other's symbols. RTLD_NODELETE: the code
  // stays mapped after the last close, since a server library may leave thread-local objects
  // or handlers behind in threads that outlive the connection.
  FHandle = ::dlopen(pPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (FHandle == nullptr) {
    // dlerror may answer null, and a null pointer cannot be appended to a string, hence the
    // fallback text below.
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

// The registry text of the settings wins over the suite's INI file. A blank ProgID, or one found
// in neither, answers nullopt.
std::optional<std::filesystem::path> FindInProcessServer(std::string_view pStProgId,
                                                         const TConnectionSettings& pSettings) {
  if (Trim(pStProgId).empty()) return std::nullopt;
  if (auto path = FromRegistryText(pSettings.InProcServers, pStProgId)) return path;
  const std::filesystem::path config =
      ResolvePathNoCase(pSettings.SuiteRoot / "Version" / "Textos.ini");
  const std::string path = TIniFile(config).ReadString(kRegistrySection, Trim(pStProgId), "");
  if (path.empty()) return std::nullopt;
  std::filesystem::path result(path);
  // Only paths from the INI file are taken relative to the suite's root: with root /opt/suite,
  // "bin/s.so" becomes /opt/suite/bin/s.so. A path from the registry text is answered as written.
  if (result.is_relative()) result = pSettings.SuiteRoot / result;
  return result;
}

TInProcessServer::TInProcessServer(std::string_view pStProgId,
                                   const TConnectionSettings& pSettings) {
  const std::string progId(pStProgId);
  const std::string step = "Error al crear el servidor " + progId + ": ";
  const std::optional<std::filesystem::path> path = FindInProcessServer(progId, pSettings);
  if (!path)
    throw EAppServerError(kErrServer, step + "no hay biblioteca registrada para ese ProgID");
  // Held in the member from here on, so a later throw in this constructor still closes the
  // library.
  FLibrary = std::make_unique<TSharedLibrary>(*path);
  auto entry = reinterpret_cast<VeloraInProcEntry>(FLibrary->Symbol(VELORA_INPROC_ENTRY));
  const VeloraInProcApi* api = entry != nullptr ? entry() : nullptr;
  if (api == nullptr)
    throw EAppServerError(kErrServer, step + path->string() + " no exporta " + VELORA_INPROC_ENTRY);
  // Checked before other entries of the table are used, since their layout is known only for this
  // version.
  if (api->Version != VELORA_INPROC_API_VERSION)
    throw EAppServerError(kErrServer, step + path->string() + " es de la versión " +
                                          std::to_string(api->Version) +
                                          " de la interfaz en proceso, se espera la " +
                                          std::to_string(VELORA_INPROC_API_VERSION));
  const std::string settings = EncodeSettingsSources(pSettings.Sources);
  VeloraInProcServer* handle = nullptr;
  // Declared after FLibrary is set: if the constructor throws below, this text is freed first,
  // while the library is still open.
  TLibraryText error(*api);
  const int code = api->Create(progId.c_str(), settings.data(), settings.size(), &handle,
                               error.Out());
  // An OK code without a handle counts as a failure too. The library's own code is replaced by
  // kErrServer and only its message is kept.
  if (code != VELORA_INPROC_OK || handle == nullptr)
    throw EAppServerError(kErrServer, step + error.Text());
  FServer = std::make_unique<TLibraryServer>(*api, handle);
}

TInProcessServer::~TInProcessServer() {
  // The server goes first, because its destructor calls Destroy through the library's table, which
  // must not happen after the library is closed.
  FServer.reset();
  FLibrary.reset();
}

}  // namespace velora
