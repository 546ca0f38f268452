// The doreza tool's entry run inside the test, as its main runs it: the
// option tables, plans and refusals are logic, and a process for each case
// would mostly cost the start of the image libraries.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "host/tool/cli.h"
#include "tests/support/run_command.h"

namespace toolhere {

// `args` after the program's name.
inline testsupport::ProgramResult RunTool(const std::vector<std::string>& args) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  testsupport::ProgramResult result;
  result.status = host::cli::Main(args);
  std::cout.flush();
  std::cerr.flush();
  result.out = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

}  // namespace toolhere
