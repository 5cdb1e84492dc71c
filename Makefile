# The two commands: `make test` and `make demo`. Each prepares the machine itself first.
BUILD ?= build
JOBS ?= $(shell nproc)
export FERRY_BUILD := $(abspath $(BUILD))
CACHE ?= $(HOME)/.cache/ferry

.PHONY: test reliability demo bench screenshots bootstrap configure build clean

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DFERRY_DEPS=$(CACHE)/deps >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@scripts/wine-prefix
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE reliability; rc=$$?; ../scripts/wine-prefix stop; exit $$rc

# The long sweeps: rollback after every operation of the large installation, and every damaged package
# (hours on a small machine); each prints its figures.
reliability: build
	@cd $(BUILD) && ctest --output-on-failure -V -L reliability

demo: build
	@scripts/wine-prefix
	@scripts/demo; rc=$$?; scripts/wine-prefix stop; exit $$rc

bench: build
	@scripts/wine-prefix
	@for b in $(BUILD)/bench/*.exe; do [ -f "$$b" ] && scripts/wine-run "$$b"; done; scripts/wine-prefix stop

# Pictures of the wizard's pages at 96 and 144 DPI in $(BUILD)/screenshots (needs Xvfb).
screenshots: build
	@scripts/screenshots

clean:
	rm -rf $(BUILD)
