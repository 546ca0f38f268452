/*
 * Turns render options into a list of jobs checked in advance, and settles which app and pixel
 * format a render uses. FramesToRender settles the frame numbers, and an empty list from it tells
 * PlanJobs to make one job from the two paths as given. PlanJobs compares targets with inputs,
 * probes each input that exists and deals with gaps, so a refusal comes before its caller has a
 * job to run. The sample type it reports is the kind of value ChooseApp and ChooseFormat decide
 * by. Refusals are thrown as UsageError.
 */
#include "host/tool/render_plan.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "host/tool/cli_options.h"
#include "platform/files/replace_file.h"

namespace host::cli {

namespace fs = std::filesystem;
using platform::files::ResolveLinks;
using platform::files::SameFile;

namespace {

// Frames that do not exist are taken up to this many, or as many as exist
// in the range: a hold or a list of gaps, not a billion jobs.
constexpr int64_t kMissingFramesTaken = 10000;

// Refuses --frames FIRST-LAST before a job is made: numbers the patterns'
// digits cannot write, and spans mostly of frames that do not exist.
void CheckFrameSpan(const RenderOptions& o, const FramePattern& in,
                    const FramePattern& out) {
  const std::pair<int, int> span = *o.frames;
  const std::string asked = "--frames " + std::to_string(span.first) + "-" +
                            std::to_string(span.second);
  const std::pair<const FramePattern*, const std::string*> sides[] = {
      {&in, &o.input}, {&out, &o.output}};
  for (const auto& [pattern, path] : sides) {
    if (pattern->width <= 0 || pattern->width >= 9) continue;
    // Ends as the first number too long for the digits: a width of 4 gives 10000, so --frames
    // 1-12000 is refused with 9999 named as the last frame.
    int64_t most = 1;
    for (int digit = 0; digit < pattern->width; ++digit) most *= 10;
    if (span.second >= most) {
      throw UsageError{asked + " goes beyond " + std::to_string(most - 1) +
                       ", the last frame the " +
                       std::to_string(pattern->width) + " digits of " +
                       Quoted(*path) + " can name"};
    }
  }
  // Widened before the arithmetic, since 0-2147483647 holds one frame more than an int can count.
  const int64_t count = int64_t{span.second} - span.first + 1;
  int64_t existing = 0;
  for (const int frame : ExistingFrames(in)) {
    existing += frame >= span.first && frame <= span.second;
  }
  // The larger of the two limits applies. For 1-30000 with 12000 files there are 18000 gaps
  // against a limit of 12000, which is refused; with 15000 files the 15000 gaps just pass.
  if (count - existing > std::max(existing, kMissingFramesTaken)) {
    throw UsageError{asked + " names " + std::to_string(count) +
                     " frames, of which " + std::to_string(existing) +
                     " exist; at most " + std::to_string(kMissingFramesTaken) +
                     " missing frames, or as many as exist, are taken"};
  }
}

}  // namespace

std::vector<int> FramesToRender(const RenderOptions& o, const FramePattern& in,
                                const FramePattern& out) {
  if (o.frames) {
    if (!in.found || !out.found) {
      throw UsageError(
          "--frames needs a frame number pattern (#### or %04d) in both "
          "INPUT and OUTPUT");
    }
    CheckFrameSpan(o, in, out);
    std::vector<int> frames;
    for (int frame = o.frames->first; frame <= o.frames->second; ++frame) {
      frames.push_back(frame);
    }
    return frames;
  }
  std::error_code ec;
  // A file that stands at the exact path wins over the pattern reading, so an existing file whose
  // name happens to look like a pattern is rendered as one file.
  const bool sequence = in.found && !fs::exists(o.input, ec);
  if (!sequence) {
    if (out.found) {
      throw UsageError(Quoted(o.output) +
                       " holds a frame number pattern but INPUT " +
                       Quoted(o.input) + " is one file; name one OUTPUT file");
    }
    return {};
  }
  if (!out.found) {
    throw UsageError(Quoted(o.input) +
                     " is a sequence; OUTPUT needs a frame number pattern "
                     "(#### or %04d) too");
  }
  std::vector<int> frames = ExistingFrames(in);
  if (frames.empty()) {
    throw UsageError(NoFrameMessage(o.input, in));
  }
  std::cout << "found " << frames.size()
            << (frames.size() == 1 ? " frame" : " frames") << " of "
            << o.input << ": " << FrameRanges(frames) << "\n";
  return frames;
}

// On return `firstSamples` has been set: either some input was probed, or the run was refused
// because no frame exists.
std::vector<Job> PlanJobs(const RenderOptions& o, const FramePattern& in,
                          const FramePattern& out,
                          const std::vector<int>& frames,
                          Samples& firstSamples) {
  const bool sequence = !frames.empty();
  std::vector<Job> jobs;
  if (!sequence) {
    jobs.push_back({o.input, o.output, ResolveLinks(o.output), 0});
  }
  for (const int frame : frames) {
    const std::string output = out.Name(frame);
    jobs.push_back({in.Name(frame), output, ResolveLinks(output), frame});
  }
  // Nothing may overwrite any input, whichever frame reads it.
  for (const Job& job : jobs) {
    // Each target is compared with the inputs of all jobs, because the output of frame 5 may be
    // the file frame 9 reads. The work grows with the square of the number of frames.
    for (const Job& other : jobs) {
      if (SameFile(job.target, other.input)) {
        throw UsageError{Quoted(job.output) + " is the input " +
                         Quoted(other.input) +
                         "; give another OUTPUT, nothing was written"};
      }
    }
    const std::string why = platform::files::WhyNotReplaceable(job.output);
    if (!why.empty()) {
      throw UsageError{"cannot write " + Quoted(job.output) + ": " + why};
    }
  }
  std::vector<Job> kept;
  std::vector<int> missing;
  std::vector<size_t> held;  // jobs waiting for a frame to hold
  std::string error;
  bool first = true;
  for (Job& job : jobs) {
    std::error_code ec;
    // Only a sequence can have gaps; a single file goes on to ProbeImage whether it exists or not.
    if (sequence && !fs::exists(job.input, ec)) {
      missing.push_back(job.frame);
      // Under Skip the job is dropped by not being kept. Under Error the loop still goes on, so
      // that the message can list the gaps together, unless an unreadable input ends the run
      // first.
      if (o.missing == Missing::Hold) {
        if (!kept.empty()) {
          job.input = kept.back().input;
          kept.push_back(job);
        } else {
          held.push_back(kept.size());
          kept.push_back(job);
        }
      }
      continue;
    }
    ImageInfo info;
    if (!ProbeImage(job.input, o.limits, info, error)) {
      throw UsageError{"cannot read " + Quoted(job.input) + ": " + error};
    }
    if (first) firstSamples = info.samples;
    // The cast makes the product 64 bits wide: 70000 by 70000 is 4.9 billion pixels, more than 32
    // bits hold.
    job.pixels = static_cast<uint64_t>(info.width) * info.height;
    first = false;
    // Leading gaps hold the first frame there is.
    for (size_t at : held) kept[at].input = job.input;
    held.clear();
    kept.push_back(job);
  }
  if (!missing.empty()) {
    const std::string list =
        "missing frame" + std::string(missing.size() > 1 ? "s " : " ") +
        FrameRanges(missing) + " of " + Quoted(o.input);
    // `first` is still true when no input was probed. Skip and Hold then have nothing to work
    // with, so the run is refused under them too, and the hint about --missing is left out.
    if (o.missing == Missing::Error || first) {
      throw UsageError{list +
                       (first ? "" : " (--missing skip or hold goes on)")};
    }
    std::cerr << "doreza render: warning: " << list
              << (o.missing == Missing::Skip ? ", skipped" : ", held") << "\n";
  }
  return kept;
}

void CheckOutputPlace(const std::string& output) {
  // A bare file name has an empty parent, which means the current folder and needs no check.
  const fs::path folder = fs::path(output).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    throw UsageError{"output folder " + Quoted(folder.string()) +
                     " does not exist"};
  }
  if (fs::is_directory(output, ec)) {
    throw UsageError{Quoted(output) + " is a folder; give a file name"};
  }
  OutputType type;
  std::string error;
  // No input is known here, so 8-bit samples with straight alpha are assumed. RenderFile chooses
  // again with the image's own samples and alpha, and can still refuse.
  if (!ChooseOutputType(output, Samples::U8, Alpha::Straight, type, error)) {
    throw UsageError{Quoted(output) + ": " + error};
  }
}

