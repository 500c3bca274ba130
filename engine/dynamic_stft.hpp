// Short-time Fourier transform with a fixed hop: windowed analysis of the
// newest block, packed real spectra, and weighted overlap-add resynthesis
// whose output is normalised by the summed window products, so a spectrum
// left as analysed reproduces the input, delayed by one block.
//
// Analysis and synthesis use the same approximate confined Gaussian window,
// scaled so that its squares summed at hop spacing average 1. Blocks are laid
// into the FFT buffer with the window's peak at sample 0. Spectra hold N/2
// complex bins; bin 0 carries DC in its real part and Nyquist in its
// imaginary part.
//
// configure() allocates and plans (never on the audio thread); everything
// else is allocation-free.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace brindlewick_cpp {

// FFTW's planner is not thread-safe: every plan made or destroyed in this
// module goes through this one lock.
std::mutex& fftw_planner_mutex() noexcept;

struct ComplexF32 {
    float re;
    float im;
};

enum class WindowShape { ApproximateConfinedGaussian = 1 };

class DynamicSTFT {
  public:
    DynamicSTFT() = default;
    ~DynamicSTFT();
    DynamicSTFT(const DynamicSTFT&) = delete;
    DynamicSTFT& operator=(const DynamicSTFT&) = delete;

    // Sizes the transform: FFT size N = the next power of two of at least the
    // block (and at least 4). Clears all history. Throws std::bad_alloc.
    void configure(std::size_t channels, std::size_t block, std::size_t interval);

    // Clears the input history and pending output; the window sums stay as in
    // steady state, so output fades in from the first frame.
    void reset() noexcept;

    std::size_t channels() const noexcept { return channels_; }
    std::size_t blockSamples() const noexcept { return block_; }
    std::size_t fftSamples() const noexcept { return fft_size_; }
    std::size_t bins() const noexcept { return fft_size_ / 2; }
    std::size_t interval() const noexcept { return interval_; }
    // Delay from input to output with an unchanged spectrum.
    std::size_t latency() const noexcept { return block_; }
    std::size_t samplesSinceStep() const noexcept { return since_step_; }
    const std::vector<float>& window() const noexcept { return window_; }

    // Input: write up to interval − samplesSinceStep() samples per channel at
    // the write position, then moveInput() once for all channels.
    float* inputPosition(std::size_t channel) noexcept { return history_ptr_[channel] + in_pos_; }
    void moveInput(std::size_t count) noexcept {
        in_pos_ += count;
        since_step_ += count;
    }

    // Output: the normalised pending output at the read position, valid for
    // as many samples as were written since the last step.
    const float* outputPosition(std::size_t channel) const noexcept { return ready_ptr_[channel] + out_pos_; }
    void moveOutput(std::size_t count) noexcept { out_pos_ += count; }

    // Once samplesSinceStep() == interval(): analyse every channel into its
    // spectrum, let the caller edit the spectra, then synthesise.
    void analyse() noexcept;
    ComplexF32* spectrum(std::size_t channel) noexcept { return spectra_[channel]; }
    void synthesise() noexcept;

  private:
    void release() noexcept;

    std::size_t channels_ = 0;
    std::size_t block_ = 0;
    std::size_t interval_ = 0;
    std::size_t fft_size_ = 0;
    std::size_t peak_ = 0; // window sample placed at FFT sample 0

    std::vector<float> window_;
    std::vector<float> inverse_sum_; // 1 / summed N·w² at each of the first `interval` output positions

    std::vector<std::vector<float>> history_; // block + interval samples; newest block ends at in_pos_
    std::vector<std::vector<float>> pending_; // block samples, relative to the last step
    std::vector<std::vector<float>> ready_;   // interval normalised samples, relative to the last step
    std::vector<float*> history_ptr_;
    std::vector<float*> ready_ptr_;
    std::size_t in_pos_ = 0;
    std::size_t out_pos_ = 0;
    std::size_t since_step_ = 0;

    float* time_ = nullptr;                // N samples, FFTW-aligned
    std::vector<ComplexF32*> spectra_;     // N/2 + 1 bins each, FFTW-aligned
    void* forward_plan_ = nullptr;         // fftwf_plan
    void* inverse_plan_ = nullptr;         // fftwf_plan
};

} // namespace brindlewick_cpp
