// Decoding rate of the lh5 decoder, in memory, on a mixed corpus packed by jlha; beside it, where
// zlib is present, the rate of zlib's inflate on the same bytes deflated at level 9 (the practical
// reference for a serial Huffman-plus-LZ decoder), in the same run.
//   bench_decode                        packs its own corpus with jlha, then measures
//   KESTO_BENCH_ARCHIVE=a.lzh bench_decode   measures the first member of that archive
//   bench_decode --write-corpus FILE    writes the corpus and stops (for bench/compare.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#ifdef KESTO_BENCH_ZLIB
#include <zlib.h>
#endif

#include "codec/crc16.h"
#include "codec/lh5_decoder.h"
#include "tests/support/lzh_archive.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Gives the corpus: prose, code-like bytes, zeros and noise, then the option ROMs of this
// machine in name order (the same files on every run).
Bytes mixed_corpus() {
    Bytes corpus = kesto::test::text_like(1536 * 1024, 11);
    const Bytes code = kesto::test::binary_like(1024 * 1024, 12);
    corpus.insert(corpus.end(), code.begin(), code.end());
    corpus.insert(corpus.end(), 256 * 1024, 0);
    const Bytes noise = kesto::test::random_bytes(256 * 1024, 13);
    corpus.insert(corpus.end(), noise.begin(), noise.end());
    for (const auto& rom : kesto::test::system_option_roms()) {
        if (auto bytes = kesto::test::read_file(rom)) corpus.insert(corpus.end(), bytes->begin(), bytes->end());
    }
    return corpus;
}

// Gives the archive named by KESTO_BENCH_ARCHIVE, or the corpus packed by jlha.
std::optional<Bytes> packed_archive(std::string& why) {
    if (const char* given = std::getenv("KESTO_BENCH_ARCHIVE")) {
        auto archive = kesto::test::read_file(given);
        if (!archive) why = std::string("cannot read ") + given;
        return archive;
    }
    char folder[] = "/tmp/kesto-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        why = "no temporary folder";
        return std::nullopt;
    }
    const fs::path dir = folder;
    kesto::test::write_file(dir / "corpus.bin", mixed_corpus());
    const std::string command = "cd '" + dir.string() + "' && jlha a corpus.lzh corpus.bin >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    auto archive = kesto::test::read_file(dir / "corpus.lzh");
    fs::remove_all(dir);
    if (status != 0 || !archive) {
        why = "jlha could not pack the corpus (is jlha-utils installed?)";
        return std::nullopt;
    }
    return archive;
}

struct Member {
    Bytes packed;
    uint32_t unpacked_size = 0;
};

const Member* bench_member() {
    static std::optional<Member> member;
    static std::string why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (auto archive = packed_archive(why)) {
            const auto members = kesto::test::level2_members(*archive);
            if (members.empty() || members[0].method != "-lh5-") {
                why = "the archive's first member is not -lh5-";
            } else {
                member = Member{members[0].data, members[0].unpacked_size};
                std::cerr << "corpus: " << member->unpacked_size << " bytes, packed " << member->packed.size()
                          << "\n";
            }
        }
        if (!member) std::cerr << "no corpus: " << why << "\n";
    }
    return member ? &*member : nullptr;
}

// Decodes the whole member per iteration; with_crc adds the CRC the unpacker keeps.
void decode_member(benchmark::State& state, bool with_crc) {
    const Member* member = bench_member();
    if (!member) {
        state.SkipWithError("no corpus");
        return;
    }
    kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    Bytes packed = member->packed;
    std::FILE* input = fmemopen(packed.data(), packed.size(), "rb");
    for (auto _ : state) {
        std::rewind(input);
        kesto::begin_member(codec, static_cast<uint32_t>(packed.size()), member->unpacked_size);
        kesto::decoder_start(codec, input);
        for (uint32_t left = member->unpacked_size; left != 0;) {
            const size_t n = std::min<size_t>(left, kesto::kDataBufferSize);
            kesto::decode_chunk(codec, n, codec.data_buffer.data());
            if (with_crc) {
                codec.running_crc = kesto::crc16_update(codec.running_crc, codec.data_buffer.data(), n);
            }
            left -= static_cast<uint32_t>(n);
        }
        benchmark::DoNotOptimize(codec.running_crc);
        benchmark::DoNotOptimize(codec.data_buffer.data());
    }
    std::fclose(input);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * member->unpacked_size);
    state.counters["MB/s"] = benchmark::Counter(member->unpacked_size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Decode(benchmark::State& state) { decode_member(state, false); }
void BM_DecodeWithCrc(benchmark::State& state) { decode_member(state, true); }

#ifdef KESTO_BENCH_ZLIB
// Gives the member's bytes, decoded once.
Bytes decoded_member(const Member& member) {
    kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    kesto::begin_member(codec, static_cast<uint32_t>(member.packed.size()), member.unpacked_size);
    kesto::decoder_start_in_memory(codec, member.packed.data(), member.packed.size());
    Bytes out;
    for (uint32_t left = member.unpacked_size; left != 0;) {
        const size_t n = std::min<size_t>(left, kesto::kDataBufferSize);
        kesto::decode_chunk(codec, n, codec.data_buffer.data());
        out.insert(out.end(), codec.data_buffer.begin(), codec.data_buffer.begin() + static_cast<std::ptrdiff_t>(n));
        left -= static_cast<uint32_t>(n);
    }
    kesto::decoder_finish(codec);
    return out;
}

// Inflates the same bytes, deflated by zlib at level 9, into one buffer per iteration.
void BM_InflateZlib(benchmark::State& state) {
    const Member* member = bench_member();
    if (!member) {
        state.SkipWithError("no corpus");
        return;
    }
    const Bytes plain = decoded_member(*member);
    uLongf packed_size = compressBound(plain.size());
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, plain.data(), plain.size(), 9) != Z_OK) {
        state.SkipWithError("zlib could not deflate the corpus");
        return;
    }
    Bytes out(plain.size());
    for (auto _ : state) {
        uLongf out_size = out.size();
        if (uncompress(out.data(), &out_size, packed.data(), packed_size) != Z_OK || out_size != plain.size()) {
            state.SkipWithError("zlib could not inflate the corpus");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (out != plain) state.SkipWithError("zlib's output differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * member->unpacked_size);
    state.counters["MB/s"] = benchmark::Counter(member->unpacked_size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
#endif

}  // namespace

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWithCrc)->Unit(benchmark::kMillisecond);
#ifdef KESTO_BENCH_ZLIB
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0) {
        kesto::test::write_file(argv[2], mixed_corpus());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
