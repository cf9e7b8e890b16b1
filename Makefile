# make test   installs what is missing, builds with the sanitizers and runs every test
# make run    builds and starts OVShell
# make bench  builds and runs the benchmarks
JOBS    ?= $(shell nproc)
TESTDIR := build/test
RELDIR  := build/release
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: deps test run bench build clean

deps:
	@scripts/install-deps.sh

$(TESTDIR)/build.ninja:
	cmake -S . -B $(TESTDIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=ON -DOV_BUILD_BENCH=OFF \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

$(RELDIR)/build.ninja:
	cmake -S . -B $(RELDIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_BUILD_TESTS=OFF

test: deps $(TESTDIR)/build.ninja
	cmake --build $(TESTDIR) -j $(JOBS)
	cd $(TESTDIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:check_initialization_order=1:strict_init_order=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 300

build: deps $(RELDIR)/build.ninja
	cmake --build $(RELDIR) -j $(JOBS)

run: build
	@if [ -x $(RELDIR)/bin/OVShell ]; then $(RELDIR)/bin/OVShell; else echo "Built in $(RELDIR)/bin."; fi

bench: build
	QT_QPA_PLATFORM=offscreen $(RELDIR)/bin/ovbench

clean:
	rm -rf build
