// Processing allocates nothing: a counting replacement of the global
// allocation functions watches the audio-thread calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "src/brindlewick_cpp/brindlewick.hpp"

namespace {
// thread_local, so only allocations on the thread that sets the flag are counted.
thread_local bool g_counting = false;
// Atomic because the replaced operators can run on any thread at the same time.
std::atomic<long> g_allocations{0};

// Asks malloc for at least one byte, since malloc(0) may return null while operator new must
// return a usable pointer. Allocation failure throws bad_alloc, as the throwing forms require.
void* counted(std::size_t size) {
    if (g_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

// Replacing the global operators routes every new in the test program through the counter. Every
// delete form matches with free.
void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
// The nothrow form turns the counted call's bad_alloc into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept {
    return operator new(size, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using brindlewick_cpp::Brindlewick;
using brindlewick_cpp::EngineParams;

// The engine and frame.reserve run before counting starts, so spectrum_frame_into can fill the
// frame without growing it. Each density gets a fresh engine.
TEST(Allocation, ProcessingAllocatesNothing) {
    for (const float density : {1.0f, 0.4f}) {
        auto created = Brindlewick::create(44100.0, 1);
        ASSERT_TRUE(created);
        Brindlewick engine = std::move(created).value();
        brindlewick_cpp::SpectrumFrame frame;
        frame.reserve(engine.band_count());

        EngineParams p;
        p.mix = 1.0f;
        p.sparkle_density = density;
        p.shimmer = 0.7f;
        uint32_t x = 1;
        long ready = 0;
        g_allocations = 0;
        g_counting = true;
        for (int i = 0; i < 44100; ++i) {
            x = x * 1664525u + 1013904223u;
            const float in = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
            // Decay alternates every 4410 samples, 3 for samples 0–4409 and 0 for 4410–8819 and so
            // on, so fades keep starting under the counter.
            p.decay = (i / 4410) % 2 ? 0.0f : 3.0f; // parameter changes start fades
            (void)engine.set_params(p);
            // A reset halfway through the second must also allocate nothing.
            if (i == 20000) engine.reset();
            engine.request_meters(true);
            (void)engine.process_stereo_frame(in, -in);
            if (engine.spectrum_frame_into(frame)) ++ready;
        }
        g_counting = false;
        EXPECT_EQ(g_allocations.load(), 0) << "density " << density;
        // A second of audio should produce well over 150 spectrum frames, so the spectrum path is
        // truly exercised.
        EXPECT_GT(ready, 150);
    }
}

// The counter itself works: the allocating spectrum getters are seen.
TEST(Allocation, CounterSeesAllocations) {
    // spectrum_frame() returns a new value, so at least 5 counted allocations prove the counter
    // works.
    auto created = Brindlewick::create(48000.0, 1);
    ASSERT_TRUE(created);
    Brindlewick engine = std::move(created).value();
    g_allocations = 0;
    g_counting = true;
    bool got = false;
    for (int i = 0; i < 480 && !got; ++i) {
        engine.request_meters(true);
        (void)engine.process_stereo_frame(0.1f, 0.1f);
        got = engine.spectrum_frame().has_value();
    }
    g_counting = false;
    EXPECT_TRUE(got);
    EXPECT_GE(g_allocations.load(), 5);
}

} // namespace
