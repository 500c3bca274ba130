// Renders seeded stereo noise through a built plug-in, driven through the CLAP
// ABI by the test host, and writes the output as raw interleaved f32; or
// compares two such renders. For checking that a change leaves the output as
// it was: render with the old and the new .clap, then compare.
//
//   brindlewick_render_raw render PLUGIN.clap OUT.raw [--rate HZ] [--seconds S] [--block FRAMES]
//       [NAME=VALUE ...] [--at FRAME NAME=VALUE ...] [--reset-at FRAME]
//   brindlewick_render_raw compare A.raw B.raw
//
// NAME is a parameter name ("Mix", "Wet Gain", ...) or its id; VALUE its plain
// value. Plain settings are sent with the first block; --at sends a value at
// that frame (inside its block), --reset-at calls the host's reset before the
// block that holds that frame.
//
// The engine seeds its generator from the system's random device, so two
// renders match only when the device gives both the same bytes, e.g. in a
// mount namespace with a file over it (tests/tools/compare_builds.sh).
//
// compare prints the number of samples that differ in their bits, the largest
// difference and its level in dB against the RMS of the first render, and
// exits with 1 when the renders differ in length.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/host/test_host.hpp"

using namespace test_host;

namespace {

int usage() {
    std::fprintf(stderr, "usage: brindlewick_render_raw render PLUGIN.clap OUT.raw [--rate HZ] [--seconds S] "
                         "[--block FRAMES] [NAME=VALUE ...] [--at FRAME NAME=VALUE ...] [--reset-at FRAME]\n"
                         "       brindlewick_render_raw compare A.raw B.raw\n");
    return 2;
}

struct Setting {
    uint64_t frame;
    std::string name;
    double value;
};

bool parse_setting(const std::string& text, uint64_t frame, std::vector<Setting>& out) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str() + eq + 1, &end);
    if (!end || *end != '\0') return false;
    out.push_back({frame, text.substr(0, eq), v});
    return true;
}

int render(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string plugin = argv[2], out_path = argv[3];
    double rate = 48000.0, seconds = 10.0;
    uint32_t block_frames = 256;
    std::vector<Setting> settings;
    std::vector<uint64_t> resets;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--rate" && more) {
            rate = std::atof(argv[++i]);
        } else if (a == "--seconds" && more) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--block" && more) {
            block_frames = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--at" && i + 2 < argc) {
            const uint64_t frame = std::strtoull(argv[i + 1], nullptr, 10);
            if (!parse_setting(argv[i + 2], frame, settings)) return usage();
            i += 2;
        } else if (a == "--reset-at" && more) {
            resets.push_back(std::strtoull(argv[++i], nullptr, 10));
        } else if (!parse_setting(a, 0, settings)) {
            return usage();
        }
    }

    PluginLibrary lib(plugin);
    TestHost host;
    Instance instance(lib, host);
    if (!instance.init_ok() || !instance.activate(rate, 1, block_frames)) {
        std::fprintf(stderr, "cannot start %s\n", plugin.c_str());
        return 1;
    }
    std::map<uint64_t, std::vector<std::pair<clap_id, double>>> events;
    for (const auto& s : settings) {
        const clap_id id = instance.param_id(s.name);
        if (id == CLAP_INVALID_ID) {
            std::fprintf(stderr, "unknown parameter %s\n", s.name.c_str());
            return 1;
        }
        events[s.frame].emplace_back(id, s.value);
    }

    const auto total = static_cast<uint64_t>(seconds * rate);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> output;
    output.reserve(total * 2);
    AudioBlock block(block_frames);
    OutputEvents out;
    for (uint64_t pos = 0; pos < total; pos += block_frames) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block_frames, total - pos));
        for (uint64_t r : resets)
            if (r >= pos && r < pos + n) instance.reset();
        for (uint32_t i = 0; i < block_frames; ++i) {
            block.input(0, 0)[i] = i < n ? noise(rng) : 0.0f;
            block.input(0, 1)[i] = i < n ? noise(rng) : 0.0f;
        }
        InputEvents in;
        for (auto it = events.lower_bound(pos); it != events.end() && it->first < pos + n; ++it)
            for (const auto& [id, value] : it->second)
                in.add_value(static_cast<uint32_t>(it->first - pos), id, value);
        AudioBlock* b = &block;
        AudioBlock shorter(n);
        if (n != block_frames) {
            std::memcpy(shorter.input(0, 0), block.input(0, 0), n * sizeof(float));
            std::memcpy(shorter.input(0, 1), block.input(0, 1), n * sizeof(float));
            b = &shorter;
        }
        if (instance.process(*b, in, out) == CLAP_PROCESS_ERROR) {
            std::fprintf(stderr, "process failed at frame %llu\n", static_cast<unsigned long long>(pos));
            return 1;
        }
        out.clear();
        instance.pump();
        for (uint32_t i = 0; i < n; ++i) {
            output.push_back(b->output(0, 0)[i]);
            output.push_back(b->output(0, 1)[i]);
        }
    }
    instance.deactivate();

    std::ofstream file(out_path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(output.data()),
               static_cast<std::streamsize>(output.size() * sizeof(float)));
    return file ? 0 : 1;
}

std::vector<float> read_raw(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

int compare(int argc, char** argv) {
    if (argc != 4) return usage();
    const auto a = read_raw(argv[2]), b = read_raw(argv[3]);
    if (a.size() != b.size() || a.empty()) {
        std::printf("lengths differ: %zu and %zu samples\n", a.size(), b.size());
        return 1;
    }
    std::size_t differing = 0;
    double max_diff = 0.0, energy = 0.0, diff_energy = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        uint32_t x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        if (x != y) ++differing;
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        max_diff = std::max(max_diff, std::fabs(d));
        energy += static_cast<double>(a[i]) * a[i];
        diff_energy += d * d;
    }
    const double rms = std::sqrt(energy / static_cast<double>(a.size()));
    const auto db = [rms](double x) { return x > 0.0 && rms > 0.0 ? 20.0 * std::log10(x / rms) : -INFINITY; };
    std::printf(
        "%zu samples, %zu differ in their bits; largest difference %.3g (%.1f dB), RMS difference %.1f dB, "
        "against an RMS of %.3g\n",
        a.size(), differing, max_diff, db(max_diff),
        db(std::sqrt(diff_energy / static_cast<double>(a.size()))), rms);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return render(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) return compare(argc, argv);
    return usage();
}
