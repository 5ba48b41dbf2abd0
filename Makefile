# Front door: `make run` serves the demo viewer, `make test` builds and runs every test suite.
#
# One build directory per purpose, so that no purpose's settings or objects leak into another's:
#   build-release/    make run, make install: the server alone, Release, no tests
#   build-test/       make test-plain: everything, warnings as errors
#   build-sanitize/   make test-sanitize: everything under AddressSanitizer and UBSan
#   build-windows/    make windows: ombrix-server.exe (Release) and its release zip, cross-built
#   build-windows-test/  make test-windows: the Windows build's tests, run under wine
#   build-tsan/       make test-tsan: the unit and system tests under ThreadSanitizer
#   build-fuzz/       make fuzz: the libFuzzer targets (clang), each run for FUZZ_SECONDS
#   build-aarch64-test/  make test-aarch64: the ARM Linux build's tests, run under qemu
#   build-dist-*/     make dist: the three Release programs whose archives go to dist/

JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX      ?= /usr/local

RELEASE_BUILD  ?= build-release
TEST_BUILD     ?= build-test
SANITIZE_BUILD ?= build-sanitize
WINDOWS_BUILD  ?= build-windows
WINDOWS_TEST_BUILD ?= build-windows-test
WINDOWS_TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
TSAN_BUILD     ?= build-tsan
FUZZ_BUILD     ?= build-fuzz
FUZZ_CXX       ?= clang++-16
FUZZ_SECONDS   ?= 30
FUZZ_TARGETS   := fuzz_byte_range fuzz_resolve fuzz_request_head fuzz_content_type
AARCH64_TEST_BUILD ?= build-aarch64-test
AARCH64_TOOLCHAIN  := -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
DIST_BUILD     ?= build-dist
# The archives' times: the last commit's, so that two builds of one commit give the same bytes.
DIST_EPOCH     := $(shell git log -1 --format=%ct 2>/dev/null || echo 0)

SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# A race report stops the server at once, so that the test that provoked it fails.
TSAN_ENV := TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

# The suites `make test` runs, each a target below; a new suite adds itself here.
TEST_SUITES := test-plain test-sanitize test-windows test-tsan fuzz test-aarch64 test-dist

# Configures and builds quietly: the output goes to <dir>/make.log and is shown only on failure.
#   $(call quiet_build,<dir>,<cmake options>,<build options>)
define quiet_build
@mkdir -p $(1)
@cmake -S . -B $(1) $(2) $(CMAKE_FLAGS) >$(1)/make.log 2>&1 \
  && cmake --build $(1) -j $(JOBS) $(3) >>$(1)/make.log 2>&1 \
  || { cat $(1)/make.log; echo "build failed in $(1)/ (log: $(1)/make.log)" >&2; exit 1; }
endef

# Configures, builds and runs one test suite in its own directory.
#   $(call test_suite,<dir>,<cmake options>,<environment for ctest>)
define test_suite
cmake -S . -B $(1) -DOMBRIX_TESTS=ON -DOMBRIX_TEST_TOOLS_REQUIRED=ON -DOMBRIX_WERROR=ON $(2) $(CMAKE_FLAGS)
cmake --build $(1) -j $(JOBS)
$(3) ctest --test-dir $(1) --output-on-failure -j $(JOBS)
endef

.PHONY: all server run install windows dist test $(TEST_SUITES) soak bench clean

all: server

# The server alone: no tests, so it needs nothing beyond a compiler, CMake and make.
server:
	@echo "building ombrix-server in $(RELEASE_BUILD)/ ..."
	$(call quiet_build,$(RELEASE_BUILD),-DCMAKE_BUILD_TYPE=Release -DOMBRIX_TESTS=OFF,--target ombrix-server)

run: server
	@$(RELEASE_BUILD)/ombrix-server examples/viewer

install: server
	cmake --install $(RELEASE_BUILD) --prefix $(PREFIX)

