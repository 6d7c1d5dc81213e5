# The two commands a newcomer needs: `make run` and `make test`. Each target
# first installs whatever is missing.
JOBS ?= $(shell nproc)
export WINEDEBUG ?= -all
MAKEFLAGS += --no-print-directory

.PHONY: all deps build build-native build-windows package test run clean

all: build

deps:
	@./scripts/ensure-deps.sh

build: build-native build-windows

build-native: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS)

build-windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

# Fills build/packages: the .deb, the Linux .tar.gz and the Windows .zip.
package: build
	@rm -rf build/packages
	@cd build/native && cpack >/dev/null && cd ../windows && cpack >/dev/null
	@rm -rf build/packages/_CPack_Packages
	@ls -1 build/packages

test: package
	ctest --preset native
	ctest --preset windows

run: build-native
	@./scripts/run-example.sh build/native/linesubst

clean:
	rm -rf build
