/*
 * Runs the fixed-hop STFT on single-precision FFTW plans. configure() builds the window, the
 * normalisation table, the sliding history and pending buffers, and the FFTW buffers and plans,
 * taking the shared planner lock for planning. Each step runs analyse() or analyseStereo() once an
 * interval of input has been written, then synthesise() or synthesiseStereo() after the caller
 * edits the spectra. Analysis windows the newest block, rotates its peak to FFT sample 0 and
 * transforms two channels per complex FFT. Synthesis inverts, overlap-adds into pending_ and
 * normalises the interval that is now complete into ready_.
 */
#include "engine/dynamic_stft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace brindlewick_cpp {

// A function-local static, so the mutex exists from the first call on, whatever the order of
// static initialisation.
std::mutex& fftw_planner_mutex() noexcept {
    static std::mutex mutex;
    return mutex;
}

namespace {

// FFTW keeps planner data for the life of the library; our copy is private to
// the plug-in, so it is released when the plug-in is unloaded (no plans are
// left by then: every engine has been destroyed with its instance).
struct PlannerRelease {
    // Calling the accessor here constructs its static mutex before this object, so the mutex is
    // destroyed after it and is still valid when the destructor locks it.
    PlannerRelease() { (void)fftw_planner_mutex(); } // outlives this object
    ~PlannerRelease() {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        fftwf_cleanup();
    }
} planner_release;

// Smallest power of two that is at least `block`, never below 4: block 1000 gives 1024, block 3
// gives 4.
std::size_t fft_size_for(std::size_t block) {
    std::size_t n = 4;
    while (n < block)
        n *= 2;
    return n;
}

// Approximate confined Gaussian over `block` samples with relative width
// sigma, scaled so that the squares summed at hop spacing average 1.
std::vector<float> acg_window(std::size_t block, std::size_t interval) {
    // Wider blocks relative to the hop get a narrower Gaussian: block 1024 with interval 256 gives
    // ratio 4 and sigma 0.3 / 2 = 0.15.
    const double sigma = 0.3 / std::sqrt(static_cast<double>(block) / static_cast<double>(interval));
    auto gauss = [sigma](double x) {
        const double r = x / (2.0 * sigma);
        return std::exp(-r * r);
    };
    // Subtracting the two shifted copies, weighted by this factor, brings the window close to zero
    // at both ends.
    const double edge = gauss(-0.5) / (gauss(0.5) + gauss(-1.5));
    std::vector<double> w(block);
    double sum_sq = 0.0;
    for (std::size_t i = 0; i < block; ++i) {
        const double x = (static_cast<double>(i) + 0.5) / static_cast<double>(block) - 0.5;
        w[i] = gauss(x) - edge * (gauss(x + 1.0) + gauss(x - 1.0));
        sum_sq += w[i] * w[i];
    }
    // After scaling, the squares over the whole block sum to `interval`, so each of the `interval`
    // hop-spaced sums averages 1.
    const double scale = std::sqrt(static_cast<double>(interval) / sum_sq);
    std::vector<float> out(block);
    for (std::size_t i = 0; i < block; ++i)
        out[i] = static_cast<float>(w[i] * scale);
    return out;
}

} // namespace

DynamicSTFT::~DynamicSTFT() {
    release();
}

void DynamicSTFT::release() noexcept {
    {
        // Plans are destroyed under the planner lock; the buffers are freed after it is released.
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        if (forward_plan_) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_plan_));
        if (inverse_plan_) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_plan_));
    }
    forward_plan_ = inverse_plan_ = nullptr;
    fftwf_free(time_);
    fftwf_free(freq_);
    fftwf_free(stereo_);
    time_ = freq_ = stereo_ = nullptr;
    for (ComplexF32* s : spectra_)
        fftwf_free(s);
    spectra_.clear();
}

