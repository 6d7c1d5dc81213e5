# The two commands a newcomer needs: `make run` and `make test`. Each target
# first installs the Debian packages its own work needs, by purpose
# (scripts/ensure-deps.sh lists them), and builds only what it uses.
JOBS ?= $(shell nproc)
export WINEDEBUG ?= -all
MAKEFLAGS += --no-print-directory
DEPS = ./scripts/ensure-deps.sh
# The Debian 11 root that the Linux downloads are built and tested in; made
# on first use, kept for the next.
ROOT = build/debian11
ROOT_DEPS = $(DEPS) --root $(ROOT)

.PHONY: all deps build build-native build-windows build-x86_64 build-arm64 package reproducible \
	test run bench \
	sanitize fuzz clean format format-check case-table codepage-tables

all: build

# Everything any target needs.
deps:
	@$(DEPS) all

build: build-native build-windows build-x86_64 build-arm64

# More cache settings for every build, e.g. CMAKE_ARGS=-DLINESUBST_TESTS=ON.
# The tests and the benchmarks are off unless a target turns them on; once on
# in a build folder, they stay on there.
CMAKE_ARGS ?=

build-native:
	@$(DEPS) program
	@cmake --preset native $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset native -j $(JOBS)

build-windows:
	@$(DEPS) program windows
	@cmake --preset windows $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset windows -j $(JOBS)

# The Linux programs of the downloads, for x86-64 and for 64-bit ARM, built
# in the Debian 11 root, so that they run on glibc 2.31 and later.
build-x86_64:
	@$(DEPS) program debian11
	@$(ROOT_DEPS) program
	@cmake --preset x86_64 $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset x86_64 -j $(JOBS)

build-arm64:
	@$(DEPS) program debian11
	@$(ROOT_DEPS) program-arm64
	@cmake --preset arm64 $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset arm64 -j $(JOBS)

# Fills build/packages: a .deb and a .tar.gz of the Linux program for
# x86-64 and for 64-bit ARM, the Windows .zip and SHA256SUMS, their
# checksums as `sha256sum -c` reads them.
package:
	@$(DEPS) program windows debian11 package
	@$(ROOT_DEPS) program program-arm64 package
	@$(MAKE) build-windows build-x86_64 build-arm64
	@rm -rf build/packages
	@for build in x86_64 arm64 windows; do (cd build/$$build && cpack >/dev/null) || exit 1; done
	@rm -rf build/packages/_CPack_Packages
	@cd build/packages && export LC_ALL=C && sums=$$(sha256sum -- *) && \
	  printf '%s\n' "$$sums" >SHA256SUMS
	@ls -1 build/packages

# Builds the packages of the current commit twice, in two clones, and
# compares them byte for byte.
reproducible:
	@./scripts/check-reproducible.sh

# Every program with its tests, the packages; every test of each: those of
# the packaged Linux programs in the Debian 11 root, the one for 64-bit ARM
# under qemu-user.
test:
	@$(DEPS) program windows debian11 arm64-run wine unit e2e package package-check case-table
	@$(ROOT_DEPS) program program-arm64 unit e2e package
	@$(MAKE) build-native package CMAKE_ARGS="-DLINESUBST_TESTS=ON $(CMAKE_ARGS)"
	ctest --preset native
	ctest --preset windows
	ctest --preset x86_64
	ctest --preset arm64

# The native tests again, built with AddressSanitizer and UBSan.
sanitize:
	@$(DEPS) program unit e2e
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# Every fuzz target for FUZZ_SECONDS each, the pipeline (every form of the
# rewrite at every processor level) for FUZZ_PIPELINE_SECONDS; fails on
# any finding.
FUZZ_SECONDS ?= 60
FUZZ_PIPELINE_SECONDS ?= $(FUZZ_SECONDS)
fuzz:
	@$(DEPS) program fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	python3 tests/fuzz/run_fuzzers.py --build build/fuzz --seconds $(FUZZ_SECONDS) \
	  --pipeline-seconds $(FUZZ_PIPELINE_SECONDS)

# Measures linesubst beside cp, sed and perl; results in build/bench/.
BENCH_ARGS ?=
bench:
	@$(DEPS) program windows wine bench
	@$(MAKE) build-native build-windows CMAKE_ARGS="-DLINESUBST_BENCH=ON $(CMAKE_ARGS)"
	python3 bench/run_bench.py --exe build/native/linesubst --gen build/native/gen_input \
	  --levels build/native/rewrite_at_level \
	  --out build/bench --wine-exe build/windows/linesubst.exe $(BENCH_ARGS)
	build/native/kernels_bench --benchmark_min_time=0.5 \
	  --benchmark_out=build/bench/kernels.json --benchmark_out_format=json

# Builds the Linux program alone and runs it on a copy of the example, in a
# scratch folder: the tree stays as it is.
run:
	@$(DEPS) program
	@cmake --preset native $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset native --target linesubst -j $(JOBS)
	@./scripts/run-example.sh build/native/linesubst

# Every C++ source in the layout of .clang-format; format-check only tells.
FORMATTED = $(shell git ls-files '*.cc' '*.h')
format:
	@$(DEPS) format
	clang-format -i $(FORMATTED)

format-check:
	@$(DEPS) format
	clang-format --dry-run --Werror $(FORMATTED)

# Regenerates the Linux build's case-folding table from Debian's Unicode data;
# the native tests check that the tree holds what this makes.
case-table:
	@$(DEPS) case-table
	python3 scripts/gen_case_table.py --unicode-data /usr/share/unicode/UnicodeData.txt

# Regenerates the Linux build's code-page tables from Wine's NLS files; the
# native tests check that the tree holds what this makes.
codepage-tables:
	@$(DEPS) codepage-tables
	python3 scripts/gen_codepage_tables.py --nls-dir /usr/share/wine/nls

clean:
	rm -rf build
