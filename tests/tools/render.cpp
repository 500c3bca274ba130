// Renders a sound file through the built plug-in, driven through the CLAP ABI
// by the test host, for listening and for checking by ear.
//
//   brindlewick_render IN.wav OUT.wav [NAME=VALUE ...] [--tail SECONDS] [--block FRAMES] [--plugin PATH]
//
// NAME is a parameter name ("Mix", "Wet Gain", ...) or its numeric id; VALUE
// is the parameter's plain value, or a text the parameter understands ("30%").
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/test_host.hpp"

using namespace test_host;

namespace {

// Prints the command form and returns 2, which main returns for any argument it cannot read.
int usage() {
    std::fprintf(
        stderr, "usage: brindlewick_render IN.wav OUT.wav [NAME=VALUE ...] [--tail SECONDS] [--block FRAMES] "
                "[--plugin PATH]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string in_path = argv[1], out_path = argv[2];
    std::string plugin = plugin_path();
    double tail_seconds = 2.0;
    uint32_t block_frames = 256;
    std::vector<std::pair<std::string, std::string>> settings;
    // A flag uses the next argument only when one remains. A trailing "--tail" therefore falls
    // through to the '=' check and ends in usage. Any other argument must hold '=' and is split at
    // the first one, so "Wet Gain=0.5" gives the name "Wet Gain" and the value "0.5".
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tail" && i + 1 < argc) {
            tail_seconds = std::atof(argv[++i]);
        } else if (arg == "--block" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, and may give a negative value. Both are
            // raised to 1, so pos always advances in the render loop.
            block_frames = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--plugin" && i + 1 < argc) {
            plugin = argv[++i];
        } else if (auto eq = arg.find('='); eq != std::string::npos) {
            settings.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        } else {
            return usage();
        }
    }

    SF_INFO in_info{};
    SNDFILE* in = sf_open(in_path.c_str(), SFM_READ, &in_info);
    if (!in) {
        std::fprintf(stderr, "cannot read %s: %s\n", in_path.c_str(), sf_strerror(nullptr));
        return 1;
    }
    const int channels = in_info.channels;
    // Samples stay interleaved as read: frame f, channel c is at index f * channels + c.
    std::vector<float> interleaved(static_cast<size_t>(in_info.frames) * channels);
    sf_readf_float(in, interleaved.data(), in_info.frames);
    sf_close(in);

    PluginLibrary lib(plugin);
    TestHost host;
    Instance instance(lib, host);
    if (!instance.init_ok()) {
        std::fprintf(stderr, "plug-in init failed\n");
        return 1;
    }
    InputEvents first_events;
    for (const auto& [name, value] : settings) {
        const clap_id id = instance.param_id(name);
        if (id == CLAP_INVALID_ID) {
            std::fprintf(stderr, "unknown parameter %s\n", name.c_str());
            return 1;
        }
        char* end = nullptr;
        // The value is read as a plain number first. If strtod leaves characters unread, as with
        // "30%", the whole text goes to the plug-in's text_to_value instead.
        double v = std::strtod(value.c_str(), &end);
        if (!end || *end != '\0') {
            const auto* params = instance.params();
            if (!params->text_to_value(instance.plugin(), id, value.c_str(), &v)) {
                std::fprintf(stderr, "cannot read %s for %s\n", value.c_str(), name.c_str());
                return 1;
            }
        }
        // All settings go into one event list at frame 0, which is sent only with the first block.
        first_events.add_value(0, id, v);
    }
    if (!instance.activate(in_info.samplerate, 1, block_frames)) {
        std::fprintf(stderr, "activation failed\n");
        return 1;
    }

    // The tail adds frames past the input's end, fed with silence, so decays are rendered. For
    // example, 48000 Hz with the default 2.0 s adds 96000 frames.
    const auto total =
        static_cast<uint64_t>(in_info.frames) + static_cast<uint64_t>(tail_seconds * in_info.samplerate);
    std::vector<float> output(total * 2);
    AudioBlock block(block_frames);
    InputEvents none;
    OutputEvents out;
    for (uint64_t pos = 0; pos < total; pos += block_frames) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block_frames, total - pos));
        // The whole block is filled every time. Frames past n, or past the end of the input, are
        // zero. For mono input the right channel reads index f * 1 + 0, the same sample as the
        // left. Channels beyond the second are ignored.
        for (uint32_t i = 0; i < block_frames; ++i) {
            const uint64_t f = pos + i;
            const bool inside = i < n && f < static_cast<uint64_t>(in_info.frames);
            const float l = inside ? interleaved[f * channels] : 0.0f;
            const float r = inside ? interleaved[f * channels + (channels > 1 ? 1 : 0)] : 0.0f;
            block.input(0, 0)[i] = l;
            block.input(0, 1)[i] = r;
        }
        // Every block passed is block_frames long, including the last one; only its first n output
        // frames are kept. On an error, pump runs before the host's logs are printed, so the
        // plug-in's messages appear before the exit.
        if (instance.process(block, pos == 0 ? first_events : none, out) == CLAP_PROCESS_ERROR) {
            instance.pump();
            for (const auto& log : host.logs())
                std::fprintf(stderr, "%s\n", log.message.c_str());
            return 1;
        }
        // Output events are not used; they are dropped after each block.
        out.clear();
        instance.pump();
        // Output is always stereo, interleaved: frame pos + i goes to indices 2 * (pos + i) and 2
        // * (pos + i) + 1.
        for (uint32_t i = 0; i < n; ++i) {
            output[(pos + i) * 2] = block.output(0, 0)[i];
            output[(pos + i) * 2 + 1] = block.output(0, 1)[i];
        }
    }
    instance.deactivate();

    SF_INFO out_info{};
    out_info.samplerate = in_info.samplerate;
    out_info.channels = 2;
    // Written as stereo 32-bit float WAV at the input's rate, total frames long.
    out_info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* o = sf_open(out_path.c_str(), SFM_WRITE, &out_info);
    if (!o) {
        std::fprintf(stderr, "cannot write %s: %s\n", out_path.c_str(), sf_strerror(nullptr));
        return 1;
    }
    sf_writef_float(o, output.data(), static_cast<sf_count_t>(total));
    sf_close(o);
    return 0;
}
