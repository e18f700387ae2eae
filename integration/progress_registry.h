#pragma once
// The run's progress row in the process registry GN_RGPRO, which the client's monitor reads
// over its own connection while the run goes on: one row per run, keyed by company, process
// (the session identifier), user, program and RES_RGPR "I". Each write is committed at once.

#include <velora/data/sdatabase.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

#include <cstdint>
#include <string>

namespace velora {

struct TProgressKey {
  int16_t Company = 0;
  int32_t SessionId = 0;
  std::string User;
  std::string Program;
};

class VELORA_API TProgressRegistry {
 public:
  TProgressRegistry(SDatabase& pDatabase, TProgressKey pKey);

  // Replaces any earlier row of the key with a new one: 0 of pInTotal records done.
  void Begin(int32_t pInTotal, const std::string& pStDescription, TDateTime pDtNow);
  // The records done so far and the employee handled last.
  void Update(int32_t pInDone, double pDoLastCode, const std::string& pStLastName,
              const std::string& pStDescription, TDateTime pDtNow);

  // The registry key of the integration's rows.
  static constexpr const char* kRegistryKey = "I";

 private:
  SDatabase& FDatabase;
  TProgressKey FKey;
};

}  // namespace velora
