# Entry points; see README.md. A plain `make` builds without installing packages;
# every other target installs what it needs from Debian's packages first
# (scripts/install-deps.sh is idempotent).
BUILD ?= build
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps configure build run cli test install package bench fuzz sweep clean

# Builds everything with the packages already present; when configuring fails
# for want of one, `make deps` installs them.
all:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || \
	  { echo "make: configuring failed; 'make deps' installs the Debian packages the build needs" >&2; exit 1; }
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The window program alone: no test, benchmark or manual page is built for it.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target marquelin
	@bash scripts/run.sh $(BUILD)

# marquelin-fit alone (with its PNG renderer module where the build has one).
cli: configure
	@cmake --build $(BUILD) -j $(JOBS) --target marquelin-fit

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
