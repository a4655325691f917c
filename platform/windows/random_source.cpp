/*
 * Fills a buffer with the low byte of one rand_s draw each; the define must precede cstdlib, which
 * declares rand_s only then.
 */
#define _CRT_RAND_S
#include "platform/random_source.h"

#include <cstdlib>

namespace kesto {

bool draw_random(unsigned char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned int drawn = 0;
        if (::rand_s(&drawn) != 0) return false;
        bytes[i] = static_cast<unsigned char>(drawn);
    }
    return true;
}

}  // namespace kesto
