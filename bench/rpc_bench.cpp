// The remote call path on loopback: a call of buscarfechaservidor through the remote
// application server (JSON-RPC over HTTP/1.1, kept-alive connection) against a bare HTTP POST
// to a trivial handler of the same HTTP libraries (the limit the transport can reach); a call
// that carries a login packet and writes its arguments back; and the JSON encoding of that
// packet alone.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <velora/framework/rpc/http_client.h>
#include <velora/protocol/json_rpc.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/protocol/variant_json.h>
#include <velora/rpc/http_daemon.h>
#include <velora/rpc/rpc_endpoint.h>

namespace velora {
namespace {

using namespace std::chrono_literals;

// Answers the date-time and echoes; one session, no checks beyond the token.
class TBenchHost final : public IAppServerHost {
 public:
  // Accepts any credentials; the token returned here is the one Invoke compares against.
  std::string SignIn(const std::string&, const std::string&, const std::string&) override {
    return "tok";
  }
  // The date method returns without touching pArgs, so an empty list will do. Any other name
  // overwrites pArgs[1], so its caller must pass at least two arguments.
  Variant Invoke(const std::string& pStToken, std::string_view pStMethod,
                 std::vector<Variant>& pArgs) override {
    if (pStToken != "tok") throw EAppServerError(kErrNotSignedIn, "Sesión no iniciada");
    if (pStMethod == "buscarfechaservidor") return Variant(TDateTime(45292.75));
    pArgs[1] = Variant::ArrayOf({Variant(int32_t{0}), Variant("ok")});
    return Variant(int32_t{0});
  }
  std::string GetPacket(const std::string&, std::string_view, std::string_view,
                        const std::vector<TProviderParam>&, const TPacketRequest&) override {
    return "<DATAPACKET/>";
  }
  void SignOut(const std::string&) noexcept override {}
};

// Shared by the remote call with a packet and the JSON benchmark, so the encoding measured alone
// is of the same arguments that the call carries.
Variant LoginPacket() {
  return Variant::ArrayOf({Variant("VELORA"), Variant("ADMIN"), Variant("clave-de-prueba"),
                           Variant(int32_t{1}), Variant(int32_t{1}), Variant("VNmPidun"),
                           Variant("127.0.0.1"), Variant("DCOM"), Variant("N")});
}

// Host, endpoint and sign-in are set up before the loop, so the time is that of Invoke alone. The
// host is declared before the endpoint that uses it and is therefore destroyed after it; keep that
// order.
void BM_RemoteCall(benchmark::State& pState) {
  TBenchHost host;
  TRpcEndpoint endpoint(host, TRpcEndpointSettings{});
  auto server = MakeRemoteAppServer("127.0.0.1:" + std::to_string(endpoint.Port()), {});
  server->SignIn("ADMIN", "clave");
  std::vector<Variant> args;
  for (auto _ : pState) benchmark::DoNotOptimize(server->Invoke("buscarfechaservidor", args));
}
BENCHMARK(BM_RemoteCall)->Unit(benchmark::kMicrosecond);

void BM_RemoteCallWithPacket(benchmark::State& pState) {
  TBenchHost host;
  TRpcEndpoint endpoint(host, TRpcEndpointSettings{});
  auto server = MakeRemoteAppServer("127.0.0.1:" + std::to_string(endpoint.Port()), {});
  server->SignIn("ADMIN", "clave");
  for (auto _ : pState) {
    // Built anew in each iteration because the host answers into the second argument; a reused
    // list could send the previous answer back. Building it is part of the time.
    std::vector<Variant> args{LoginPacket(), Variant::ArrayOf({}), Variant("")};
    benchmark::DoNotOptimize(server->Invoke("ProgramLogin", args));
  }
}
BENCHMARK(BM_RemoteCallWithPacket)->Unit(benchmark::kMicrosecond);

void BM_BareHttp(benchmark::State& pState) {
  // The handler ignores the request and answers two bytes, leaving little but transport to
  // measure.
  THttpDaemon daemon(THttpDaemonSettings{}, [](const THttpRequest&) {
    return THttpResponse{200, "{}"};
  });
  THttpClient client("http://127.0.0.1:" + std::to_string(daemon.Port()) + "/rpc", {});
  for (auto _ : pState) benchmark::DoNotOptimize(client.Post("{}", "", 30s));
}
BENCHMARK(BM_BareHttp)->Unit(benchmark::kMicrosecond);

void BM_PacketJson(benchmark::State& pState) {
  const std::vector<Variant> args{LoginPacket(), Variant::ArrayOf({}), Variant("")};
  for (auto _ : pState) {
    // A full round trip without a socket: arguments to text, then text parsed and read back into
    // arguments.
    const std::string text = EncodeJson(ArgsToJson(args));
    benchmark::DoNotOptimize(ReadArgs(nlohmann::json::parse(text)));
  }
}
BENCHMARK(BM_PacketJson)->Unit(benchmark::kMicrosecond);

// A normal client's call (a fresh connection: sign-in and one call) while 1,000 slow clients
// from 50 loopback addresses hold connections open, each having sent half a request line.
int SlowConnection(uint16_t pInPort, uint32_t pInSource) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one for each connection and many can share one
  // source address.
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = htonl(pInSource);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(pInPort);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Ends inside a header name, so the blank line that closes the headers never arrives and the
  // request stays incomplete.
  constexpr std::string_view kHalf = "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Le";
  // The steps stop at the first failure, and a partial send counts as one. MSG_NOSIGNAL makes a
  // send to a closed peer return an error instead of raising SIGPIPE, which would end the
  // benchmark.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 ||
      ::send(fd, kHalf.data(), kHalf.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kHalf.size())) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

void BM_CallBesideSlowClients(benchmark::State& pState) {
  rlimit limit{};
  // Raises the soft descriptor limit to the hard one. Client and server share this process, so a
  // connection accepted by the endpoint takes two descriptors: 1,000 slow clients may need about
  // 2,000.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  TBenchHost host;
  TRpcEndpointSettings settings;
  settings.Http.RequestTimeout = 600s;
  TRpcEndpoint endpoint(host, settings);
  const int slowCount = static_cast<int>(pState.range(0));
  std::vector<int> slow;
  for (int i = 0; i < slowCount; ++i) {
    // The last byte of the source address runs from 1 to 50: i = 49 gives 50 and i = 50 starts
    // again at 1, so 1,000 connections put 20 on each address.
    const int fd = SlowConnection(endpoint.Port(), 0x7f000201 + static_cast<uint32_t>(i % 50));
    if (fd >= 0) slow.push_back(fd);
  }
  const std::string address = "127.0.0.1:" + std::to_string(endpoint.Port());
  for (auto _ : pState) {
    // A new client per iteration, so connecting and signing in are timed along with the call.
    auto server = MakeRemoteAppServer(address, TRpcClientSettings{});
    server->SignIn("ADMIN", "x");
    std::vector<Variant> none;
    benchmark::DoNotOptimize(server->Invoke("buscarfechaservidor", none));
  }
  // Failed connections were left out of the list, so compare this count with the benchmark's
  // argument before trusting a result.
  pState.counters["slow_open"] = static_cast<double>(slow.size());
  for (const int fd : slow) ::close(fd);
}
// The run with 0 slow clients is the baseline for the one with 1,000. Real time is used because
// waiting for the server takes no CPU time in this thread.
BENCHMARK(BM_CallBesideSlowClients)->Arg(0)->Arg(1000)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
