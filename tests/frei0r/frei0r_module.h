// The frei0r build loaded as a host loads it: dlopen and the f0r_ functions
// looked up by name, nothing linked in.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <frei0r.h>
}

namespace frei0rtest {

// Opens the plug-in with dlopen and offers its entry points as function pointers whose types come
// from the declarations in frei0r.h. Instance calls through that one shared table: it constructs
// on creation, passes parameter values by address, and destructs when the scope ends.
struct Frei0rModule {
  decltype(&f0r_init) init = nullptr;
  decltype(&f0r_deinit) deinit = nullptr;
  decltype(&f0r_get_plugin_info) getPluginInfo = nullptr;
  decltype(&f0r_get_param_info) getParamInfo = nullptr;
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) setParam = nullptr;
  decltype(&f0r_get_param_value) getParam = nullptr;
  decltype(&f0r_update) update = nullptr;
  decltype(&f0r_update2) update2 = nullptr;

  // Loaded once per test program and kept, as hosts keep their plug-ins.
  static const Frei0rModule& Get() {
    // A local static is initialised once even if several threads arrive together. The handle is
    // never closed, so the pointers stay valid.
    static const Frei0rModule module = Load();
    return module;
  }

 private:
  static Frei0rModule Load() {
    Frei0rModule m;
    void* handle = dlopen(DOREZA_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    // EXPECT_NE only records the failure; with a null handle, dlsym could search the program's own
    // symbols instead.
    if (handle == nullptr) return m;
    const auto find = [handle](auto& function, const char* name) {
      // A missing name leaves its field null and the lookups go on, so one run reports them all.
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          dlsym(handle, name));
      EXPECT_NE(function, nullptr) << name;
    };
    find(m.init, "f0r_init");
    find(m.deinit, "f0r_deinit");
    find(m.getPluginInfo, "f0r_get_plugin_info");
    find(m.getParamInfo, "f0r_get_param_info");
    find(m.construct, "f0r_construct");
    find(m.destruct, "f0r_destruct");
    find(m.setParam, "f0r_set_param_value");
    find(m.getParam, "f0r_get_param_value");
    find(m.update, "f0r_update");
    find(m.update2, "f0r_update2");
    return m;
  }
};

// One effect instance, destroyed with the scope.
class Instance {
 public:
  Instance(unsigned width, unsigned height)
      : module_(Frei0rModule::Get()),
        instance_(module_.construct(width, height)) {}
  ~Instance() {
    // Null when construct refused the size.
    if (instance_ != nullptr) module_.destruct(instance_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  f0r_instance_t get() const { return instance_; }
  void Set(int index, double value) const {
    module_.setParam(instance_, &value, index);
  }
  double Get(int index) const {
    // Outside the 0..1 range, so an index the module ignores shows: Get(5) returns -1.0.
    double value = -1.0;
    module_.getParam(instance_, &value, index);
    return value;
  }

 private:
  // Must stay declared before instance_, whose initialiser calls through it.
  const Frei0rModule& module_;
  f0r_instance_t instance_;
};

}  // namespace frei0rtest
