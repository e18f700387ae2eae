/*
 * Builds the process's one session on the first call and returns that same object afterwards.
 */
#include <velora/framework/session.h>

namespace velora {

TSession& Session() noexcept {
  static TSession session;
  return session;
}

}  // namespace velora