// A named app wins even over a depth it lacks; ChooseFormat refuses that pair later. Without an
// app, a depth of 8 or 16 leads to After Effects.
App ChooseApp(std::optional<App> app, std::optional<Depth> depth,
              Samples samples) {
  if (app) return *app;
  if (depth) return *depth == Depth::D32f ? App::Premiere : App::AfterEffects;
  const bool isFloat = samples == Samples::Half || samples == Samples::Float;
  return isFloat ? App::Premiere : App::AfterEffects;
}

// Only a depth left open is adapted to the samples: float input gives 32f in Premiere but 16 in
// After Effects. RenderImage calls this for each picture, so a further page with other samples may
// get another format.
PixelFormat ChooseFormat(App app, std::optional<Depth> depth,
                         Samples samples) {
  const bool premiere = app == App::Premiere;
  if (!depth) {
    if (samples == Samples::U8) {
      depth = Depth::D8;
    } else {
      depth = premiere ? Depth::D32f : Depth::D16;
    }
  }
  switch (*depth) {
    case Depth::D8:
      return premiere ? PixelFormat::Pr8 : PixelFormat::Ae8;
    case Depth::D16:
      if (premiere) {
        throw UsageError{
            "--depth 16 is not available in Premiere Pro, which renders "
            "this effect in 8 and 32f"};
      }
      return PixelFormat::Ae16;
    case Depth::D32f:
      if (!premiere) {
        throw UsageError{
            "--depth 32f is not available in After Effects, which renders "
            "this effect in 8 and 16"};
      }
      return PixelFormat::Pr32f;
  }
  // Reached only by a value outside the enumerators, as each case above returns or throws.
  return PixelFormat::Ae8;
}

}  // namespace host::cli
