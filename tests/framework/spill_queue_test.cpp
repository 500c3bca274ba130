/*
 * Single-threaded checks of the spill queue, and of turning main-to-audio parameter events into
 * host output events. The queue tests push past what the ring holds, drain through a callback and
 * compare the ids that come out against a counting sequence. One of them pushes from inside the
 * drain callback, to show that such a push keeps its place in the order. The last test copies the
 * raw bytes the host callback receives and checks each header and field.
 */
#include "plugin/src/shell/util/spill_queue.hpp"

#include <gtest/gtest.h>

#include "plugin/src/shell/events.hpp"

using namespace vremo_plugin::shell;
using events::MainToAudioParamEvent;

namespace {
// Collects ids in the order drain hands them over, so a test can compare the whole sequence at
// once.
std::vector<uint32_t> drain(util::SpillQueueRecv<MainToAudioParamEvent>& recv) {
    std::vector<uint32_t> ids;
    recv.drain([&](const MainToAudioParamEvent& e) { ids.push_back(e.id); });
    return ids;
}
// Returns from, from+1, ..., to-1: iota(0, 50) is the 50 ids 0 through 49, and the result is empty
// when from >= to.
std::vector<uint32_t> iota(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t i = from; i < to; ++i)
        v.push_back(i);
    return v;
}
} // namespace

TEST(SpillQueue, OverflowKeepsOrderUntilDrained) {
    auto [send, recv] = util::spill_queue<MainToAudioParamEvent>(44);
    for (uint32_t i = 0; i < 50; ++i)
        send.push({MainToAudioParamEvent::Value, i, 0.0});
    // 50 pushes overflow the ring, yet the drain still yields 0..49 in order, so the spilled
    // events come out after the ring's.
    EXPECT_EQ(drain(recv), iota(0, 50));

    // Once spilled, later pushes keep spilling even when the ring has room,
    // so a partial drain of the ring never lets them overtake.
    for (uint32_t i = 0; i < 45; ++i)
        send.push({MainToAudioParamEvent::Value, i, 0.0});
    std::vector<uint32_t> got;
    recv.drain([&](const MainToAudioParamEvent& ev) {
        got.push_back(ev.id);
        if (ev.id == 0)
            send.push({MainToAudioParamEvent::Value, 1000, 0.0}); // while the consumer reads the ring
    });
    std::vector<uint32_t> expected = iota(0, 45);
    expected.push_back(1000);
    // Event 1000 was pushed while id 0 was being read, before 1..44 came out, yet it arrives last,
    // after all 45 earlier ids.
    EXPECT_EQ(got, expected);

    // Drained: the ring is used again.
    send.push({MainToAudioParamEvent::Value, 7, 0.0});
    EXPECT_EQ(drain(recv), std::vector<uint32_t>{7});
}

TEST(SpillQueue, EventsAfterTheReceiverIsGoneAreDropped) {
    auto [send, recv] = util::spill_queue<MainToAudioParamEvent>(2);
    { auto gone = std::move(recv); }
    for (uint32_t i = 0; i < 10; ++i)
        send.push({MainToAudioParamEvent::Value, i, 0.0}); // no crash, no leak
}

TEST(ParamEvents, CarryTheCoreFieldsTheHostExpects) {
    struct Out {
        std::vector<std::vector<uint8_t>> events;
        bool accept = true;
    } sink;
    // The host callback copies header->size bytes of each event, so the test can check the exact
    // layout. It returns accept, which lets the test make the host refuse.
    clap_output_events_t out{&sink, [](const clap_output_events_t* l, const clap_event_header_t* h) {
                                 auto& s = *static_cast<Out*>(l->ctx);
                                 if (!s.accept) return false;
                                 const auto* b = reinterpret_cast<const uint8_t*>(h);
                                 s.events.emplace_back(b, b + h->size);
                                 return true;
                             }};
    EXPECT_EQ(events::push_param_event(&out, {MainToAudioParamEvent::Value, 4, 0.25}),
              events::PushResult::Pushed);
    EXPECT_EQ(events::push_param_event(&out, {MainToAudioParamEvent::GestureBegin, 4, 0}),
              events::PushResult::Pushed);
    EXPECT_EQ(events::push_param_event(&out, {MainToAudioParamEvent::GestureEnd, 4, 0}),
              events::PushResult::Pushed);
    EXPECT_EQ(events::push_param_event(&out, {MainToAudioParamEvent::Value, CLAP_INVALID_ID, 0}),
              events::PushResult::InvalidId);
    sink.accept = false;
    EXPECT_EQ(events::push_param_event(&out, {MainToAudioParamEvent::Value, 4, 0}),
              events::PushResult::Refused);
    // A null push callback is reported as Refused, not called.
    clap_output_events_t no_push{&sink, nullptr};
    EXPECT_EQ(events::push_param_event(&no_push, {MainToAudioParamEvent::Value, 4, 0}),
              events::PushResult::Refused);

    // Only the three Pushed events reached the sink; the invalid id and both refusals added
    // nothing.
    ASSERT_EQ(sink.events.size(), 3u);
    const auto& v = *reinterpret_cast<const clap_event_param_value_t*>(sink.events[0].data());
    // 56 is the size of the whole param-value event; the null cookie and the -1 in note_id,
    // port_index, channel and key are what push_param_event fills in.
    EXPECT_EQ(v.header.size, 56u);
    EXPECT_EQ(v.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(v.header.time, 0u);
    EXPECT_EQ(v.header.space_id, 0u);
    EXPECT_EQ(v.header.flags, 0u);
    EXPECT_EQ(v.param_id, 4u);
    EXPECT_EQ(v.cookie, nullptr);
    EXPECT_EQ(v.note_id, -1);
    EXPECT_EQ(v.port_index, -1);
    EXPECT_EQ(v.channel, -1);
    EXPECT_EQ(v.key, -1);
    EXPECT_EQ(v.value, 0.25);
    const auto& b = *reinterpret_cast<const clap_event_param_gesture_t*>(sink.events[1].data());
    EXPECT_EQ(b.header.size, 20u);
    EXPECT_EQ(b.header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(reinterpret_cast<const clap_event_header_t*>(sink.events[2].data())->type,
              CLAP_EVENT_PARAM_GESTURE_END);
}
