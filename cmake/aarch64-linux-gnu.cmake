# Cross build for 64-bit Arm Linux with Debian's cross compiler, its tests
# run under user-mode QEMU. The C library comes from the cross toolchain's
# sysroot; other arm64 libraries (GoogleTest, Google Benchmark, Highway)
# from Debian's multiarch packages, which live under the build machine's
# own /usr/lib/aarch64-linux-gnu (scripts/setup installs both).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(DOREZA_AARCH64_SYSROOT "/usr/aarch64-linux-gnu" CACHE PATH
    "Root of the arm64 C library the emulator loads programs against")

find_program(DOREZA_QEMU_AARCH64 qemu-aarch64 REQUIRED
  DOC "User-mode emulator that runs the arm64 tests")
# QEMU takes the dynamic loader from the sysroot; the loader must take the
# C library from there too. The multiarch copy under /lib/aarch64-linux-gnu
# is a different build of it (Debian updates the two apart), and a loader
# of one build with a C library of another hangs at the first thread.
# QEMU's default CPU model ("max") has every optional feature; set QEMU_CPU
# in the environment to try another.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${DOREZA_QEMU_AARCH64};-L;${DOREZA_AARCH64_SYSROOT};-E;LD_LIBRARY_PATH=${DOREZA_AARCH64_SYSROOT}/lib")
