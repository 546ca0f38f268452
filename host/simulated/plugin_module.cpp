/*
 * Opens a shared object, looks up its two entry points by name and hands them out through one
 * object that owns the loader's handle. Load reports a failure by an empty pointer and a message
 * in `error`, and leaves `error` as it was on success.
 */
#include "host/simulated/plugin_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files/replace_file.h"

namespace host {

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path,
                                                 std::string& error) {
  // Only a file: the loader would read a device or a FIFO for ever.
  const std::string why = platform::files::WhyNotRegularFile(path);
  // The answer comes as text, so a missing file is known by strerror's wording for ENOENT; another
  // non-empty answer gets the general message.
  if (why == std::strerror(ENOENT)) {
    error = "plug-in module not found: " + path;
    return nullptr;
  }
  if (!why.empty()) {
    error = "cannot load plug-in module " + path + ": " + why;
    return nullptr;
  }
  // Hosts never unload an effect while its threads may run; neither do we.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    // dlerror clears its state as it answers, so it is asked once and the answer kept.
    const char* why = dlerror();
    error = "cannot load plug-in module " + path + ": " + (why ? why : "");
    return nullptr;
  }
  // The private constructor rules out make_unique. From here the object owns the handle, so the
  // early return below closes it through the destructor.
  std::unique_ptr<PluginModule> module(new PluginModule);
  module->handle_ = handle;
  module->path_ = path;
  module->entry_ = reinterpret_cast<PluginEntryFunction>(
      dlsym(handle, "PluginDataEntryFunction2"));
  module->effectMain_ =
      reinterpret_cast<EffectMainFunction>(dlsym(handle, "EffectMain"));
  if (module->entry_ == nullptr || module->effectMain_ == nullptr) {
    error = "plug-in module " + path +
            " lacks the entry points PluginDataEntryFunction2 and EffectMain";
    return nullptr;
  }
  return module;
}

std::string PluginModule::DefaultPath() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "Doreza.so";
  return (self.parent_path() / "Doreza.so").string();
}

PluginModule::~PluginModule() {
  // Gives back the reference only: RTLD_NODELETE keeps the code mapped.
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace host
