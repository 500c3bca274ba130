#include "engine/dynamic_stft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace brindlewick_cpp {

std::mutex& fftw_planner_mutex() noexcept {
    static std::mutex mutex;
    return mutex;
}

namespace {

// FFTW keeps planner data for the life of the library; our copy is private to
// the plug-in, so it is released when the plug-in is unloaded (no plans are
// left by then: every engine has been destroyed with its instance).
struct PlannerRelease {
    PlannerRelease() { (void)fftw_planner_mutex(); } // outlives this object
    ~PlannerRelease() {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        fftwf_cleanup();
    }
} planner_release;

std::size_t fft_size_for(std::size_t block) {
    std::size_t n = 4;
    while (n < block) n *= 2;
    return n;
}

// Approximate confined Gaussian over `block` samples with relative width
// sigma, scaled so that the squares summed at hop spacing average 1.
std::vector<float> acg_window(std::size_t block, std::size_t interval) {
    const double sigma = 0.3 / std::sqrt(static_cast<double>(block) / static_cast<double>(interval));
    auto gauss = [sigma](double x) {
        const double r = x / (2.0 * sigma);
        return std::exp(-r * r);
    };
    const double edge = gauss(-0.5) / (gauss(0.5) + gauss(-1.5));
    std::vector<double> w(block);
    double sum_sq = 0.0;
    for (std::size_t i = 0; i < block; ++i) {
        const double x = (static_cast<double>(i) + 0.5) / static_cast<double>(block) - 0.5;
        w[i] = gauss(x) - edge * (gauss(x + 1.0) + gauss(x - 1.0));
        sum_sq += w[i] * w[i];
    }
    const double scale = std::sqrt(static_cast<double>(interval) / sum_sq);
    std::vector<float> out(block);
    for (std::size_t i = 0; i < block; ++i) out[i] = static_cast<float>(w[i] * scale);
    return out;
}

} // namespace

DynamicSTFT::~DynamicSTFT() { release(); }

void DynamicSTFT::release() noexcept {
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        if (forward_plan_) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_plan_));
        if (inverse_plan_) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_plan_));
    }
    forward_plan_ = inverse_plan_ = nullptr;
    fftwf_free(time_);
    time_ = nullptr;
    for (ComplexF32* s : spectra_) fftwf_free(s);
    spectra_.clear();
}

void DynamicSTFT::configure(std::size_t channels, std::size_t block, std::size_t interval) {
    if (channels == 0 || interval == 0 || interval > block) throw std::invalid_argument("DynamicSTFT: bad layout");
    release();
    channels_ = channels;
    block_ = block;
    interval_ = interval;
    fft_size_ = fft_size_for(block);
    peak_ = block / 2;

    window_ = acg_window(block, interval);
    inverse_sum_.assign(interval, 0.0f);
    for (std::size_t p = 0; p < interval; ++p) {
        double sum = 0.0;
        for (std::size_t i = p; i < block; i += interval) sum += static_cast<double>(window_[i]) * window_[i];
        sum *= static_cast<double>(fft_size_);
        inverse_sum_[p] = sum > 0.0 ? static_cast<float>(1.0 / sum) : 0.0f;
    }

    history_.assign(channels, std::vector<float>(block + interval, 0.0f));
    pending_.assign(channels, std::vector<float>(block, 0.0f));
    ready_.assign(channels, std::vector<float>(interval, 0.0f));
    history_ptr_.resize(channels);
    ready_ptr_.resize(channels);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        history_ptr_[ch] = history_[ch].data();
        ready_ptr_[ch] = ready_[ch].data();
    }

    time_ = static_cast<float*>(fftwf_malloc(sizeof(float) * fft_size_));
    if (!time_) throw std::bad_alloc();
    spectra_.assign(channels, nullptr);
    for (auto& s : spectra_) {
        s = static_cast<ComplexF32*>(fftwf_malloc(sizeof(ComplexF32) * (fft_size_ / 2 + 1)));
        if (!s) throw std::bad_alloc();
    }
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        // Estimated plans: deterministic across runs and instances, and
        // planning touches no data. Channels share the plans (same alignment).
        auto* spectrum = reinterpret_cast<fftwf_complex*>(spectra_[0]);
        const int n = static_cast<int>(fft_size_);
        forward_plan_ = fftwf_plan_dft_r2c_1d(n, time_, spectrum, FFTW_ESTIMATE);
        inverse_plan_ = fftwf_plan_dft_c2r_1d(n, spectrum, time_, FFTW_ESTIMATE);
    }
    if (!forward_plan_ || !inverse_plan_) throw std::bad_alloc();
    reset();
}

void DynamicSTFT::reset() noexcept {
    for (auto& h : history_) std::fill(h.begin(), h.end(), 0.0f);
    for (auto& p : pending_) std::fill(p.begin(), p.end(), 0.0f);
    for (auto& r : ready_) std::fill(r.begin(), r.end(), 0.0f);
    for (ComplexF32* s : spectra_) std::memset(s, 0, sizeof(ComplexF32) * (fft_size_ / 2 + 1));
    in_pos_ = block_;
    out_pos_ = 0;
    since_step_ = 0;
}

void DynamicSTFT::analyse() noexcept {
    const std::size_t n = fft_size_;
    const std::size_t half = n / 2;
    const float* w = window_.data();
    for (std::size_t c = 0; c < channels_; ++c) {
        float* hist = history_[c].data();
        const float* x = hist + (in_pos_ - block_);
        // Peak at sample 0: the samples before it wrap to the end.
        for (std::size_t i = peak_; i < block_; ++i) time_[i - peak_] = x[i] * w[i];
        std::fill(time_ + (block_ - peak_), time_ + (n - peak_), 0.0f);
        for (std::size_t i = 0; i < peak_; ++i) time_[n - peak_ + i] = x[i] * w[i];

        ComplexF32* spectrum = spectra_[c];
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_plan_), time_, reinterpret_cast<fftwf_complex*>(spectrum));
        spectrum[0].im = spectrum[half].re; // packed: Nyquist in bin 0's imaginary part
        spectrum[half] = {0.0f, 0.0f};

        std::memmove(hist, hist + (in_pos_ - block_), sizeof(float) * block_);
    }
    in_pos_ = block_;
    since_step_ = 0;
}

void DynamicSTFT::synthesise() noexcept {
    const std::size_t n = fft_size_;
    const std::size_t half = n / 2;
    const float* w = window_.data();
    const float* inv = inverse_sum_.data();
    for (std::size_t c = 0; c < channels_; ++c) {
        ComplexF32* spectrum = spectra_[c];
        spectrum[half] = {spectrum[0].im, 0.0f};
        spectrum[0].im = 0.0f;
        fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_plan_), reinterpret_cast<fftwf_complex*>(spectrum), time_);

        // The first `interval` positions were read since the last step.
        float* out = pending_[c].data();
        std::memmove(out, out + interval_, sizeof(float) * (block_ - interval_));
        std::fill(out + (block_ - interval_), out + block_, 0.0f);
        for (std::size_t i = 0; i < peak_; ++i) out[i] += time_[n - peak_ + i] * w[i];
        for (std::size_t i = peak_; i < block_; ++i) out[i] += time_[i - peak_] * w[i];

        // These positions receive no later frame: normalise them now.
        float* ready = ready_[c].data();
        for (std::size_t p = 0; p < interval_; ++p) ready[p] = out[p] * inv[p];
    }
    out_pos_ = 0;
}

} // namespace brindlewick_cpp
