// The codec's state for one run: counters, CRC accumulator, work areas, and the
// way its messages reach the console.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kesto {

// A fatal codec error: the run ends with its message and exit code 1.
struct CodecError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ends the run with one of the codec's fatal messages ("Header sum error", "Bad table", ...).
[[noreturn]] void fatal_error(const std::string& message);

// Where the codec's texts go: "Adding %s " and the ratio to standard output,
// progress dots, "17", "Can't open %s" and "Unknown method: %u" to standard error.
struct CodecOutput {
    std::function<void(std::string_view)> to_stdout;
    std::function<void(std::string_view)> to_stderr;
};

// Gives an output that writes straight to the process's standard streams.
CodecOutput standard_codec_output();

struct DecoderState;     // lh5_decoder.h
struct MatchFinder;      // lh5_encoder.h
struct BlockCoderState;  // lh5_block_coder.h

inline constexpr size_t kDataBufferSize = 8192;

// One instance per run, owned by the run and passed to every codec call.
struct Codec {
    Codec();
    explicit Codec(CodecOutput output);
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    CodecOutput output;
    std::array<uint16_t, 256> crc_table{};
    uint16_t running_crc = 0;
    uint32_t packed_count = 0;
    uint32_t unpacked_count = 0;
    bool store_instead = false;
    std::array<uint8_t, kDataBufferSize> data_buffer{};

    // Work areas, made on first use and kept for the run.
    std::unique_ptr<DecoderState> decoder;
    std::unique_ptr<MatchFinder> match_finder;
    std::unique_ptr<BlockCoderState> block_coder;
};

// Reads up to n bytes; adds the count obtained to unpacked_count and feeds them to running_crc.
size_t read_counted(Codec& codec, std::FILE* in, uint8_t* buffer, size_t n);

// Writes n bytes, feeding them to running_crc; a short write ends the run with "Unable to write".
void write_counted(Codec& codec, std::FILE* out, const uint8_t* buffer, size_t n);

}  // namespace kesto
