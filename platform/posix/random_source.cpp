#include "platform/random_source.h"

#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

namespace kesto {

// getentropy is on Linux, macOS and the BSDs alike, and never gives fewer bytes than asked.
bool draw_random(unsigned char* bytes, size_t n) { return ::getentropy(bytes, n) == 0; }

}  // namespace kesto
