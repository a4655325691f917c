# Front door of the build: every target configures what it needs by itself.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

RELEASE_DIR := build/release
ASAN_DIR := build/asan

.PHONY: all build test test-release test-asan install bench fuzz demo clean

all: build

build:
	$(CMAKE) -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	$(CMAKE) --build $(RELEASE_DIR) -j $(JOBS)

test: test-release test-asan

test-release: build
	cd $(RELEASE_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_SANITIZE=ON -DKESTO_BENCH=OFF
	$(CMAKE) --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

install: build
	$(CMAKE) --install $(RELEASE_DIR) --prefix $(PREFIX)

bench: build
	@ls $(RELEASE_DIR)/bench_* >/dev/null 2>&1 || { echo "Google Benchmark not found: no benchmarks built"; exit 1; }
	for b in $(RELEASE_DIR)/bench_*; do $$b; done

# The fuzz targets, built with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz:
	$(CMAKE) -S . -B build/fuzz $(GENERATOR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_FUZZ=ON -DKESTO_TESTS=OFF -DKESTO_BENCH=OFF
	$(CMAKE) --build build/fuzz -j $(JOBS)
	@echo "fuzz targets are in build/fuzz/fuzz/; seed corpora in fuzz/corpus/"

# Adds a real VGA ROM and a converted logo to a sample image in demo/ and lists the result.
demo: build
	$(CMAKE) --build $(RELEASE_DIR) --target make_sample_image -j $(JOBS)
	bash tests/support/demo.sh $(RELEASE_DIR)/kesto $(RELEASE_DIR)/tests/make_sample_image demo

clean:
	rm -rf build
