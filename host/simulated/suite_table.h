// The host's basic suite: hands out the suites the host provides, refuses
// the ones a test asks it to, and keeps a log of every acquire and release
// so tests can check that each command gives back what it took.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SPBasic.h"

namespace host {

class SuiteTable {
 public:
  SuiteTable();
  ~SuiteTable();
  SuiteTable(const SuiteTable&) = delete;
  SuiteTable& operator=(const SuiteTable&) = delete;

  void Provide(const std::string& name, int32_t version, const void* suite);
  // Refuses the suite (every version when `version` is 0).
  void Refuse(const std::string& name, int32_t version = 0);
  // A faulty host: acquiring the suite succeeds but yields no suite
  // (logged as "null NAME VERSION", and not counted as held).
  void AnswerNull(const std::string& name, int32_t version);

  const SPBasicSuite* Basic() const { return &basic_; }

  // "acquire NAME VERSION", "refuse NAME VERSION", "null NAME VERSION",
  // "release NAME VERSION".
  std::vector<std::string> Log() const;
  void ClearLog();
  // Suites acquired and not yet released, per "NAME VERSION"; empty when
  // every acquisition was balanced.
  std::map<std::string, int> Outstanding() const;
  // Releases of suites that were never successfully acquired.
  int UnmatchedReleases() const;

 private:
  static SPErr AcquireThunk(const char* name, int32_t version,
                            const void** suite);
  static SPErr ReleaseThunk(const char* name, int32_t version);
  SPErr Acquire(const char* name, int32_t version, const void** suite);
  SPErr Release(const char* name, int32_t version);

  SPBasicSuite basic_{};
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int32_t>, const void*> provided_;
  std::set<std::pair<std::string, int32_t>> refused_;
  std::set<std::pair<std::string, int32_t>> answeredNull_;
  std::map<std::string, int> held_;
  std::vector<std::string> log_;
  int unmatchedReleases_ = 0;
};

}  // namespace host
