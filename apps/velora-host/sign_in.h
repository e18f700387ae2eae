#pragma once
// The host's sign-in: the user, password and company that VelLoadDll receives. From the
// environment when VELORA_HOST_PASSWORD is set (VELORA_HOST_USER, default ADMIN, and
// VELORA_HOST_COMPANY, default 1), else from a small dialog.

#include <QString>
#include <optional>

#include <velora/platform/settings_layers.h>

#include "plugin_library.h"

namespace velora {

// The environment's sign-in, or nullopt without VELORA_HOST_PASSWORD.
std::optional<THostSession> SignInFromEnvironment(THostSession pSession,
                                                  const TEnvironment& pEnvironment);
// The dialog's sign-in (pError, when not empty, is shown above the fields: the last refusal),
// or nullopt when the user cancels.
std::optional<THostSession> SignInDialog(THostSession pSession, const QString& pError);

}  // namespace velora