void DynamicSTFT::configure(std::size_t channels, std::size_t block, std::size_t interval) {
    // Since interval must be at least 1 and at most block, block is also at least 1.
    if (channels == 0 || interval == 0 || interval > block)
        throw std::invalid_argument("DynamicSTFT: bad layout");
    release();
    channels_ = channels;
    block_ = block;
    interval_ = interval;
    fft_size_ = fft_size_for(block);
    // Window sample block / 2 goes to FFT sample 0; the rest of the block wraps around the end of
    // the FFT buffer.
    peak_ = block / 2;

    window_ = acg_window(block, interval);
    window2_.resize(2 * block);
    for (std::size_t i = 0; i < block; ++i)
        window2_[2 * i] = window2_[2 * i + 1] = window_[i];
    inverse_sum_.assign(interval, 0.0f);
    for (std::size_t p = 0; p < interval; ++p) {
        double sum = 0.0;
        for (std::size_t i = p; i < block; i += interval)
            sum += static_cast<double>(window_[i]) * window_[i];
        // The factor N cancels FFTW's unnormalised inverse, which scales its output by N.
        sum *= static_cast<double>(fft_size_);
        // A position that no window covers gets weight 0 rather than a division by zero.
        inverse_sum_[p] = sum > 0.0 ? static_cast<float>(1.0 / sum) : 0.0f;
    }
    inverse_frame_.resize(interval * channels);
    for (std::size_t p = 0; p < interval; ++p)
        for (std::size_t c = 0; c < channels; ++c)
            inverse_frame_[p * channels + c] = inverse_sum_[p];

    // Eight intervals of slack let the buffers slide before anything is moved back (see
    // advanceHistory and shiftPending).
    history_.assign((block + kSlideSteps * interval) * channels, 0.0f);
    pending_.assign((block + kSlideSteps * interval) * channels, 0.0f);
    ready_.assign(interval * channels, 0.0f);

    const std::size_t n = fft_size_;
    time_ = static_cast<ComplexF32*>(fftwf_malloc(sizeof(ComplexF32) * n));
    freq_ = static_cast<ComplexF32*>(fftwf_malloc(sizeof(ComplexF32) * n));
    if (!time_ || !freq_) throw std::bad_alloc();
    spectra_.assign(channels, nullptr);
    for (auto& s : spectra_) {
        s = static_cast<ComplexF32*>(fftwf_malloc(sizeof(ComplexF32) * (n / 2 + 1)));
        if (!s) throw std::bad_alloc();
    }
    if (channels == 2) {
        stereo_ = static_cast<ComplexF32*>(fftwf_malloc(sizeof(ComplexF32) * 2 * (n / 2 + 1)));
        if (!stereo_) throw std::bad_alloc();
    }
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        // Estimated plans: deterministic across runs and instances, and
        // planning touches no data. Out of place, which FFTW runs faster
        // than in place at these sizes.
        auto* t = reinterpret_cast<fftwf_complex*>(time_);
        auto* f = reinterpret_cast<fftwf_complex*>(freq_);
        const int size = static_cast<int>(n);
        forward_plan_ = fftwf_plan_dft_1d(size, t, f, FFTW_FORWARD, FFTW_ESTIMATE);
        inverse_plan_ = fftwf_plan_dft_1d(size, f, t, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    // A plan that could not be made is reported as std::bad_alloc, matching the other allocation
    // failures.
    if (!forward_plan_ || !inverse_plan_) throw std::bad_alloc();
    reset();
}

void DynamicSTFT::reset() noexcept {
    std::fill(history_.begin(), history_.end(), 0.0f);
    std::fill(pending_.begin(), pending_.end(), 0.0f);
    std::fill(ready_.begin(), ready_.end(), 0.0f);
    for (ComplexF32* s : spectra_)
        std::memset(s, 0, sizeof(ComplexF32) * (fft_size_ / 2 + 1));
    if (stereo_) std::memset(stereo_, 0, sizeof(ComplexF32) * 2 * (fft_size_ / 2 + 1));
    // The write position starts one block in, so the first analyses read zero history for the
    // older samples.
    in_ = history_.data() + block_ * channels_;
    out_ = ready_.data();
    pending_at_ = 0;
    since_step_ = 0;
}

void DynamicSTFT::transformPair(std::size_t c) noexcept {
    const std::size_t n = fft_size_;
    const std::size_t C = channels_;
    // in_ marks the end of the newest block, which starts block frames earlier.
    const float* x = in_ - block_ * C; // the newest block
    // Peak at sample 0: the samples before it wrap to the end.
    if (C == 2) {
        float* t = reinterpret_cast<float*>(time_);
        const float* w2 = window2_.data();
        // Interleaved stereo floats are already (left + i·right) complex samples, so the window is
        // multiplied in directly. With block 1000 and N 1024 (peak 500): samples 500–999 go to
        // 0–499, 500–523 are zero, and samples 0–499 go to 524–1023.
        kernels_->multiply_into(t, x + 2 * peak_, w2 + 2 * peak_, 2 * (block_ - peak_));
        std::fill(t + 2 * (block_ - peak_), t + 2 * (n - peak_), 0.0f);
        kernels_->multiply_into(t + 2 * (n - peak_), x, w2, 2 * peak_);
    } else {
        const float* w = window_.data();
        const bool pair = c + 1 < C;
        auto put = [&](std::size_t dst, std::size_t i) {
            time_[dst] = {x[i * C + c] * w[i], pair ? x[i * C + c + 1] * w[i] : 0.0f};
        };
        for (std::size_t i = peak_; i < block_; ++i)
            put(i - peak_, i);
        std::fill(time_ + (block_ - peak_), time_ + (n - peak_), ComplexF32{0.0f, 0.0f});
        for (std::size_t i = 0; i < peak_; ++i)
            put(n - peak_ + i, i);
    }
    fftwf_execute_dft(static_cast<fftwf_plan>(forward_plan_), reinterpret_cast<fftwf_complex*>(time_),
                      reinterpret_cast<fftwf_complex*>(freq_));
}

void DynamicSTFT::advanceHistory() noexcept {
    // The next interval is written after the newest block while there is
    // room; then the newest block moves back to the start.
    float* hist = history_.data();
    // With block 1024 and interval 256 the buffer holds 3072 frames. After eight steps in_ reaches
    // 3072, the next interval would pass the end, and the newest block moves back to the start.
    if (in_ + interval_ * channels_ > hist + history_.size()) {
        std::memmove(hist, in_ - block_ * channels_, sizeof(float) * block_ * channels_);
        in_ = hist + block_ * channels_;
    }
    since_step_ = 0;
}

void DynamicSTFT::analyse() noexcept {
    const std::size_t n = fft_size_;
    const std::size_t half = n / 2;
    // Channels are taken two at a time; an odd last channel is handled alone in the else branch.
    for (std::size_t c = 0; c < channels_; c += 2) {
        transformPair(c);
        ComplexF32* s = spectra_[c];
        if (c + 1 < channels_) {
            kernels_->split_pair_spectrum(freq_, n, s, spectra_[c + 1]);
            // Bin N/2 stays zero in both spectra, because Nyquist is carried in the imaginary part
            // of bin 0.
            spectra_[c + 1][half] = {0.0f, 0.0f};
        } else {
            // A lone last channel was paired with silence: only the real
            // part's spectrum, X[k] = (Z[k] + conj Z[N−k]) / 2.
            s[0] = {freq_[0].re, freq_[half].re};
            for (std::size_t k = 1; k < half; ++k)
                s[k] = {(freq_[k].re + freq_[n - k].re) * 0.5f, (freq_[k].im - freq_[n - k].im) * 0.5f};
        }
        s[half] = {0.0f, 0.0f};
    }
    advanceHistory();
}

void DynamicSTFT::analyseStereo() noexcept {
    const std::size_t half = fft_size_ / 2;
    transformPair(0);
    kernels_->split_stereo_spectrum(freq_, fft_size_, stereo_);
    // The extra last bin pair is kept zero, as the stereo layout requires.
    stereo_[2 * half] = stereo_[2 * half + 1] = {0.0f, 0.0f};
    advanceHistory();
}

void DynamicSTFT::shiftPending() noexcept {
    // The first `interval` frames were read since the last step: the window
    // moves on by an interval over frames that are still zero, and back to
    // the start of the buffer when it would pass the end, zeroing the rest.
    const std::size_t C = channels_;
    float* out = pending_.data();
    pending_at_ += interval_ * C;
    // When the next block would run past the end, the block − interval frames that still receive
    // overlap move to the start, and the rest is cleared. This keeps every frame after the live
    // block zero.
    if (pending_at_ + block_ * C > pending_.size()) {
        std::memmove(out, out + pending_at_, sizeof(float) * (block_ - interval_) * C);
        std::fill(out + (block_ - interval_) * C, out + pending_.size(), 0.0f);
        pending_at_ = 0;
    }
}

void DynamicSTFT::overlapAddPair(std::size_t c) noexcept {
    const std::size_t n = fft_size_;
    const std::size_t C = channels_;
    fftwf_execute_dft(static_cast<fftwf_plan>(inverse_plan_), reinterpret_cast<fftwf_complex*>(freq_),
                      reinterpret_cast<fftwf_complex*>(time_));
    float* out = pending_.data() + pending_at_;
    if (C == 2) {
        const float* t = reinterpret_cast<const float*>(time_);
        const float* w2 = window2_.data();
        // This reverses transformPair's rotation: the wrapped tail of the FFT output lands on the
        // first peak_ samples of the block.
        kernels_->multiply_add(out, t + 2 * (n - peak_), w2, 2 * peak_);
        kernels_->multiply_add(out + 2 * peak_, t, w2 + 2 * peak_, 2 * (block_ - peak_));
    } else {
        const float* w = window_.data();
        const bool pair = c + 1 < C;
        auto add = [&](std::size_t i, std::size_t src) {
            // The real part is channel c and the imaginary part is channel c + 1; for a lone
            // channel the imaginary part is ignored.
            out[i * C + c] += time_[src].re * w[i];
            if (pair) out[i * C + c + 1] += time_[src].im * w[i];
        };
        for (std::size_t i = 0; i < peak_; ++i)
            add(i, n - peak_ + i);
        for (std::size_t i = peak_; i < block_; ++i)
            add(i, i - peak_);
    }
}

void DynamicSTFT::finishOutput() noexcept {
    // These positions receive no later frame: normalise them now.
    kernels_->multiply_into(ready_.data(), pending_.data() + pending_at_, inverse_frame_.data(),
                            interval_ * channels_);
    // Reads restart at the beginning of the newly normalised interval.
    out_ = ready_.data();
}

void DynamicSTFT::synthesise() noexcept {
    const std::size_t n = fft_size_;
    const std::size_t half = n / 2;
    shiftPending();
    for (std::size_t c = 0; c < channels_; c += 2) {
        if (c + 1 < channels_) {
            kernels_->join_pair_spectrum(spectra_[c], spectra_[c + 1], n, freq_);
        } else {
            const ComplexF32* s = spectra_[c];
            // The packed half spectrum is rebuilt into a full Hermitian spectrum, so the inverse
            // of the lone channel is real in its real part.
            freq_[0] = {s[0].re, 0.0f};
            freq_[half] = {s[0].im, 0.0f};
            for (std::size_t k = 1; k < half; ++k) {
                freq_[k] = s[k];
                freq_[n - k] = {s[k].re, -s[k].im};
            }
        }
        overlapAddPair(c);
    }
    finishOutput();
}

void DynamicSTFT::synthesiseStereo() noexcept {
    // Pending output must shift before the overlap-add, so the new block lands one interval after
    // the previous one.
    shiftPending();
    kernels_->join_stereo_spectrum(stereo_, fft_size_, freq_);
    overlapAddPair(0);
    finishOutput();
}

} // namespace brindlewick_cpp
