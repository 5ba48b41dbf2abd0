# Front door: `make run` serves the demo viewer, `make test` builds and runs every test suite.
#
# A thin layer over CMakePresets.json, where every purpose is configured once, in a build
# directory of its own, build-<preset>/ (`cmake --list-presets`, `cmake --workflow --list-presets`):
#   release       make run, make install: the server alone, Release, no tests
#   test          make test-plain: everything, warnings as errors
#   sanitize      make test-sanitize: the tests under AddressSanitizer and UBSan
#   tsan          make test-tsan: the unit, system and fault tests under ThreadSanitizer
#   windows       make windows: ombrix-server.exe (Release) and its zip, cross-built
#   windows-test  make test-windows: the Windows build's tests, run under wine
#   aarch64-test  make test-aarch64: the ARM Linux build's tests, run under qemu
#   fuzz          make fuzz: the libFuzzer targets (clang), each run for FUZZ_SECONDS
#   libcxx-test   make test-libcxx: the server and unit tests with clang and libc++ (macOS's library)
#   macos-*-test, windows-arm64-test, zig-windows-x86_64-test
#                 make test-cross: the Zig cross builds, checked (macOS, Windows ARM64) or run
#                 under wine (Windows x86_64, the ARM64 build's stand-in)
#   dist-*        make dist: the six Release programs whose archives go to dist/

JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX       ?= /usr/local
FUZZ_SECONDS ?= 30
# Where `make server` builds, and extra configure options for it (the front-door test uses both).
RELEASE_BUILD ?= build-release
CMAKE_FLAGS   ?=

export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
# Archives take their times from the last commit, so that two builds of one commit are the same.
export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || echo 0)

# The suites `make test` runs, each a target below; a new suite adds itself here.
TEST_SUITES := test-plain test-sanitize test-windows test-tsan fuzz test-aarch64 test-libcxx test-cross test-dist test-debian13
DIST_PRESETS := dist-linux-x86_64 dist-linux-aarch64 dist-windows-x86_64 dist-macos-x86_64 dist-macos-arm64 dist-windows-arm64
CROSS_PRESETS := macos-x86_64-test macos-arm64-test windows-arm64-test zig-windows-x86_64-test

.PHONY: all server run install windows dist test $(TEST_SUITES) tidy soak bench clean

all: server

# The server alone: no tests, so it needs nothing beyond a compiler, CMake and make. Quiet: the
# output goes to make.log and is shown only on failure.
server:
	@echo "building ombrix-server in $(RELEASE_BUILD)/ ..."
	@mkdir -p $(RELEASE_BUILD)
	@{ cmake --preset release -B $(RELEASE_BUILD) $(CMAKE_FLAGS) && cmake --build $(RELEASE_BUILD) --target ombrix-server; } \
	  >$(RELEASE_BUILD)/make.log 2>&1 || { cat $(RELEASE_BUILD)/make.log; echo "build failed (log: $(RELEASE_BUILD)/make.log)" >&2; exit 1; }

run: server
	@$(RELEASE_BUILD)/ombrix-server examples/viewer

install: server
	cmake --install $(RELEASE_BUILD) --prefix $(PREFIX)

# The Windows program and the zip to ship (CPack): the .exe alone and beside the demo viewer.
windows:
	@echo "building ombrix-server.exe and its zip in build-windows/ ..."
	@mkdir -p build-windows
	@cmake --workflow --preset windows >build-windows/make.log 2>&1 \
	  || { cat build-windows/make.log; echo "build failed (log: build-windows/make.log)" >&2; exit 1; }
	@echo "  build-windows/ombrix-server.exe"
	@ls build-windows/ombrix-server-*-windows-x86_64.zip | sed 's/^/  /'

