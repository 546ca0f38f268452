// One frame of a run, from its input file to its output file: read, render
// through the effect, write.
#pragma once

#include "host/tool/render_plan.h"
#include "host/simulated/simulated_host.h"

namespace host::cli {

// What every frame of a run shares. Warnings that would repeat for every
// frame are given once.
struct RenderRun {
  SimulatedHost& host;  // started, controls as the effect declared them
  const RenderOptions& options;
  App app;
  bool single = true;  // one file rather than a sequence
  bool warned = false;
  bool warnedDropped = false;
  bool warnedUnrendered = false;
};

// Reads job.input, renders it through the effect in the run's host and
// writes job.target in the type job.output names, replacing it only when
// complete. Throws UsageError for a file problem, PluginFailure when the
// plug-in fails.
void RenderFile(RenderRun& run, const Job& job);

}  // namespace host::cli
