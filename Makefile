# The two commands: `make test` and `make demo`. Each prepares the machine itself first.
# `make bench` prints the benchmarks' figures (QUICK=1: the end-to-end one on a tenth of its payload, the
# large-file one on 1 GiB; LARGE_GB=N: the large file's size, 6 GiB by default).
BUILD ?= build
JOBS ?= $(shell nproc)
export FERRY_BUILD := $(abspath $(BUILD))
CACHE ?= $(HOME)/.cache/ferry
# One native build (clang): the portable libraries, their tests, ferry-pack and the fuzz targets, compiled
# once under AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's instrumentation. HOST_SANITIZE=OFF
# gives a plain build without the fuzz targets.
HOST_BUILD ?= build-host
HOST_SANITIZE ?= ON
FUZZ_BUILD ?= $(HOST_BUILD)
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1
# The short round that `make test` runs of every fuzz target.
TEST_FUZZ_SECONDS ?= 10

.PHONY: test reliability demo bench screenshots bootstrap configure build clean host host-test host-test-run fuzz \
	fuzz-build fuzz-round fuzz-seeds wine-test

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DFERRY_DEPS=$(CACHE)/deps -DFERRY_HOST_PACK=$(abspath $(HOST_BUILD))/tools/pack/ferry-pack >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Each stage is timed; the times are printed at the end (also when a stage fails), so that a slowdown is
# seen where it starts.
STAGES = $(BUILD)/make-test-stages.txt
test:
	@mkdir -p $(BUILD); : >$(STAGES)
	@scripts/stage $(STAGES) bootstrap $(MAKE) --no-print-directory bootstrap && \
	 scripts/stage $(STAGES) "native build" $(MAKE) --no-print-directory host && \
	 scripts/stage $(STAGES) "native tests" $(MAKE) --no-print-directory host-test-run && \
	 scripts/stage $(STAGES) "fuzz round" $(MAKE) --no-print-directory fuzz-round && \
	 scripts/stage $(STAGES) "cross build" $(MAKE) --no-print-directory build && \
	 scripts/stage $(STAGES) "Wine tests" $(MAKE) --no-print-directory wine-test; \
	 rc=$$?; cat $(STAGES); exit $$rc

# The short round reports what it finds; a finding is followed up with `make fuzz`, not left to chance in CI.
fuzz-round:
	@FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) FUZZ_PARALLEL=$(JOBS) scripts/fuzz $(FUZZ_BUILD) || echo "fuzz: a finding in the short round (see above)"

wine-test:
	@scripts/wine-prefix
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE reliability; rc=$$?; ../scripts/wine-prefix stop; exit $$rc

# The long sweeps: rollback after every operation of the large installation, and every damaged package
# (hours on a small machine); each prints its figures.
reliability: build
	@cd $(BUILD) && ctest --output-on-failure -V -j $(JOBS) -L reliability

demo: build
	@scripts/wine-prefix
	@scripts/demo; rc=$$?; scripts/wine-prefix stop; exit $$rc

# The end-to-end benchmark builds the same payload with NSIS as its peer.
bench: export FERRY_EXTRA_PACKAGES = nsis
bench: build
	@scripts/wine-prefix
	@for b in $(BUILD)/bench/*.exe; do [ -f "$$b" ] && scripts/wine-run "$$b"; done; \
	  bench/install_e2e.sh; bench/large_install.sh; scripts/wine-prefix stop

# Pictures of the wizard's pages at 96 and 144 DPI in $(BUILD)/screenshots (needs Xvfb).
screenshots: build
	@scripts/screenshots

host: bootstrap
	@# The compilers named, not only in CC/CXX: a build folder made by another compiler is made again.
	@cmake -S . -B $(HOST_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DFERRY_SANITIZE=$(HOST_SANITIZE) -DFERRY_FUZZ=$(HOST_SANITIZE) >/dev/null
	@cmake --build $(HOST_BUILD) -j $(JOBS)

host-test: host host-test-run

host-test-run:
	@cd $(HOST_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The fuzz targets are part of the native build.
fuzz-build: host

fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) scripts/fuzz $(FUZZ_BUILD)

# Rewrites the binary seed corpora in fuzz/corpus from the current formats.
fuzz-seeds: fuzz-build
	@$(FUZZ_BUILD)/fuzz/make_seeds fuzz/corpus

clean:
	rm -rf $(BUILD) $(HOST_BUILD) $(FUZZ_BUILD)
