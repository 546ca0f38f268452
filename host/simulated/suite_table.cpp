/*
 * Supplies the basic suite's function table and decides what each request for a suite gets. The
 * plug-in calls plain functions, which pass acquire and release on to the table constructed last.
 * Acquire consults the provided, refused and null-answer sets and counts what it hands out;
 * Release counts back down. One mutex guards these sets, the counts and the log, so requests may
 * come from several threads.
 */
#include "host/simulated/suite_table.h"

#include <atomic>
#include <cstdlib>

namespace host {
namespace {

constexpr SPErr kSuiteNotFound = 1;  // any non-zero result means refused

// The basic suite's functions carry no context, so they reach the table
// that currently serves the plug-in through this pointer.
std::atomic<SuiteTable*> gActiveTable{nullptr};

// Names a suite in the log and in held_, as in "Some Suite 1"; the sets use the pair of name and
// version instead.
std::string Key(const std::string& name, int32_t version) {
  return name + " " + std::to_string(version);
}

SPBoolean IsEqual(const char* a, const char* b) {
  return std::string(a) == std::string(b);
}
SPErr AllocateBlock(size_t size, void** block) {
  *block = std::malloc(size);
  return *block ? 0 : kSuiteNotFound;
}
SPErr FreeBlock(void* block) {
  std::free(block);
  return 0;
}
SPErr ReallocateBlock(void* block, size_t size, void** out) {
  // A failed realloc leaves the old block alive and `out` unwritten, so the caller still owns
  // `block`.
  void* grown = std::realloc(block, size);
  if (grown == nullptr) return kSuiteNotFound;
  *out = grown;
  return 0;
}
SPErr Undefined() { return kSuiteNotFound; }

}  // namespace

SuiteTable::SuiteTable() {
  basic_.AcquireSuite = &AcquireThunk;
  basic_.ReleaseSuite = &ReleaseThunk;
  basic_.IsEqual = &IsEqual;
  basic_.AllocateBlock = &AllocateBlock;
  basic_.FreeBlock = &FreeBlock;
  basic_.ReallocateBlock = &ReallocateBlock;
  basic_.Undefined = &Undefined;
  gActiveTable.store(this);
}

SuiteTable::~SuiteTable() {
  SuiteTable* self = this;
  // Lets go only if this table is still the active one; a table made later keeps its place. The
  // local copy is there because a failed exchange overwrites it.
  gActiveTable.compare_exchange_strong(self, nullptr);
}

void SuiteTable::Provide(const std::string& name, int32_t version,
                         const void* suite) {
  std::lock_guard lock(mutex_);
  // Stores the pointer alone, so the suite must outlive its use here. Providing the same name and
  // version again replaces it.
  provided_[{name, version}] = suite;
}

void SuiteTable::Refuse(const std::string& name, int32_t version) {
  std::lock_guard lock(mutex_);
  refused_.insert({name, version});
}

void SuiteTable::AnswerNull(const std::string& name, int32_t version) {
  std::lock_guard lock(mutex_);
  answeredNull_.insert({name, version});
}

std::vector<std::string> SuiteTable::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void SuiteTable::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::map<std::string, int> SuiteTable::Outstanding() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, int> open;
  for (const auto& [key, count] : held_) {
    // Release leaves entries at zero in held_, and those count as balanced.
    if (count != 0) open[key] = count;
  }
  return open;
}

int SuiteTable::UnmatchedReleases() const {
  std::lock_guard lock(mutex_);
  return unmatchedReleases_;
}

SPErr SuiteTable::AcquireThunk(const char* name, int32_t version,
                               const void** suite) {
  SuiteTable* table = gActiveTable.load();
  return table ? table->Acquire(name, version, suite) : kSuiteNotFound;
}

SPErr SuiteTable::ReleaseThunk(const char* name, int32_t version) {
  SuiteTable* table = gActiveTable.load();
  return table ? table->Release(name, version) : kSuiteNotFound;
}

SPErr SuiteTable::Acquire(const char* name, int32_t version,
                          const void** suite) {
  std::lock_guard lock(mutex_);
  const std::string key = Key(name, version);
  // Tested first, so a null answer wins over a refusal and needs no provided suite. Nothing is
  // added to held_, so a release with no other acquisition open counts as unmatched.
  if (answeredNull_.count({name, version})) {
    log_.push_back("null " + key);
    *suite = nullptr;
    return 0;
  }
  auto found = provided_.find({name, version});
  // An entry with version 0 refuses the name in every version: Refuse("A") blocks both "A" 1 and
  // "A" 2. A refusal leaves `*suite` unwritten.
  if (found == provided_.end() || refused_.count({name, version}) ||
      refused_.count({name, 0})) {
    log_.push_back("refuse " + key);
    return kSuiteNotFound;
  }
  *suite = found->second;
  ++held_[key];
  log_.push_back("acquire " + key);
  return 0;
}

SPErr SuiteTable::Release(const char* name, int32_t version) {
  std::lock_guard lock(mutex_);
  const std::string key = Key(name, version);
  // Logged before the check, so unmatched releases show in the log as well.
  log_.push_back("release " + key);
  auto held = held_.find(key);
  // Keeps the count from going below zero: after two acquisitions, a third release finds 0 and is
  // tallied as unmatched.
  if (held == held_.end() || held->second == 0) {
    ++unmatchedReleases_;
    return kSuiteNotFound;
  }
  --held->second;
  return 0;
}

}  // namespace host
