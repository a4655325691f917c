// Packing rate and packed size of the module packer on a deterministic corpus and on the
// system's option ROMs. With "--write-corpus DIR" it writes the corpus, one folder per item,
// so that other packers can be measured on the same bytes (bench/compare.sh).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::Bytes;

struct CorpusItem {
    std::string name;
    std::vector<std::pair<std::string, Bytes>> files;
};

// Gives the corpus: generated text-like, binary-like and random data, and the option ROMs.
std::vector<CorpusItem> corpus() {
    std::vector<CorpusItem> items = {
        {"text", {{"text.txt", kesto::test::text_like(4 << 20)}}},
        {"binary", {{"binary.bin", kesto::test::binary_like(4 << 20)}}},
        {"random", {{"random.bin", kesto::test::random_bytes(1 << 20)}}},
    };
    CorpusItem roms{"option_roms", {}};
    for (const auto& rom : kesto::test::system_option_roms()) {
        roms.files.emplace_back(rom.filename().string(), kesto::test::read_file(rom).value_or(Bytes{}));
    }
    if (!roms.files.empty()) items.push_back(std::move(roms));
    return items;
}

// Writes every item's files into a folder of the item's name below dir.
void write_corpus(const fs::path& dir, const std::vector<CorpusItem>& items) {
    for (const auto& item : items) {
        fs::create_directories(dir / item.name);
        for (const auto& [name, bytes] : item.files) kesto::test::write_file(dir / item.name / name, bytes);
    }
}

// Packs every file of the item into the prepared module file, as often as the benchmark asks.
void pack_item(benchmark::State& state, const fs::path& dir, const CorpusItem& item) {
    kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    uint64_t unpacked = 0;
    uint64_t packed = 0;
    for (auto _ : state) {
        unpacked = packed = 0;
        for (const auto& [name, bytes] : item.files) {
            std::string source = (dir / item.name / name).string();
            kesto::pack_module(codec, source, name, "4001:0", "bios.rom");
            unpacked += kesto::unpacked_count(codec);
            packed += kesto::packed_count(codec);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unpacked));
    state.counters["unpacked_bytes"] = static_cast<double>(unpacked);
    state.counters["packed_bytes"] = static_cast<double>(packed);
    state.counters["packed_percent"] = unpacked ? 100.0 * static_cast<double>(packed) / static_cast<double>(unpacked) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto items = corpus();
    if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0) {
        write_corpus(argv[2], items);
        return 0;
    }
    // The packer writes its files into the current directory: work in a scratch folder.
    kesto::test::ScratchDir scratch;
    write_corpus(scratch.path(), items);
    for (const auto& item : items) {
        benchmark::RegisterBenchmark(("pack/" + item.name).c_str(),
                                     [&](benchmark::State& state) { pack_item(state, scratch.path(), item); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
