// The plug-in beside reverbs a Linux user already has, in one run under the
// same conditions: LV2 plug-ins hosted through lilv and Brindlewick through
// its CLAP ABI (and the bare engine, as the plug-in drives it), each fed the
// same stream of stereo noise in fixed blocks. Rounds are interleaved, each
// subject's time is the CPU time of this thread, and the best round counts:
// other work on the machine slows a round down but never speeds one up.
//
// Needs lilv and the LV2 reverbs (Debian):
//   apt-get install liblilv-dev dragonfly-reverb-lv2
// and is built only when CMake finds lilv through pkg-config. Run:
//   build/release/bench/lilv/bench_lilv [--rounds N] [--seconds S] [--rate HZ] [--block FRAMES]
//       [--clap LABEL=PATH ...] [--lv2 URI ...] [--no-engine]
// --seconds is the audio of one round per subject (default 60 s, a fraction of
// a second of CPU; much shorter rounds are at the mercy of everything else
// the machine runs). With no --clap it runs the Brindlewick.clap of this
// build; with no --lv2 it runs Dragonfly Plate (urn:dragonfly:plate), the
// reference of the ratios.
// The first --lv2 is the reference. A peer that is not installed is skipped
// with a message; without the reference the ratios are left out.
//
// Prints, per subject, the real-time factor (seconds of audio per second of
// CPU) of its best and of its median round, the best round's ratio to the
// reference's best round, and from passes with each block timed on its own
// the median block and the 99.9th percentile and the worst block against it.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cpu/denormals.hpp"
#include "src/brindlewick_cpp/brindlewick.hpp"
#include "src/parameters.hpp"
#include "tests/host/test_host.hpp"

namespace {

struct Options {
    int rounds = 7;
    double seconds = 60.0;
    double rate = 48000.0;
    uint32_t block = 256;
    std::vector<std::pair<std::string, std::string>> claps; // label, path
    std::vector<std::string> lv2;
    bool engine = true;
};

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The same stereo noise for every subject, planar, looped over.
class Noise {
  public:
    explicit Noise(std::size_t frames) : left_(frames), right_(frames) {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (std::size_t i = 0; i < frames; ++i) {
            left_[i] = d(rng);
            right_[i] = d(rng);
        }
    }
    // Block b of `frames` frames; the noise holds a whole number of blocks.
    const float* left(std::size_t b, uint32_t frames) const { return left_.data() + offset(b, frames); }
    const float* right(std::size_t b, uint32_t frames) const { return right_.data() + offset(b, frames); }

  private:
    std::size_t offset(std::size_t b, uint32_t frames) const {
        return (b % (left_.size() / frames)) * frames;
    }
    std::vector<float> left_, right_;
};

// One thing that processes blocks of stereo audio.
class Subject {
  public:
    virtual ~Subject() = default;
    virtual const std::string& name() const = 0;
    // Processes block `b` of the noise; its output stays in the subject.
    virtual void block(const Noise& noise, std::size_t b) = 0;
};

// ---- Brindlewick through its CLAP ABI ----------------------------------------------------------

class ClapSubject final : public Subject {
  public:
    ClapSubject(std::string name, const std::string& path, const Options& o)
        : name_(std::move(name)), lib_(path), instance_(lib_, host_), audio_(o.block), frames_(o.block) {
        if (!instance_.init_ok() || !instance_.activate(o.rate, 1, o.block))
            throw std::runtime_error("cannot activate " + path);
    }
    const std::string& name() const override { return name_; }
    void block(const Noise& noise, std::size_t b) override {
        std::memcpy(audio_.input(0, 0), noise.left(b, frames_), frames_ * sizeof(float));
        std::memcpy(audio_.input(0, 1), noise.right(b, frames_), frames_ * sizeof(float));
        instance_.process(audio_, none_, out_);
    }

