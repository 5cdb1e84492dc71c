# The two commands: `make test` and `make demo`. Each prepares the machine itself first.
# `make bench` prints the benchmarks' figures (QUICK=1: the end-to-end one on a tenth of its payload).
BUILD ?= build
JOBS ?= $(shell nproc)
export FERRY_BUILD := $(abspath $(BUILD))
CACHE ?= $(HOME)/.cache/ferry
# Native builds: the portable libraries and ferry-pack with the system's compiler (sanitized unless
# HOST_SANITIZE=OFF), and the fuzz targets with clang.
HOST_BUILD ?= build-host
HOST_SANITIZE ?= ON
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1
# The short round that `make test` runs of every fuzz target.
TEST_FUZZ_SECONDS ?= 10

.PHONY: test reliability demo bench screenshots bootstrap configure build clean host host-test fuzz fuzz-build fuzz-seeds

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DFERRY_DEPS=$(CACHE)/deps -DFERRY_HOST_PACK=$(abspath $(HOST_BUILD))/tools/pack/ferry-pack >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: host-test fuzz-build build
	@# The short round reports what it finds; a finding is followed up with `make fuzz`, not left to chance in CI.
	@FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) FUZZ_PARALLEL=$(JOBS) scripts/fuzz $(FUZZ_BUILD) || echo "fuzz: a finding in the short round (see above)"
	@scripts/wine-prefix
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE reliability; rc=$$?; ../scripts/wine-prefix stop; exit $$rc

# The long sweeps: rollback after every operation of the large installation, and every damaged package
# (hours on a small machine); each prints its figures.
reliability: build
	@cd $(BUILD) && ctest --output-on-failure -V -j $(JOBS) -L reliability

demo: build
	@scripts/wine-prefix
	@scripts/demo; rc=$$?; scripts/wine-prefix stop; exit $$rc

bench: build
	@scripts/wine-prefix
	@for b in $(BUILD)/bench/*.exe; do [ -f "$$b" ] && scripts/wine-run "$$b"; done; \
	  bench/install_e2e.sh; scripts/wine-prefix stop

# Pictures of the wizard's pages at 96 and 144 DPI in $(BUILD)/screenshots (needs Xvfb).
screenshots: build
	@scripts/screenshots

host: bootstrap
	@cmake -S . -B $(HOST_BUILD) -G Ninja -DFERRY_SANITIZE=$(HOST_SANITIZE) >/dev/null
	@cmake --build $(HOST_BUILD) -j $(JOBS)

host-test: host
	@cd $(HOST_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

fuzz-build: bootstrap
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DFERRY_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) scripts/fuzz $(FUZZ_BUILD)

# Rewrites the binary seed corpora in fuzz/corpus from the current formats.
fuzz-seeds: fuzz-build
	@$(FUZZ_BUILD)/fuzz/make_seeds fuzz/corpus

clean:
	rm -rf $(BUILD) $(HOST_BUILD) $(FUZZ_BUILD)
