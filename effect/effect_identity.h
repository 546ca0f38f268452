// How the effect names itself to every host that loads it: the plug-in
// registration, the about text, and the frei0r build's plug-in info.
#pragma once

namespace doreza {

inline constexpr char kEffectName[] = "ORVO Doreza";
inline constexpr char kEffectMatchName[] = "Orvo Doreza";
inline constexpr char kEffectCategory[] = "ORVO";
inline constexpr char kEffectMaker[] = "Orvo";
inline constexpr char kEffectSummary[] =
    "Makes black or white transparent: brightness becomes alpha.";

}  // namespace doreza
