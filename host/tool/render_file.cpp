#include "host/tool/render_file.h"

#include <iostream>
#include <memory>
#include <string>

#include "host/tool/cli_options.h"
#include "host/image_files/image_io.h"
#include "host/image_files/output_file.h"
#include "host/image_files/pixel_convert.h"
#include "host/simulated/render_frame.h"
#include "host/tool/render_progress.h"

namespace host::cli {

namespace {

// Renders one picture of a file (its first, or a further part or page with
// colour) into `result`, in the output type's samples and alpha.
void RenderImage(RenderRun& run, const Job& job, Image& image,
                 const OutputType& type, FrameStages& stages,
                 Rendered& result) {
  const PixelFormat format = ChooseFormat(run.app, run.options.depth,
                                          image.samples);
  if (!run.warned) {
    const Losses losses = FindLosses(image, format);
    if (losses.Any()) {
      std::cerr << "doreza render: warning: " << Quoted(job.input) << ": "
                << DescribeLosses(losses, image, format) << "\n";
      run.warned = true;
    }
  }
  // At most two frame-sized buffers live at any time: the file's and the
  // source world, then the two worlds, then the output world alone, which
  // becomes the file's layout a band at a time as it is written.
  World source(format, image.width, image.height);
  ImageToWorld(image, source);
  const std::shared_ptr<const FileExtras> file = std::move(image.file);
  image = Image();
  World target(format, source.width(), source.height());
  stages.Stage("rendering", job.input);
  if (PF_Err err = SendRender(run.host, &source, &target, run.options.controls)) {
    std::string message = "the plug-in failed to render " +
                          Quoted(job.input) + ": PF_Err " +
                          std::to_string(err);
    if (run.host.outData().return_msg[0] != '\0') {
      message += std::string(" (") + run.host.outData().return_msg + ")";
    }
    throw PluginFailure(message);
  }
  source = World(format, 0, 0);
  result = WorldForFile(std::move(target), type.samples, type.alpha);
  result.file = file;
}

}  // namespace

void RenderFile(RenderRun& run, const Job& job) {
  FrameStages stages(run.single, job.pixels);
  stages.Stage("reading", job.input);
  Image image;
  std::string error;
  if (!ReadImage(job.input, run.options.limits, image, error,
                 FirstWithColour(job.input))) {
    throw UsageError{"cannot read " + Quoted(job.input) + ": " + error};
  }
  OutputType type;
  if (!ChooseOutputType(job.output, image.samples, image.alpha, type, error)) {
    throw UsageError{Quoted(job.output) + ": " + error};
  }
  Rendered result;
  RenderImage(run, job, image, type, stages, result);
  std::string dropped;
  stages.Stage("writing", job.output);
  // Further parts or pages with colour render while the file is written.
  const RenderFurther renderFurther = [&](Image& part, const OutputType& as,
                                          Rendered& rendered, std::string&) {
    RenderImage(run, job, part, as, stages, rendered);
    stages.Stage("writing", job.output);
    return true;
  };
  // What fails in the input's further parts is the input's fault, and the
  // message names it.
  std::string readError;
  const bool written = WriteReplacing(
      job.target,
      [&](const std::string& partial, std::string& why) {
        bool inputFault = false;
        const bool ok =
            WriteImage(partial, job.output, std::move(result),
                       run.options.limits, renderFurther, dropped, inputFault,
                       why);
        if (inputFault) readError = why;
        return ok;
      },
      error);
  if (!readError.empty()) {
    throw UsageError{"cannot read " + Quoted(job.input) + ": " + readError};
  }
  if (!written) {
    throw UsageError{"cannot write " + Quoted(job.output) + ": " + error};
  }
  if (!dropped.empty() && !run.warnedDropped) {
    std::cerr << "doreza render: warning: " << Quoted(job.output)
              << " leaves out " << dropped << " of " << Quoted(job.input)
              << "\n";
    run.warnedDropped = true;
  }
}

}  // namespace host::cli
