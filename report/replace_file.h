#pragma once
// Writes a file through a temporary file in the same folder, renamed over the target when the
// writer succeeds; on any failure the temporary file is removed and the target left as it was.

#include <velora/platform/api.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace velora::report {

// pWrite writes the temporary file it is given and raises on failure. Failures raise
// EInOutError whose message starts with pStStep.
VELORA_API void ReplaceFile(const std::filesystem::path& pPath, std::string_view pStStep,
                            const std::function<void(const std::filesystem::path&)>& pWrite);

}  // namespace velora::report
