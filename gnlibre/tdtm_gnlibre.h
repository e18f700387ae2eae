#pragma once

namespace velora {

class TDtmGnLibre {
 public:
  TDtmGnLibre() = default;
};

}  // namespace velora
