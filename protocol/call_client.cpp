/*
 * Keeps, per thread, a pointer to the watch of the innermost live scope. Each scope restores the
 * pointer it replaced, so nested scopes must end in reverse order, on the thread that made them.
 */
#include <velora/protocol/call_client.h>

#include <utility>

namespace velora {
namespace {

thread_local const TClientGoneWatch* tCurrent = nullptr;

}  // namespace

TCallClientScope::TCallClientScope(TClientGoneWatch pWatch) noexcept
    : FWatch(std::move(pWatch)), FOuter(tCurrent) {
  tCurrent = &FWatch;
}

TCallClientScope::~TCallClientScope() { tCurrent = FOuter; }

bool WhenCallClientGoes(std::function<void()> pOnGone) {
  if (tCurrent == nullptr || !*tCurrent) return false;
  (*tCurrent)(std::move(pOnGone));
  return true;
}

}  // namespace velora
