#include "platform/mac/pkgutil_check.h"

#include <vector>

#include "platform/common/run_program.h"
#include "platform/mac/pkgutil_report.h"

namespace mac {

bool PkgutilVouchesFor(const std::string& pkgutil, const std::string& package,
                       std::string_view signer,
                       std::chrono::milliseconds timeLimit) {
  // The report repeats the path; a line break in it could forge lines.
  if (package.empty() || package.find_first_of("\r\n") != std::string::npos)
    return false;
  platform::common::ProgramRequest request;
  request.argv = {pkgutil, "--check-signature", package};
  // Its report is read as English text.
  request.environment = std::vector<std::string>{"LANG=C", "LC_ALL=C"};
  request.captureOutput = true;
  request.outputLimit = kPkgutilReportLimit;
  request.timeLimit = timeLimit;
  const platform::common::ProgramRun run =
      platform::common::RunProgram(request);

  using platform::common::ProgramEnd;
  const bool endedWell =
      (run.end == ProgramEnd::kExited && run.exitStatus == 0) ||
      run.end == ProgramEnd::kEndedUnseen;
  return endedWell && run.outputComplete &&
         ReportNamesTrustedSigner(run.output, signer);
}

}  // namespace mac