# The Windows program and the zip to ship (CPack): the .exe alone and beside the demo viewer.
windows:
	@echo "building ombrix-server.exe and its zip in $(WINDOWS_BUILD)/ ..."
	$(call quiet_build,$(WINDOWS_BUILD),$(WINDOWS_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release -DOMBRIX_TESTS=OFF,)
	@cd $(WINDOWS_BUILD) && SOURCE_DATE_EPOCH=$(DIST_EPOCH) cpack >>make.log 2>&1 || { cat make.log; exit 1; }
	@echo "  $(WINDOWS_BUILD)/ombrix-server.exe"
	@ls $(WINDOWS_BUILD)/ombrix-server-*-windows-x86_64.zip | sed 's/^/  /'

# The release set in dist/: an archive per system, each a Release build packed by CPack, and
# their SHA256SUMS. No CMAKE_FLAGS: what is released depends on the commit alone.
#   $(call dist_archive,<system>,<cmake options>)
define dist_archive
@mkdir -p $(DIST_BUILD)-$(1)
@{ cmake -S . -B $(DIST_BUILD)-$(1) $(2) -DCMAKE_BUILD_TYPE=Release -DOMBRIX_TESTS=OFF \
   && cmake --build $(DIST_BUILD)-$(1) -j $(JOBS) \
   && SOURCE_DATE_EPOCH=$(DIST_EPOCH) cpack --config $(DIST_BUILD)-$(1)/CPackConfig.cmake -B $(CURDIR)/dist; } \
  >$(DIST_BUILD)-$(1)/make.log 2>&1 \
  || { cat $(DIST_BUILD)-$(1)/make.log; echo "failed in $(DIST_BUILD)-$(1)/ (log: make.log there)" >&2; exit 1; }
endef

dist:
	@rm -rf dist && mkdir dist
	@echo "building the release set in dist/ ..."
	$(call dist_archive,linux-x86_64,)
	$(call dist_archive,linux-aarch64,$(AARCH64_TOOLCHAIN))
	$(call dist_archive,windows-x86_64,$(WINDOWS_TOOLCHAIN))
	@rm -rf dist/_CPack_Packages
	@cd dist && sha256sum *.tar.gz *.zip >SHA256SUMS && sed 's/^/  /' SHA256SUMS

test: $(TEST_SUITES)

test-plain:
	$(call test_suite,$(TEST_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

test-sanitize:
	$(call test_suite,$(SANITIZE_BUILD),-DCMAKE_BUILD_TYPE=Debug -DOMBRIX_SANITIZE=ON,$(SANITIZE_ENV))

test-windows: windows
	$(call test_suite,$(WINDOWS_TEST_BUILD),$(WINDOWS_TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo)

# The ARM Linux program as released (Release, static), its unit and system tests under qemu.
test-aarch64:
	$(call test_suite,$(AARCH64_TEST_BUILD),$(AARCH64_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release)

# make dist twice, in two clones of the last commit in different directories at different
# times, must give the same SHA256SUMS.
test-dist:
	python3 tests/release/test_reproducible.py

# The browser and front-door tests add nothing a race could hide in; the rest runs.
test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DOMBRIX_TESTS=ON -DOMBRIX_TEST_TOOLS_REQUIRED=ON -DOMBRIX_WERROR=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -E '^(browser|front_door|viewer)\.'

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOMBRIX_FUZZ=ON -DOMBRIX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The fault tests at five times the load (100,000 sequential requests), against the plain build.
soak:
	cmake -S . -B $(TEST_BUILD) -DOMBRIX_TESTS=ON -DOMBRIX_TEST_TOOLS_REQUIRED=ON -DOMBRIX_WERROR=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD) -j $(JOBS) --target ombrix-server
	cd tests/system && OMBRIX_SOAK=1 OMBRIX_SERVER=$(CURDIR)/$(TEST_BUILD)/ombrix-server \
	  python3 -m unittest -v test_faults

# Every server side by side in one interleaved run, in build-bench/ (BENCH_FLAGS=--quick for a short one).
bench:
	bench/run $(BENCH_FLAGS)

clean:
	rm -rf build-bench $(RELEASE_BUILD) $(TEST_BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD) $(WINDOWS_TEST_BUILD) $(TSAN_BUILD) \
	  $(FUZZ_BUILD) $(AARCH64_TEST_BUILD) $(DIST_BUILD)-linux-x86_64 $(DIST_BUILD)-linux-aarch64 \
	  $(DIST_BUILD)-windows-x86_64 dist
