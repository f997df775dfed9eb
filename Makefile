# Front door: make | make programs | make test | make sanitize | make demo |
# make bench | make fuzz | make fuzz-nightly | make install | make package
#
# Each kind of build has a folder of its own, so one never reconfigures
# another: build/ (programs, tools and tests), build-asan/ (sanitizers),
# build-bench/ (Release with the benchmarks), build-fuzz/ (clang, libFuzzer;
# build-fuzz-nosan/ without the sanitizers).
# scripts/deps.sh checks (and on Debian installs) what a target needs first;
# ZAK_NO_DEPS=1 skips that step.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
BENCH_BUILD ?= build-bench
JOBS        ?= $(shell nproc)
# Most tests spend their time waiting (each telemetry open waits 2 seconds
# before its request), so they run well above the core count.
TEST_JOBS   ?= $(shell echo $$(( $$(nproc) * 4 )))
CMAKE_GEN   := -G Ninja
CONFIG      ?= RelWithDebInfo
# Warnings as errors: WERROR=ON or OFF. Left unset, the build folder keeps
# what it was configured with (so `make` after `make test WERROR=ON` does not
# reconfigure and rebuild everything).
WERROR      ?=
WERROR_OPT  := $(if $(WERROR),-DZAK_WERROR=$(WERROR))
DEPS        := scripts/deps.sh

.PHONY: all build configure programs test sanitize demo bench fuzz fuzz-nightly clean install package

all: build

configure:
	@$(DEPS) build
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=$(CONFIG) $(WERROR_OPT)

# Everything: programs, tools and the test programs.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The programs and tools alone (no test programs).
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target programs

test: build
	@$(DEPS) test
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

sanitize:
	@$(DEPS) test
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZAK_SANITIZE=ON $(WERROR_OPT)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

demo: programs
	@$(DEPS) demo
	@scripts/demo.sh $(BUILD)

bench:
	@$(DEPS) bench
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZAK_BENCH=ON -DZAK_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@bench/run.sh $(BENCH_BUILD)

FUZZ_SECONDS ?= 60
fuzz:
	@$(DEPS) fuzz
	@fuzz/run.sh $(FUZZ_SECONDS)

# The nightly run: every target until FUZZ_NIGHTLY_RUNS inputs (at most
# FUZZ_NIGHTLY_SECONDS each), going on from the corpus the last night left
# in fuzz-corpus/ (git-ignored).
FUZZ_NIGHTLY_RUNS    ?= 10000000
FUZZ_NIGHTLY_SECONDS ?= 7200
fuzz-nightly:
	@$(DEPS) fuzz
	@FUZZ_RUNS=$(FUZZ_NIGHTLY_RUNS) FUZZ_CORPUS=$${FUZZ_CORPUS:-$(CURDIR)/fuzz-corpus} \
	  fuzz/run.sh $(FUZZ_NIGHTLY_SECONDS)

# The deliverable programs, the two library generations, ZAK_all.h and the
# CMake package zakn (PREFIX, default /usr/local).
install: programs
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package: the deliverables with their manual pages, the
# libraries, ZAK_all.h, the CMake and pkg-config files, the service unit and
# the documents, in $(BUILD)/package/zakn_VERSION_ARCH.deb.
package: programs
	@$(DEPS) package
	cd $(BUILD) && cpack -G DEB --config CPackConfig.cmake

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) build-fuzz build-fuzz-nosan
