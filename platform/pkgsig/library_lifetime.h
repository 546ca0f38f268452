// The plug-in's update threads are detached and a host does not wait for
// them when it quits: the exit handlers run while a check or a download may
// still be inside OpenSSL, libcurl or libxml2. Each of those libraries can
// tear its process-wide state down at exit, under such a thread. Everything
// that uses them calls KeepLibrariesForDetachedThreads first.
#pragma once

namespace pkgsig {

// Once per process, before the first use of the libraries: OpenSSL (where
// the checks use it) set up without its exit handler (its state is then
// never freed, which is what a thread still using it needs), and libxml2 set up with allocation functions
// of its own, so that the destructor it runs at exit leaves its state
// alone. A host that set up OpenSSL itself first keeps its exit handler;
// nothing here can take it back.
void KeepLibrariesForDetachedThreads();

}  // namespace pkgsig
