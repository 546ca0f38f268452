// The values pkgsig_test checks packages with: a signer of its own, the
// package identifier, and the root PKG_TEST_ROOT as the only trusted root.
// test_build.cpp sets them before any test runs.
#pragma once

inline constexpr char kInstallerSigner[] =
    "Developer ID Installer: Orvo Test (T3ST0RV0)";
inline constexpr char kPkgIdentifier[] = "example.orvo.doreza";
