/*
 * Writes a file under a temporary name and puts it in place with one rename, so readers see either
 * the old content or the complete new one.
 */
#include "replace_file.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include <velora/platform/exceptions.h>

namespace velora::report {

void ReplaceFile(const std::filesystem::path& pPath, std::string_view pStStep,
                 const std::function<void(const std::filesystem::path&)>& pWrite) {
  // The process id and this counter together keep concurrent writers, in threads or processes,
  // from sharing a temporary name.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = pPath;
  temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const auto fail = [&](const std::string& pStWhy) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw EInOutError(std::string(pStStep) + pStWhy);
  };
  try {
    pWrite(temp);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  std::error_code ec;
  std::filesystem::rename(temp, pPath, ec);
  if (ec) fail(pPath.string() + ": " + ec.message());
}

}  // namespace velora::report
