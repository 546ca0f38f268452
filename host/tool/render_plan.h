// What a render run was asked to do, and the frames it will write, planned
// and checked before the first is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/tool/frame_pattern.h"
#include "host/image_files/image_io.h"
#include "host/simulated/render_frame.h"
#include "host/simulated/simulated_host.h"
#include "host/simulated/world.h"

namespace host::cli {

enum class Depth { D8, D16, D32f };
enum class Missing { Error, Skip, Hold };

struct RenderOptions {
  std::string input, output, plugin;
  std::optional<App> app;
  std::optional<Depth> depth;
  Controls controls;  // by the effect's parameter names
  std::optional<std::pair<int, int>> frames;
  Missing missing = Missing::Error;
  ReadLimits limits;
};

// One frame to render: where it comes from and where it goes (symlinks
// already followed).
struct Job {
  std::string input, output, target;
  int frame = 0;
  uint64_t pixels = 0;  // as the header declares
};

// The frame numbers a run renders: none for a single file, the --frames
// range, or the frames of INPUT's pattern that exist. Throws UsageError for
// a pattern on one side only, or a pattern that matches no file.
std::vector<int> FramesToRender(const RenderOptions& o, const FramePattern& in,
                                const FramePattern& out);

// Every frame is checked before the first is written: inputs that are
// missing or unreadable, outputs that would overwrite an input or cannot be
// written. Returns the jobs to run and the samples of the first input.
// `frames` empty means the single file of o.input.
std::vector<Job> PlanJobs(const RenderOptions& o, const FramePattern& in,
                          const FramePattern& out,
                          const std::vector<int>& frames,
                          Samples& firstSamples);

// Throws UsageError for an OUTPUT nothing could be written to: a missing
// folder, a folder's name, a type no writer takes.
void CheckOutputPlace(const std::string& output);

// The host when the user names none: the one whose depth holds the input
// (Premiere Pro for half and float, which After Effects would clip), or the
// one that has the depth the user asked for.
App ChooseApp(std::optional<App> app, std::optional<Depth> depth,
              Samples samples);

// The depth when the user names none: the input's, or the nearest the host
// has above it. Throws UsageError for a depth the host does not have.
PixelFormat ChooseFormat(App app, std::optional<Depth> depth, Samples samples);

}  // namespace host::cli
