// The product's editor additions: the "spectrum" URL scheme, from which the
// page fetches the engine's newest spectrum frame.
#pragma once

#include <string>

#include "plugin/src/framework/plugin/gui.hpp"
#include "src/main_thread.hpp"

namespace brindlewick::gui {

class BrindlewickGui final : public vremo_plugin::plugin::gui::PluginGui {
  public:
    vremo_plugin::plugin::gui::EditorPage page() const override;
    void customize_web_view(vremo_plugin::plugin::main_thread::MainThread& main,
                            vremo_plugin::platform::editor::WebViewSetup& builder) const override;
};

// The newest waiting frame as compact JSON ("hz", "sparkleLeftDb",
// "sparkleRightDb", "sparkleShimmerDb", "targetDb"), or "null" when none
// waits. Takes every waiting frame, which makes room for the audio thread.
// [any thread but the audio thread]
std::string take_spectrum_body(main_thread::SharedSpectrumReceiver& shared);

// One frame as that JSON object: each f32 widened to f64 in its shortest
// round-trip form, non-finite entries as null.
std::string spectrum_json(const brindlewick_cpp::SpectrumFrame& frame);

} // namespace brindlewick::gui
