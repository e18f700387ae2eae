#pragma once
// SIGINT and SIGTERM during a run: the first is only counted, and the wait for the run asks the
// server to cancel it; the second writes the leave message and ends the program at once (exit
// 130), since nobody can say then how the run ends.
//   InstallRunInterrupts();
//   SetLeaveMessage("velora-run: ... " + guid + "\n");
//   if (RunInterrupts() > 0) ... ask for the cancel once

#include <string>

namespace velora {

void InstallRunInterrupts();
// How many interrupts came since the install.
int RunInterrupts() noexcept;
// What the second interrupt writes to standard error before it leaves (kept in a buffer of
// the handler's own; cut at 511 bytes).
void SetLeaveMessage(const std::string& pStText) noexcept;

}  // namespace velora