# The release set in dist/: an archive per system, each a fresh Release build packed by CPack,
# a Debian package per Linux processor, and their SHA256SUMS. Signing is optional, each part on
# its own (docs/releases.md):
#   MINISIGN_KEY=<secret key>  signs SHA256SUMS with minisign (SHA256SUMS.minisig); the key's
#                              password, if it has one, is read from MINISIGN_PASSWORD_FILE
#   AUTHENTICODE_PFX=<.p12>    signs the .exe before it is zipped (cmake/sign_windows_program.cmake);
#                              its password is read from AUTHENTICODE_PASSWORD_FILE, and
#                              AUTHENTICODE_TIMESTAMP_URL, when set, names a time-stamping server
# Passwords only ever come from files: never from make's command line, never echoed.
PROJECT_VERSION := $(shell sed -n 's/^project.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

dist:
	@rm -rf dist && mkdir dist
	@for f in "$$MINISIGN_KEY" "$$MINISIGN_PASSWORD_FILE" "$$AUTHENTICODE_PFX" "$$AUTHENTICODE_PASSWORD_FILE"; do \
	  [ -z "$$f" ] || [ -r "$$f" ] || { echo "cannot read $$f" >&2; exit 1; }; done
	@[ -z "$$MINISIGN_KEY" ] || command -v minisign >/dev/null || { echo "MINISIGN_KEY needs minisign" >&2; exit 1; }
	@echo "building the release set in dist/ ..."
	@pfx=$${AUTHENTICODE_PFX:+$$(realpath "$$AUTHENTICODE_PFX")}; \
	  password=$${AUTHENTICODE_PASSWORD_FILE:+$$(realpath "$$AUTHENTICODE_PASSWORD_FILE")}; \
	  for preset in $(DIST_PRESETS); do mkdir -p build-$$preset; \
	  AUTHENTICODE_PFX="$$pfx" AUTHENTICODE_PASSWORD_FILE="$$password" \
	    cmake --workflow --preset $$preset --fresh >build-$$preset/make.log 2>&1 \
	  || { cat build-$$preset/make.log; echo "failed (log: build-$$preset/make.log)" >&2; exit 1; }; done
	@rm -rf dist/_CPack_Packages
	@cd dist && LC_ALL=C sha256sum *.tar.gz *.deb *.zip >SHA256SUMS && sed 's/^/  /' SHA256SUMS
	@if [ -n "$$AUTHENTICODE_PFX" ]; then echo "  ombrix-server.exe: signed (Authenticode) with $$AUTHENTICODE_PFX"; \
	  else echo "  ombrix-server.exe: not signed (no AUTHENTICODE_PFX)"; fi
	@if [ -z "$$MINISIGN_KEY" ]; then \
	  echo "  the set is unsigned: no MINISIGN_KEY, so no SHA256SUMS.minisig (docs/releases.md)"; \
	else \
	  out=$$(minisign -S -s "$$MINISIGN_KEY" -m dist/SHA256SUMS -t "ombrix-server $(PROJECT_VERSION) SHA256SUMS" \
	         <"$${MINISIGN_PASSWORD_FILE:-/dev/null}" 2>&1) \
	  || { echo "$$out" >&2; echo "minisign could not sign SHA256SUMS with $$MINISIGN_KEY" \
	       "(a key with a password reads it from MINISIGN_PASSWORD_FILE)" >&2; rm -f dist/SHA256SUMS.minisig; exit 1; }; \
	  echo "  SHA256SUMS.minisig: SHA256SUMS signed with $$MINISIGN_KEY"; \
	fi

test: $(TEST_SUITES)

test-plain:
	cmake --workflow --preset test

test-sanitize:
	cmake --workflow --preset sanitize

test-windows:
	cmake --workflow --preset windows-test

test-tsan:
	cmake --workflow --preset tsan

test-aarch64:
	cmake --workflow --preset aarch64-test

# The server and its unit tests built with clang 19 and libc++, the standard library of macOS and
# the BSDs, which lacks some of what GCC's has (std::move_only_function, in 19).
test-libcxx:
	cmake --workflow --preset libcxx-test

# The programs nothing here can run, macOS (x86_64, arm64) and Windows ARM64, built with Zig as
# released and read back (what they load, the system they ask for, the arm64 signature), their
# unit tests built under -Werror; and the same toolchain's Windows x86_64 unit tests run under
# wine. Zig's cache, with its libc++ for each target, is the project's (cmake/zig/bin/zig-tool).
test-cross:
	@for preset in $(CROSS_PRESETS); do cmake --workflow --preset $$preset || exit 1; done

fuzz:
	cmake --preset fuzz -DOMBRIX_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build --preset fuzz
	ctest --preset fuzz

# make dist twice, in two clones of the last commit in different directories at different
# times, must give the same SHA256SUMS.
test-dist:
	python3 tests/release/test_reproducible.py

# The Quick start and the suites that use the release's own tools (compilers, clang, wine) on a
# fresh Debian 13 made by debootstrap, entered with chroot, in build-debian13/. Needs root: skipped
# without it, a failure under CI=true.
test-debian13:
	tests/debian13/run.sh build-debian13

# clang-tidy 19 over the sources as Linux and Windows see them, the plain suite's tidy.cpp test
# alone: it needs only the test preset's configure, for compile_commands.json. TIDY_FILES="a b"
# checks those files alone.
tidy:
	@cmake --preset test >/dev/null
	tests/tidy/run.sh build-test

# The fault tests at five times the load (100,000 sequential requests), against the plain build.
soak:
	cmake --preset test
	cmake --build --preset test --target ombrix-server
	cd tests/system && OMBRIX_SOAK=1 OMBRIX_SERVER=$(CURDIR)/build-test/ombrix-server \
	  python3 -m unittest -v test_faults

# Every server side by side in one interleaved run, in build-bench/ (BENCH_FLAGS=--quick for a short one).
bench:
	bench/run $(BENCH_FLAGS)

clean:
	rm -rf build-release build-test build-sanitize build-tsan build-windows build-windows-test \
	  build-aarch64-test build-fuzz build-libcxx-test $(addprefix build-,$(CROSS_PRESETS)) build-bench $(addprefix build-,$(DIST_PRESETS)) dist
	rm -rf --one-file-system build-debian13
