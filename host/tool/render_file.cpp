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

void AddClause(std::string& text, const std::string& clause) {
  if (clause.empty()) return;
  text += text.empty() ? "" : "; ";
  text += clause;
}

// Renders one picture of a file (its first, or a further layer, part or
// page with colour) into `result`, in the output type's samples and alpha.
// When `losses` is given, what the path and the output type lose of it is
// added there.
void RenderImage(RenderRun& run, const Job& job, Image& image,
                 const OutputType& type, FrameStages& stages,
                 Rendered& result, std::string* losses = nullptr) {
  const PixelFormat format = ChooseFormat(run.app, run.options.depth,
                                          image.samples);
  const Samples inputSamples = image.samples;
  if (losses != nullptr) {
    const Losses found = FindLosses(image, format);
    if (found.Any()) AddClause(*losses, DescribeLosses(found, image, format));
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
  if (losses != nullptr) {
    AddClause(*losses, DescribeOutputLosses(target, inputSamples, type));
  }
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
  std::string losses;
  RenderImage(run, job, image, type, stages, result,
              run.warned ? nullptr : &losses);
  WriteNotes notes;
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
                       run.options.limits, renderFurther, notes, inputFault,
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
  // One line for all that is lost, each kind said once a run.
  std::string line;
  if (!notes.dropped.empty() && !run.warnedDropped) {
    line = Quoted(job.output) + " leaves out " + notes.dropped + " of " +
           Quoted(job.input);
    run.warnedDropped = true;
  }
  if (!notes.unrendered.empty() && !run.warnedUnrendered) {
    AddClause(line, (line.empty() ? Quoted(job.input) + ": " : "") +
                        "copies " + notes.unrendered +
                        " unrendered, as data");
    run.warnedUnrendered = true;
  }
  if (!losses.empty()) {
    AddClause(line, (line.empty() ? Quoted(job.input) + ": " : "") + losses);
    run.warned = true;
  }
  if (!line.empty()) std::cerr << "doreza render: warning: " << line << "\n";
}

}  // namespace host::cli
