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
// Channels go through the transforms in pairs: one complex FFT of
// (first + i·second) gives both real spectra, which are split by conjugate
// symmetry; the inverse joins two half spectra into one complex inverse.
// Samples are held frame by frame (the channels of one frame side by side),
// so a channel pair is already the complex signal the FFT needs.
//
// configure() allocates and plans (never on the audio thread); everything
// else is allocation-free.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "engine/kernels.hpp"

namespace brindlewick_cpp {

// FFTW's planner is not thread-safe: every plan made or destroyed in this
// module goes through this one lock.
std::mutex& fftw_planner_mutex() noexcept;

enum class WindowShape { ApproximateConfinedGaussian = 1 };

class DynamicSTFT {
  public:
    explicit DynamicSTFT(const Kernels& kernels = brindlewick_cpp::kernels()) noexcept : kernels_(&kernels) {}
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

    // Input and output are frames of channels() samples: sample i of a
    // channel sits channels() floats after sample i − 1.
    //
    // Input: write up to interval − samplesSinceStep() samples per channel at
    // the write position, then moveInput() once for all channels.
    float* inputPosition(std::size_t channel) noexcept { return in_ + channel; }
    void moveInput(std::size_t count) noexcept {
        in_ += count * channels_;
        since_step_ += count;
    }

    // Output: the normalised pending output at the read position, valid for
    // as many samples as were written since the last step.
    const float* outputPosition(std::size_t channel) const noexcept { return out_ + channel; }
    void moveOutput(std::size_t count) noexcept { out_ += count * channels_; }
    // moveInput(1) and moveOutput(1) for two channels.
    void moveFrame() noexcept {
        in_ += 2;
        out_ += 2;
        ++since_step_;
    }
    // moveInput(n) and moveOutput(n) for two channels.
    void moveFrames(std::size_t n) noexcept {
        in_ += 2 * n;
        out_ += 2 * n;
        since_step_ += n;
    }

    // Once samplesSinceStep() == interval(): analyse every channel into its
    // spectrum, let the caller edit the spectra, then synthesise.
    void analyse() noexcept;
    ComplexF32* spectrum(std::size_t channel) noexcept { return spectra_[channel]; }
    void synthesise() noexcept;

    // The same for two channels with their spectra side by side: bin k of
    // the first channel, then bin k of the second, N/2 + 1 bins (the last
    // one zero), so that both channels of a bin are read and written at
    // once. Only when channels() == 2; spectrum() is not used then.
    void analyseStereo() noexcept;
    ComplexF32* stereoSpectrum() noexcept { return stereo_; }
    void synthesiseStereo() noexcept;

  private:
    void release() noexcept;
    // Windowed newest block of channels c and c + 1 (silence when there is
    // no c + 1) into time_, transformed into freq_.
    void transformPair(std::size_t c) noexcept;
    // Inverse transform of freq_ into time_, added into pending_ for
    // channels c and c + 1.
    void overlapAddPair(std::size_t c) noexcept;
    void advanceHistory() noexcept;
    void shiftPending() noexcept;
    void finishOutput() noexcept;

    const Kernels* kernels_;
    std::size_t channels_ = 0;
    std::size_t block_ = 0;
    std::size_t interval_ = 0;
    std::size_t fft_size_ = 0;
    std::size_t peak_ = 0; // window sample placed at FFT sample 0

    std::vector<float> window_;
    std::vector<float> window2_;       // each window value twice, for a channel pair
    std::vector<float> inverse_sum_;   // 1 / summed N·w² at each of the first `interval` output positions
    std::vector<float> inverse_frame_; // the same for every sample of those frames

    // History and pending output move along buffers longer than they are,
    // so that they are moved back only every kSlideSteps steps.
    static constexpr std::size_t kSlideSteps = 8;
    std::vector<float> history_; // (block + kSlideSteps · interval) frames; the newest block ends at in_
    // (block + kSlideSteps · interval) frames: block frames from pending_at_,
    // relative to the last step; every frame after them is zero.
    std::vector<float> pending_;
    std::size_t pending_at_ = 0;
    std::vector<float> ready_; // interval normalised frames, relative to the last step
    float* in_ = nullptr;
    const float* out_ = nullptr;
    std::size_t since_step_ = 0;

    ComplexF32* time_ = nullptr;       // N complex samples, FFTW-aligned
    ComplexF32* freq_ = nullptr;       // N complex bins, FFTW-aligned
    std::vector<ComplexF32*> spectra_; // N/2 + 1 bins each, FFTW-aligned
    ComplexF32* stereo_ = nullptr;     // 2 · (N/2 + 1) bins when channels == 2, FFTW-aligned
    void* forward_plan_ = nullptr;     // fftwf_plan
    void* inverse_plan_ = nullptr;     // fftwf_plan
};

} // namespace brindlewick_cpp
