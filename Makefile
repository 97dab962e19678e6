# Entry points; see README.md. Every target installs what it needs from
# Debian's packages first (scripts/install-deps.sh is idempotent).
BUILD ?= build
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps configure build run test install package bench fuzz sweep clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

test: build
	@bash scripts/test.sh $(BUILD) $(SAN_BUILD)

# Installs below PREFIX (default /usr/local; DESTDIR is honoured too).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/marquelin_<version>_<arch>.deb.
package: build
	@cd $(BUILD) && cpack -G DEB

bench: build
	@bash scripts/bench.sh $(BUILD)

# libFuzzer runs of FUZZ_SECONDS (default 600) per target, with clang.
fuzz: deps
	@bash scripts/fuzz.sh $(FUZZ_BUILD)

# Random count tables through the estimation run; prints how each ended.
sweep: build
	@$(BUILD)/tests/sweep/estimation_sweep

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
