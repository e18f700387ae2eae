#include "interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace velora {
namespace {

std::atomic<int> gInterrupts{0};
// The handler reads only these, and only async-signal-safe calls write them out.
char gLeave[512] = "velora-run: interrumpido\n";
std::atomic<std::size_t> gLeaveLength{std::strlen(gLeave)};

extern "C" void OnInterrupt(int) {
  if (gInterrupts.fetch_add(1) + 1 < 2) return;
  const std::size_t length = gLeaveLength.load();
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, gLeave, length);
  ::_exit(130);
}

}  // namespace

void InstallRunInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int RunInterrupts() noexcept { return gInterrupts.load(); }

void SetLeaveMessage(const std::string& pStText) noexcept {
  // Shortened first, so that a handler running meanwhile never reads past the text.
  gLeaveLength.store(0);
  const std::size_t length = std::min(pStText.size(), sizeof gLeave - 1);
  std::memcpy(gLeave, pStText.data(), length);
  gLeaveLength.store(length);
}

}  // namespace velora
