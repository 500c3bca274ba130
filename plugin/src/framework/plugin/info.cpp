/*
 * Matches a word against a fixed table of CLAP standard feature strings and hands back the table's
 * own pointer, text that lives for the whole program rather than borrowing the caller's string.
 */
#include "plugin/src/framework/plugin/info.hpp"

namespace vremo_plugin::plugin::info {

std::optional<const char*> standard_clap_feature(std::string_view word) {
    // clang-format off
    static constexpr const char* kFeatures[] = {
        "instrument",    "synthesizer",  "sampler",          "drum",         "drum-machine",      "note-effect",
        "audio-effect",  "analyzer",     "filter",           "phaser",       "equalizer",         "de-esser",
        "phase-vocoder", "granular",     "frequency-shifter", "pitch-shifter", "distortion",       "transient-shaper",
        "compressor",    "limiter",      "flanger",          "chorus",       "delay",             "reverb",
        "tremolo",       "glitch",       "utility",          "pitch-correction", "restoration",   "multi-effects",
        "mixing",        "mastering",    "mono",             "stereo",       "surround",          "ambisonic",
    };
    // clang-format on
    static_assert(std::size(kFeatures) == 36);
    // A linear scan over the 36 entries with an exact comparison, so "Reverb" or "reverb " matches
    // nothing and the function answers none.
    for (const char* f : kFeatures)
        if (word == f) return f;
    return std::nullopt;
}

} // namespace vremo_plugin::plugin::info
