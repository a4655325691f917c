#pragma once

#include "codec/codec_state.h"

namespace kesto {

struct BlockCoderState {};

}  // namespace kesto
