// Fixed parameters of the lh5 method, shared by the decoder and the encoder.
#pragma once

#include <cstddef>

#include "codec/module_codec.h"

namespace kesto {

// The dictionary is the 8192-byte data buffer; positions wrap modulo its size.
inline constexpr unsigned kWindowMask = kDataBufferSize - 1;
inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 256;

// Symbols 0 to 255 are literal bytes, 256 to 509 match lengths 3 to 256.
inline constexpr unsigned kSymbolCount = 510;
inline constexpr unsigned kFirstMatchSymbol = 256;
// Symbol s >= 256 stands for a match of s - kMatchSymbolBias bytes.
inline constexpr unsigned kMatchSymbolBias = kFirstMatchSymbol - kMinMatch;
// Distance code k is the bit length of the distance (0 to 8191).
inline constexpr unsigned kDistanceCodeCount = 14;
// Code-length codes: 0 to 2 are runs of zero lengths, 3 to 18 the lengths 1 to 16.
inline constexpr unsigned kLengthCodeCount = 19;

inline constexpr unsigned kSymbolCountBits = 9;
inline constexpr unsigned kDistanceCountBits = 4;
inline constexpr unsigned kLengthCodeCountBits = 5;
// After this many code-length lengths, 2 bits tell how many of the next ones are zero.
inline constexpr unsigned kLengthCodeSpecialIndex = 3;

inline constexpr unsigned kLongestCode = 16;
inline constexpr unsigned kBlockCountBits = 16;

}  // namespace kesto