  private:
    std::string name_;
    test_host::PluginLibrary lib_;
    test_host::TestHost host_;
    test_host::Instance instance_;
    test_host::AudioBlock audio_;
    test_host::InputEvents none_;
    test_host::OutputEvents out_;
    uint32_t frames_;
};

// ---- the bare engine, as the plug-in drives it: runs of frames up to each spectral step ----------

class EngineSubject final : public Subject {
  public:
    explicit EngineSubject(const Options& o)
        : engine_(brindlewick_cpp::Brindlewick::create(o.rate, o.block).value()),
          params_(brindlewick::parameters::engine_params(brindlewick::parameters::field_defaults())),
          out_l_(o.block), out_r_(o.block), frames_(o.block) {}
    const std::string& name() const override { return name_; }
    void block(const Noise& noise, std::size_t b) override {
        vremo_plugin::platform::cpu::ScopedFlushDenormals ftz; // as the host call does
        const float* l = noise.left(b, frames_);
        const float* r = noise.right(b, frames_);
        for (uint32_t done = 0; done < frames_;) {
            (void)engine_.set_params(params_);
            engine_.request_meters(false);
            const uint32_t n = std::min(frames_ - done, engine_.frames_to_step());
            (void)engine_.process_stereo_frames(l + done, r + done, out_l_.data() + done,
                                                out_r_.data() + done, n);
            done += n;
        }
    }

