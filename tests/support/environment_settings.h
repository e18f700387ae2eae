#pragma once
// The business system the test's environment chooses (VELORA_BS_*, VELORA_ROOT), for the
// fixtures that build a server's settings in code: a test picks its business system as an
// operator does, and the server gets it through its settings.
//   FSettings.BusinessSystem = velora::testing::EnvironmentBusinessSystem();

#include <velora/platform/settings_layers.h>
#include <velora/server/server_settings.h>

namespace velora::testing {

inline TBusinessSystemSettings EnvironmentBusinessSystem() {
  return TServerSettings::Load({{}, TEnvironment::OfProcess(), {}}).BusinessSystem;
}

}  // namespace velora::testing
