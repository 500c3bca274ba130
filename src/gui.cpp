#include "src/gui.hpp"

#include <mutex>
#include <span>

#include "base/json/json.hpp"
#include "plugin/src/framework/protocol.hpp"
#include "web/embedded_page.hpp"

namespace brindlewick::gui {

namespace protocol = vremo_plugin::framework::protocol;

namespace {

void append_list(std::string& out, const char* key, std::span<const float> values) {
    out += '"';
    out += key;
    out += "\":[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        vremo_plugin::framework::json::append_f64(out, static_cast<double>(values[i]));
    }
    out += ']';
}

} // namespace

std::string spectrum_json(const brindlewick_cpp::SpectrumFrame& frame) {
    std::string out;
    out.reserve(64 + frame.size() * 5 * 20);
    out += '{';
    append_list(out, "hz", frame.hz);
    out += ',';
    append_list(out, "sparkleLeftDb", frame.sparkle_left_db);
    out += ',';
    append_list(out, "sparkleRightDb", frame.sparkle_right_db);
    out += ',';
    append_list(out, "sparkleShimmerDb", frame.sparkle_shimmer_db);
    out += ',';
    append_list(out, "targetDb", frame.target_db);
    out += '}';
    return out;
}

std::string take_spectrum_body(main_thread::SharedSpectrumReceiver& shared) {
    // Serialises the readers (each open editor's I/O thread; the audio
    // thread only writes). Held until the body is built.
    std::lock_guard lock(shared.mutex);
    // Only the newest counts. A slot is copied, never swapped, so the audio
    // thread's reserved buffers stay with the ring; it may write the slot
    // again as soon as the pop returns.
    brindlewick_cpp::SpectrumFrame newest;
    bool any = false;
    while (shared.receiver.try_pop_with([&](brindlewick_cpp::SpectrumFrame& slot) {
        newest = slot;
        any = true;
    })) {
    }
    return any ? spectrum_json(newest) : "null";
}

vremo_plugin::plugin::gui::EditorPage BrindlewickGui::page() const {
    return {web::page_html(), web::senders_script(), web::custom_protocol_url_script()};
}

void BrindlewickGui::customize_web_view(vremo_plugin::plugin::main_thread::MainThread& main,
                                        vremo_plugin::platform::editor::WebViewSetup& builder) const {
    auto receiver = static_cast<main_thread::BrindlewickMainThread&>(main).spectrum_receiver();
    builder.add_custom_protocol("spectrum", protocol::custom_protocol(protocol::infallible_custom_protocol(
                                                [receiver](const protocol::SchemeRequest&) {
                                                    return take_spectrum_body(*receiver);
                                                })));
}

} // namespace brindlewick::gui
