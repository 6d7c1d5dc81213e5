# How this machine runs a Linux program built for 64-bit ARM: under
# qemu-user, its libraries loaded from the aarch64 toolchain's root.
set(LINESUBST_ARM64_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)
