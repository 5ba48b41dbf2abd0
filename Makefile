# Front door: `make run` serves the demo viewer, `make test` builds and runs every test suite.
#
# One build directory per purpose, so that no purpose's settings or objects leak into another's:
#   build-release/    make run, make install: the server alone, Release, no tests
#   build-test/       make test-plain: everything, warnings as errors
#   build-sanitize/   make test-sanitize: everything under AddressSanitizer and UBSan
#   build-windows/    make windows: ombrix-server.exe (Release) and its zip bundle, cross-built
#   build-windows-test/  make test-windows: the Windows build's tests, run under wine

JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX      ?= /usr/local

RELEASE_BUILD  ?= build-release
TEST_BUILD     ?= build-test
SANITIZE_BUILD ?= build-sanitize
WINDOWS_BUILD  ?= build-windows
WINDOWS_TEST_BUILD ?= build-windows-test
WINDOWS_TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

# The suites `make test` runs, each a target below; a new suite adds itself here.
TEST_SUITES := test-plain test-sanitize test-windows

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

.PHONY: all server run install windows test $(TEST_SUITES) clean

all: server

# The server alone: no tests, so it needs nothing beyond a compiler, CMake and make.
server:
	@echo "building ombrix-server in $(RELEASE_BUILD)/ ..."
	$(call quiet_build,$(RELEASE_BUILD),-DCMAKE_BUILD_TYPE=Release -DOMBRIX_TESTS=OFF,--target ombrix-server)

run: server
	@$(RELEASE_BUILD)/ombrix-server examples/viewer

install: server
	cmake --install $(RELEASE_BUILD) --prefix $(PREFIX)

# The Windows program and the bundle to ship: the .exe beside the demo viewer, zipped.
windows:
	@echo "building ombrix-server.exe and its bundle in $(WINDOWS_BUILD)/ ..."
	$(call quiet_build,$(WINDOWS_BUILD),$(WINDOWS_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release -DOMBRIX_TESTS=OFF,)
	@echo "  $(WINDOWS_BUILD)/ombrix-server.exe"
	@echo "  $(WINDOWS_BUILD)/ombrix-viewer-windows.zip"

test: $(TEST_SUITES)

test-plain:
	$(call test_suite,$(TEST_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

test-sanitize:
	$(call test_suite,$(SANITIZE_BUILD),-DCMAKE_BUILD_TYPE=Debug -DOMBRIX_SANITIZE=ON,$(SANITIZE_ENV))

test-windows: windows
	$(call test_suite,$(WINDOWS_TEST_BUILD),$(WINDOWS_TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo)

clean:
	rm -rf $(RELEASE_BUILD) $(TEST_BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD) $(WINDOWS_TEST_BUILD)