  private:
    std::string name_ = "Brindlewick engine alone";
    brindlewick_cpp::Brindlewick engine_;
    brindlewick_cpp::EngineParams params_;
    std::vector<float> out_l_, out_r_;
    uint32_t frames_;
};

// ---- LV2 plug-ins through lilv ------------------------------------------------------------------

// The host side of the features the reverbs ask for: URIDs, options (rate
// and block lengths) and a worker that runs its work at once.
class Lv2Host {
  public:
    explicit Lv2Host(const Options& o) {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Host*>(h)->urid(uri); };
        rate_ = static_cast<float>(o.rate);
        block_ = static_cast<int32_t>(o.block);
        const LV2_URID rate_key = urid(LV2_PARAMETERS__sampleRate);
        const LV2_URID max_key = urid(LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID nominal_key = urid(LV2_BUF_SIZE__nominalBlockLength);
        const LV2_URID float_type = urid(LV2_ATOM__Float);
        const LV2_URID int_type = urid(LV2_ATOM__Int);
        options_ = {
            {LV2_OPTIONS_INSTANCE, 0, rate_key, sizeof(float), float_type, &rate_},
            {LV2_OPTIONS_INSTANCE, 0, max_key, sizeof(int32_t), int_type, &block_},
            {LV2_OPTIONS_INSTANCE, 0, nominal_key, sizeof(int32_t), int_type, &block_},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        schedule_.handle = this;
        schedule_.schedule_work = [](LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
            return static_cast<Lv2Host*>(h)->work(size, data);
        };
        features_store_ = {
            {LV2_URID__map, &map_},
            {LV2_OPTIONS__options, options_.data()},
            {LV2_WORKER__schedule, &schedule_},
            {LV2_BUF_SIZE__boundedBlockLength, nullptr},
        };
        for (auto& f : features_store_)
            features_.push_back(&f);
        features_.push_back(nullptr);
    }
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    const LV2_Feature* const* features() const { return features_.data(); }
    LV2_URID urid(const char* uri) {
        auto [it, inserted] = urids_.emplace(uri, static_cast<LV2_URID>(urids_.size() + 1));
        return it->second;
    }
    // The instance whose worker runs scheduled work.
    void set_instance(LilvInstance* instance) {
        instance_ = instance;
        worker_ = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
    }

  private:
    LV2_Worker_Status work(uint32_t size, const void* data) {
        if (!worker_ || !worker_->work) return LV2_WORKER_ERR_UNKNOWN;
        auto respond = [](LV2_Worker_Respond_Handle h, uint32_t n, const void* d) {
            auto* self = static_cast<Lv2Host*>(h);
            if (self->worker_->work_response)
                return self->worker_->work_response(lilv_instance_get_handle(self->instance_), n, d);
            return LV2_WORKER_SUCCESS;
        };
        return worker_->work(lilv_instance_get_handle(instance_), respond, this, size, data);
    }

    std::map<std::string, LV2_URID> urids_;
    LV2_URID_Map map_{};
    float rate_ = 0.0f;
    int32_t block_ = 0;
    std::vector<LV2_Options_Option> options_;
    LV2_Worker_Schedule schedule_{};
    std::vector<LV2_Feature> features_store_;
    std::vector<const LV2_Feature*> features_;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
};

class Lv2Subject final : public Subject {
  public:
    Lv2Subject(LilvWorld* world, const LilvPlugin* plugin, const Options& o)
        : host_(o), frames_(o.block), out_l_(o.block), out_r_(o.block) {
        LilvNode* name = lilv_plugin_get_name(plugin);
        name_ = std::string(lilv_node_as_string(name)) + " (LV2)";
        lilv_node_free(name);
        instance_ = lilv_plugin_instantiate(plugin, o.rate, host_.features());
        if (!instance_) throw std::runtime_error("cannot instantiate " + name_);
        host_.set_instance(instance_);

        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        controls_.assign(ports, 0.0f);
        std::vector<float> defaults(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        sequences_.resize(ports);
        const LV2_URID sequence_type = host_.urid(LV2_ATOM__Sequence);
        const LV2_URID chunk_type = host_.urid(LV2_ATOM__Chunk);
        uint32_t audio_in = 0, audio_out = 0;
        for (uint32_t p = 0; p < ports; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            const bool is_input = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio)) {
                if (is_input) {
                    inputs_.push_back(p);
                    ++audio_in;
                } else {
                    lilv_instance_connect_port(instance_, p,
                                               audio_out++ == 0 ? out_l_.data() : out_r_.data());
                }
            } else if (lilv_port_is_a(plugin, port, control)) {
                controls_[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
                lilv_instance_connect_port(instance_, p, &controls_[p]);
            } else if (lilv_port_is_a(plugin, port, atom)) {
                // An empty sequence in; room for the plug-in's events out.
                auto& buffer = sequences_[p];
                buffer.assign(8192 / sizeof(uint64_t), 0);
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
                if (is_input) {
                    seq->atom = {sizeof(LV2_Atom_Sequence_Body), sequence_type};
                } else {
                    seq->atom = {static_cast<uint32_t>(buffer.size() * sizeof(uint64_t) - sizeof(LV2_Atom)),
                                 chunk_type};
                    atom_outputs_.push_back(p);
                }
                lilv_instance_connect_port(instance_, p, seq);
            } else {
                lilv_instance_connect_port(instance_, p, nullptr);
            }
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(atom);
        lilv_node_free(input);
        if (audio_in != 2 || audio_out != 2) throw std::runtime_error(name_ + " is not stereo in and out");
        chunk_size_ = static_cast<uint32_t>(8192 - sizeof(LV2_Atom));
        chunk_type_ = chunk_type;
        lilv_instance_activate(instance_);
    }
    ~Lv2Subject() override {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
    }
    const std::string& name() const override { return name_; }
    void block(const Noise& noise, std::size_t b) override {
        // Inputs are read in place, as a host hands its buffers.
        lilv_instance_connect_port(instance_, inputs_[0], const_cast<float*>(noise.left(b, frames_)));
        lilv_instance_connect_port(instance_, inputs_[1], const_cast<float*>(noise.right(b, frames_)));
        for (uint32_t p : atom_outputs_)
            reinterpret_cast<LV2_Atom_Sequence*>(sequences_[p].data())->atom = {chunk_size_, chunk_type_};
        lilv_instance_run(instance_, frames_);
    }

  private:
    Lv2Host host_;
    std::string name_;
    LilvInstance* instance_ = nullptr;
    uint32_t frames_;
    std::vector<float> out_l_, out_r_;
    std::vector<float> controls_;
    std::vector<std::vector<uint64_t>> sequences_;
    std::vector<uint32_t> inputs_, atom_outputs_;
    uint32_t chunk_size_ = 0;
    LV2_URID chunk_type_ = 0;
};

// ---- the run ------------------------------------------------------------------------------------

int usage() {
    std::fprintf(stderr, "usage: bench_lilv [--rounds N] [--seconds S] [--rate HZ] [--block FRAMES] "
                         "[--clap LABEL=PATH ...] [--lv2 URI ...] [--no-engine]\n");
    return 2;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rounds" && has_value) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && has_value) {
            o.seconds = std::max(0.1, std::atof(argv[++i]));
        } else if (a == "--rate" && has_value) {
            o.rate = std::atof(argv[++i]);
        } else if (a == "--block" && has_value) {
            o.block = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--clap" && has_value) {
            const std::string v = argv[++i];
            const auto eq = v.find('=');
            if (eq == std::string::npos)
                o.claps.emplace_back("Brindlewick " + v, v);
            else
                o.claps.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--lv2" && has_value) {
            o.lv2.emplace_back(argv[++i]);
        } else if (a == "--no-engine") {
            o.engine = false;
        } else {
            return usage();
        }
    }
    if (o.claps.empty()) o.claps.emplace_back("Brindlewick (CLAP)", test_host::plugin_path());
    if (o.lv2.empty()) o.lv2.emplace_back("urn:dragonfly:plate");

