# The two commands of the README (make demo, make check) and the packaging.
# Each sets the machine up first, so they work on a fresh Debian clone.
PRESETS := native native-asan win64 win32
SCRATCH ?= $(CURDIR)/build/demo
FUZZ_SECONDS ?= 60

.PHONY: all setup build check check-release demo dist fuzz bench clean $(addprefix preset-,$(PRESETS))

all: build

setup:
	@scripts/setup

build: setup
	cmake --preset native
	cmake --build --preset native

# Builds every preset and runs its tests: native, under ASan and UBSan,
# the x86_64 Windows build under wine64, and the shipped 32-bit binaries
# under WoW64 in the Wine root (which scripts/setup makes once).
check: setup
	@for p in $(PRESETS); do \
	  echo "==== $$p"; \
	  cmake --preset $$p >/dev/null && \
	  cmake --build --preset $$p && \
	  ctest --preset $$p || exit 1; \
	done

# Builds the fuzz targets with clang and libFuzzer and runs each for
# FUZZ_SECONDS; fails on any finding.
fuzz:
	@scripts/setup fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz build/fuzz $(FUZZ_SECONDS)

# Builds the benchmarks (native Release, the win64 defpatch that the native
# one is compared with, and the shipped i686 defpatch that runs under WoW64)
# and prints one table of figures, each a ratio to its reference measured in
# the same run. Never part of make check.
bench:
	@scripts/setup bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	cmake --preset bench-win64 >/dev/null
	cmake --build --preset bench-win64
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 --target defpatch
	bench/run-bench build/bench build/bench-win64 build/win32

# Makes the release of the checked-out commit twice, in two clones of
# different paths (the second by another user, when run as root), both
# signed with a throw-away certificate, and compares every file; then checks
# the signatures. A few minutes: not part of make check.
check-release: setup
	tests/shipping/release/check-release . build/check-release

demo: build
	@scripts/demo build/native "$(SCRATCH)"

# The release in dist/: the Windows zips and binaries, the Debian packages.
# With SIGN_PKCS12 and SIGN_PASSWORD_FILE, the Windows binaries are signed.
export SIGN_PKCS12 SIGN_PASSWORD_FILE
dist: setup
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 --target defpatch Pemrik
	scripts/dist build/win32 dist

clean:
	rm -rf build dist
