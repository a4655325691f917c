// Decoding rate of the lh5 decoder, in memory, on a mixed corpus packed by jlha and on each
// kind of data in it by itself (option ROMs, binaries, text); beside each, where zlib is present,
// the rate of zlib's inflate on the same bytes deflated at level 9 (the practical reference for a
// serial Huffman-plus-LZ decoder), in the same run.
//   bench_decode                        packs its own corpus with jlha, then measures
//   KESTO_BENCH_ARCHIVE=a.lzh bench_decode   measures the first member of that archive (and the
//                                            groups among its members, by their file names)
//   bench_decode --write-corpus FILE    writes the mixed corpus and stops (for bench/compare.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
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

// The kinds of data of the corpus, each measured by itself as well: the file name of its member.
// The option ROMs also split in two: the VGA ROMs are plain machine code and data, while the
// network ROMs carry a payload that is already compressed, which deflate stores as it is (its
// inflate then only copies) and lh5, having no stored form, sends as literal codes.
const char* const kGroups[] = {"option_roms", "vga_roms", "network_roms", "binary", "text"};

Bytes text_part() { return kesto::test::text_like(1536 * 1024, 11); }
Bytes binary_part() { return kesto::test::binary_like(1024 * 1024, 12); }

enum class Roms { all, vga, network };

// The option ROMs of this machine, or those of one kind, in name order (the same files on every
// run).
Bytes option_roms_part(Roms kind = Roms::all) {
    Bytes roms;
    for (const auto& rom : kesto::test::system_option_roms()) {
        const bool network = rom.string().find("ipxe") != std::string::npos;
        if ((kind == Roms::vga && network) || (kind == Roms::network && !network)) continue;
        if (auto bytes = kesto::test::read_file(rom)) roms.insert(roms.end(), bytes->begin(), bytes->end());
    }
    return roms;
}

// Gives the corpus: prose, code-like bytes, zeros and noise, then the option ROMs.
Bytes mixed_corpus() {
    Bytes corpus = text_part();
    const Bytes code = binary_part();
    corpus.insert(corpus.end(), code.begin(), code.end());
    corpus.insert(corpus.end(), 256 * 1024, 0);
    const Bytes noise = kesto::test::random_bytes(256 * 1024, 13);
    corpus.insert(corpus.end(), noise.begin(), noise.end());
    const Bytes roms = option_roms_part();
    corpus.insert(corpus.end(), roms.begin(), roms.end());
    return corpus;
}

// Gives the archive named by KESTO_BENCH_ARCHIVE, or the corpus and its groups packed by jlha,
// the mixed corpus first.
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
    kesto::test::write_file(dir / "option_roms.bin", option_roms_part());
    kesto::test::write_file(dir / "vga_roms.bin", option_roms_part(Roms::vga));
    kesto::test::write_file(dir / "network_roms.bin", option_roms_part(Roms::network));
    kesto::test::write_file(dir / "binary.bin", binary_part());
    kesto::test::write_file(dir / "text.bin", text_part());
    const std::string command = "cd '" + dir.string() +
                                "' && jlha a corpus.lzh corpus.bin option_roms.bin vga_roms.bin network_roms.bin binary.bin text.bin >/dev/null 2>&1";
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

// The members of the archive: the first one under "", the others under their names.
const std::map<std::string, Member>& bench_members() {
    static std::map<std::string, Member> members;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string why;
        if (auto archive = packed_archive(why)) {
            const auto files = kesto::test::level2_members(*archive);
            for (size_t i = 0; i < files.size(); ++i) {
                if (files[i].method != "-lh5-") continue;
                std::string name = i == 0 ? "" : fs::path(files[i].name).stem().string();
                std::cerr << "corpus " << (i == 0 ? "(mixed)" : name) << ": " << files[i].unpacked_size
                          << " bytes, packed " << files[i].data.size() << "\n";
                members.emplace(std::move(name), Member{files[i].data, files[i].unpacked_size});
            }
            if (!members.count("")) why = "the archive's first member is not -lh5-";
        }
        if (members.empty()) std::cerr << "no corpus: " << why << "\n";
    }
    return members;
}

// Gives the member of that name ("" for the mixed corpus), or null.
const Member* bench_member(const std::string& name = "") {
    const auto& members = bench_members();
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

// Decodes the whole member per iteration; with_crc adds the CRC the unpacker keeps.
void decode_member(benchmark::State& state, bool with_crc, const std::string& name = "") {
    const Member* member = bench_member(name);
    if (!member) {
        state.SkipWithError("no corpus");
        return;
    }
    kesto::Codec face(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    kesto::CodecState& codec = kesto::state_of(face);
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
    kesto::Codec face(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    kesto::CodecState& codec = kesto::state_of(face);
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
void inflate_member(benchmark::State& state, const std::string& name) {
    const Member* member = bench_member(name);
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

void BM_InflateZlib(benchmark::State& state) { inflate_member(state, ""); }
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
    // Each group: BM_Decode/NAME, beside it BM_InflateZlib/NAME.
    for (const char* group : kGroups) {
        const std::string name = group;
        benchmark::RegisterBenchmark(("BM_Decode/" + name).c_str(), [name](benchmark::State& state) {
            decode_member(state, false, name);
        })->Unit(benchmark::kMillisecond);
#ifdef KESTO_BENCH_ZLIB
        benchmark::RegisterBenchmark(("BM_InflateZlib/" + name).c_str(), [name](benchmark::State& state) {
            inflate_member(state, name);
        })->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