    std::vector<std::unique_ptr<Subject>> subjects;
    int reference = -1;
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    for (std::size_t k = 0; k < o.lv2.size(); ++k) {
        LilvNode* uri = lilv_new_uri(world, o.lv2[k].c_str());
        const LilvPlugin* plugin = uri ? lilv_plugins_get_by_uri(plugins, uri) : nullptr;
        lilv_node_free(uri);
        if (!plugin) {
            std::printf("skipped %s: not installed (Debian: apt-get install dragonfly-reverb-lv2)\n",
                        o.lv2[k].c_str());
            continue;
        }
        try {
            subjects.push_back(std::make_unique<Lv2Subject>(world, plugin, o));
            if (k == 0) reference = static_cast<int>(subjects.size()) - 1;
        } catch (const std::exception& e) {
            std::printf("skipped %s: %s\n", o.lv2[k].c_str(), e.what());
        }
    }
    for (const auto& [label, path] : o.claps) {
        try {
            subjects.push_back(std::make_unique<ClapSubject>(label, path, o));
        } catch (const std::exception& e) {
            std::printf("skipped %s: %s\n", label.c_str(), e.what());
        }
    }
    if (o.engine) subjects.push_back(std::make_unique<EngineSubject>(o));
    if (subjects.empty()) return 1;

    const std::size_t blocks = static_cast<std::size_t>(o.seconds * o.rate / o.block);
    const std::size_t warmup = static_cast<std::size_t>(o.rate / o.block) + 1;
    const Noise noise((warmup + blocks) * o.block);
    std::vector<std::size_t> position(subjects.size(), 0);
    // A second of audio through each, so that every tail is running.
    for (std::size_t s = 0; s < subjects.size(); ++s)
        for (; position[s] < warmup; ++position[s])
            subjects[s]->block(noise, position[s]);

    std::printf("%zu rounds of %.1f s of stereo noise at %.0f Hz in blocks of %u frames\n",
                static_cast<std::size_t>(o.rounds), static_cast<double>(blocks) * o.block / o.rate, o.rate,
                o.block);
    std::vector<std::vector<double>> factors(subjects.size());
    for (int round = 0; round < o.rounds; ++round) {
        for (std::size_t k = 0; k < subjects.size(); ++k) {
            // Each round starts with another subject.
            const std::size_t s = (k + static_cast<std::size_t>(round)) % subjects.size();
            const double t0 = thread_seconds();
            for (std::size_t b = 0; b < blocks; ++b)
                subjects[s]->block(noise, position[s]++);
            const double t = thread_seconds() - t0;
            factors[s].push_back(static_cast<double>(blocks) * o.block / o.rate / t);
        }
    }

    // Then each block timed on its own (CPU time of this thread, so that
    // being descheduled does not count), in as many passes as rounds; each
    // quantile of the blocks' times is the least that a pass showed, so that
    // a block slowed by something else on the machine does not count as the
    // subject's worst.
    std::vector<std::vector<double>> block_us(subjects.size());
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        std::vector<double> pass(blocks);
        for (int round = 0; round < o.rounds; ++round) {
            for (std::size_t b = 0; b < blocks; ++b) {
                const double t0 = thread_seconds();
                subjects[s]->block(noise, position[s]++);
                pass[b] = (thread_seconds() - t0) * 1e6;
            }
            std::sort(pass.begin(), pass.end());
            if (round == 0) block_us[s] = pass;
            for (std::size_t b = 0; b < blocks; ++b)
                block_us[s][b] = std::min(block_us[s][b], pass[b]);
        }
    }

    std::printf("%-34s %12s %12s %12s %14s %12s %12s\n", "subject", "best x RT", "median x RT",
                reference >= 0 ? "best / ref" : "", "block median", "p99.9/med", "worst/med");
    const double ref =
        reference >= 0 ? *std::max_element(factors[reference].begin(), factors[reference].end()) : 0.0;
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        const double best = *std::max_element(factors[s].begin(), factors[s].end());
        const double block_median = block_us[s][block_us[s].size() / 2];
        const double p999 = block_us[s][block_us[s].size() * 999 / 1000];
        const double worst = block_us[s].back();
        char ratio[16] = "";
        if (reference >= 0) std::snprintf(ratio, sizeof ratio, "%.3f", best / ref);
        std::printf("%-34s %12.1f %12.1f %12s %11.2f us %12.2f %12.2f\n", subjects[s]->name().c_str(), best,
                    median(factors[s]), ratio, block_median, p999 / block_median, worst / block_median);
    }
    subjects.clear();
    lilv_world_free(world);
    return 0;
}
