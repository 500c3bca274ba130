#pragma once

namespace vremo_plugin::plugin::main_thread {

// The product's main-thread part, owned by the main-thread object for the
// life of the instance. It has no per-tick work in this product.
class MainThread {
  public:
    virtual ~MainThread() = default;
};

} // namespace vremo_plugin::plugin::main_thread
