/*
 * Keeps one application object for the whole process, built on first use, and reads shared state
 * through it.
 */
#include <velora/framework/application.h>

namespace velora {

void TApplication::ProcessMessages() {
  if (FProcessMessages) FProcessMessages();
}

TApplication& Application() noexcept {
  static TApplication application;
  return application;
}

int16_t CurrentCompany() noexcept { return static_cast<int16_t>(Application().Tag()); }

}  // namespace velora
