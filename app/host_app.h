// Which host application is calling: Premiere Pro identifies itself as
// 'PrMr'; every other id gets the After Effects behaviour.
#pragma once

#include "AE_Effect.h"

namespace doreza {

inline constexpr A_long kPremiereApplId = 0x50724D72;  // 'PrMr'

inline bool IsPremiere(const PF_InData* in_data) {
  return in_data->appl_id == kPremiereApplId;
}

}  // namespace doreza
