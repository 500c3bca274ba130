// The product's audio part allocates nothing per frame, also while it fills
// spectrum frames for an open editor.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "src/audio_thread.hpp"

namespace {
// Switched on only around each process call, so allocations made by setup, the change set, the
// test framework and the spectrum reader stay out of the count; being thread_local, allocations on
// other threads never count.
thread_local bool t_counting = false;
// Running total of counted allocations on this thread; the test adds up the difference taken
// around each process call.
thread_local size_t t_allocations = 0;
} // namespace

// Replaces the global allocator for the whole test binary. A zero-byte request asks malloc for one
// byte so that a usable pointer comes back, and a failed malloc throws as plain new must.
void* operator new(size_t n) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow form too (std::stable_sort asks for its buffer with it): left
// to a sanitizer's allocator, its blocks would reach the free below.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) ++t_allocations;
    return std::malloc(n ? n : 1);
}
// Both delete forms free with std::free, which pairs with the malloc used by both new forms above.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

using namespace brindlewick;

TEST(ProductAudioAllocations, NoneWhileFillingSpectrumFrames) {
    static const clap_host_t clap_host{CLAP_VERSION, nullptr, "Test",  "",      "",
                                       "1",          nullptr, nullptr, nullptr, [](const clap_host_t*) {}};
    static const vremo_plugin::framework::host::HostProxy host(&clap_host);
    auto caps = std::make_shared<vremo_plugin::host_capabilities::HostCapabilities>();
    main_thread::BrindlewickMainThread main(
        {&host, std::make_shared<vremo_plugin::framework::api::main_thread::shell_handle::CommandQueue>(),
         caps});
    // The editor counts as open from the start, so each process call may also fill spectrum
    // frames, and those are the allocations this test looks for.
    auto editor_open = std::make_shared<std::atomic<bool>>(true);
    auto reset = std::make_shared<std::atomic<bool>>(false);
    auto part = audio_thread::BrindlewickAudioThread::activate({&host, editor_open, reset, caps},
                                                               {48000, 1, 512}, main, 3);
    ASSERT_TRUE(part.ok());
    auto pair = state::create_state_pair();
    tarvo::property_change::FieldChangeSet changes(parameters::kParameters.size());
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    auto& receiver = main.spectrum_receiver()->receiver;

    size_t frames_read = 0;
    size_t allocations = 0;
    // 96000 frames at 48000 Hz is two seconds of audio; every 4800th frame (one tenth of a second)
    // also requests a reset, so the reset path is counted as well.
    for (int i = 0; i < 96000; ++i) {
        float in[2] = {d(rng), d(rng)}, out[2];
        vremo_plugin::plugin::audio_thread::FrameRecord record{};
        record.input.emplace(in, 2);
        record.output.emplace(out, 2);
        if (i % 4800 == 0) reset->store(true);
        changes.clear();
        pair.audio->consume_field_changes(changes);
        t_counting = true;
        const auto before = t_allocations;
        (void)part.value()->process(record, nullptr, *pair.audio, changes);
        allocations += t_allocations - before;
        t_counting = false;
        // The editor's reader takes frames now and then.
        if (i % 512 == 0)
            while (receiver.try_pop_with([](brindlewick_cpp::SpectrumFrame&) {}))
                ++frames_read;
    }
    // Without a reader that actually received frames, zero allocations would not show that the
    // spectrum path ran.
    EXPECT_GT(frames_read, 10u);
    EXPECT_EQ(allocations, 0u);
    audio_thread::BrindlewickAudioThread::deactivate(std::move(part).value(), main);
}
