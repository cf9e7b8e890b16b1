# make check  installs what is missing, then builds and runs the whole test suite twice:
#             with the sanitizers (clang) and as the release build that `make run` runs (g++)
# make test   the sanitizer build and its tests only
# make run    builds and starts OVShell
# make bench  builds and runs the benchmarks
# make install  builds and installs to PREFIX (/opt/ovindo), with the
#               uninstaller's list and its Uninstall entry; it installs no
#               packages (make deps does)
# make pictures  draws the pictures of docs/ from one staged sample home
#               (scripts/pictures.sh, shell/pictures)
# make fuzz   builds the sanitizer build's fuzz targets and runs each for
#             FUZZ_SECONDS, FUZZ_JOBS at a time (FUZZ_TARGETS: only these)
# Both builds compile each library's and test program's sources in batches of
# 8 (cmake/Ovindo.cmake, ov_unity); `cmake -DOV_UNITY_BATCH=0 build/test`
# compiles them one by one again.
# The test programs' precompiled headers (clang) are cached with these.
CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_SLOPPINESS
JOBS    ?= $(shell nproc)
# Test shards at once: some wait on servers and timers, so twice the cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
# Each shard runs its cases this many times, each time in a new order (a case
# that leans on another's leftovers shows on the second round): twice where
# there are four cores or more, once on smaller machines, where a second
# round would add some twenty minutes to `make check`. Read when a build is first
# configured (`cmake -DOV_TEST_REPEAT=n build/test` changes it later).
TEST_REPEAT ?= $(shell [ $(JOBS) -ge 4 ] && echo 2 || echo 1)
FUZZ_SECONDS ?= 300
FUZZ_JOBS    ?= $(JOBS)
FUZZ_TARGETS ?=
PREFIX  ?= /opt/ovindo
TESTDIR := build/test
RELDIR  := build/release
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DOV_TEST_REPEAT=$(TEST_REPEAT)
CTEST   := ctest -j $(TEST_JOBS) --output-on-failure --timeout 600
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:check_initialization_order=1:strict_init_order=1 \
                 UBSAN_OPTIONS=print_stacktrace=1

.PHONY: deps check test test-release run bench build install clean fuzz pictures

deps:
	@scripts/install-deps.sh

$(TESTDIR)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(TESTDIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=ON -DOV_FUZZ=ON \
	      -DOV_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only"

$(RELDIR)/build.ninja:
	CC=gcc CXX=g++ cmake -S . -B $(RELDIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

check: test test-release

test: deps $(TESTDIR)/build.ninja
	cmake --build $(TESTDIR) -j $(JOBS)
	cd $(TESTDIR) && { $(SANITIZER_ENV) $(CTEST) || { $(CURDIR)/scripts/failed-cases.sh; exit 1; }; }

fuzz: deps $(TESTDIR)/build.ninja
	@# A sanitizer build configured before the fuzz targets existed gets them.
	@cmake -S . -B $(TESTDIR) -DOV_FUZZ=ON > /dev/null
	cmake --build $(TESTDIR) -j $(JOBS) --target fuzz_targets
	scripts/fuzz.sh $(TESTDIR) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

test-release: build
	cd $(RELDIR) && { $(CTEST) || { $(CURDIR)/scripts/failed-cases.sh; exit 1; }; }

build: deps $(RELDIR)/build.ninja
	cmake --build $(RELDIR) -j $(JOBS)

run: build
	$(RELDIR)/bin/OVShell

pictures: deps $(RELDIR)/build.ninja
	cmake --build $(RELDIR) -j $(JOBS) --target shell_pictures
	scripts/pictures.sh $(RELDIR) docs

bench: build
	cmake --build $(RELDIR) -j $(JOBS) --target ovbench ovbench_dump
	QT_QPA_PLATFORM=offscreen $(RELDIR)/bin/ovbench
	$(RELDIR)/bin/ovbench_dump

# The package installer stays out of an install: it would reach the
# package and npm registries and write /etc/pam.d on a machine that only
# installs what it built.
install: $(RELDIR)/build.ninja
	cmake --build $(RELDIR) -j $(JOBS)
	cmake --install $(RELDIR) --prefix $(PREFIX)

clean:
	rm -rf build
