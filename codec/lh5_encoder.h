#pragma once

#include "codec/codec_state.h"

namespace kesto {

struct MatchFinder {};

}  // namespace kesto
