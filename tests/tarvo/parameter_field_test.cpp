/*
 * Tests ParameterField, where create_pair returns two linked halves, main and audio, that share
 * one id. Each half clamps its base into the given range and reports its own changes when consume
 * drains them into a FieldChangeSet. A half sees a base written by the other half only after
 * calling poll_other. The tests consume both halves first so that the starting change does not
 * hide later ones. The last test covers FieldChangeSet on its own: fixed capacity, insertion
 * order, append and clear.
 */
#include "tarvo/src/property.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tarvo::property::ParameterField;
using tarvo::property_change::FieldChangeSet;

namespace {
std::vector<uint32_t> consume(ParameterField<float>& f) {
    FieldChangeSet set(4);
    f.consume(set);
    return set.to_vector();
}
} // namespace

TEST(ParameterField, CreationClampsDefaultAndMarksBothHalvesChanged) {
    // The default 2.0 lies above the range [0, 1], so both halves start at the clamped 1.0, and
    // each half has id 3 pending exactly once.
    auto [main, audio] = ParameterField<float>::create_pair(3, 2.0f, 0.0, 1.0);
    EXPECT_EQ(main.base(), 1.0);
    EXPECT_EQ(main.value(), 1.0f);
    EXPECT_EQ(audio.base(), 1.0);
    EXPECT_EQ(consume(main), std::vector<uint32_t>{3});
    EXPECT_EQ(consume(audio), std::vector<uint32_t>{3});
    EXPECT_TRUE(consume(main).empty());
    // Tone-like default: the f32 default widened, as every reader shows it.
    auto [tone, tone_audio] = ParameterField<float>::create_pair(2, 0.8f, 0.0, 1.0);
    EXPECT_EQ(tone.base(), 0.800000011920929);
}

TEST(ParameterField, InvalidRangeIsFatal) {
    using F = ParameterField<float>;
    // A reversed range (min 1.0 above max 0.0) and a NaN bound both throw FatalError instead of
    // building a pair.
    EXPECT_THROW(F::create_pair(0, 0.0f, 1.0, 0.0), vremo_plugin::FatalError);
    EXPECT_THROW(F::create_pair(0, 0.0f, std::nan(""), 1.0), vremo_plugin::FatalError);
}

TEST(ParameterField, SetBaseClampsPublishesAndIgnoresEqualAndNaN) {
    auto [main, audio] = ParameterField<float>::create_pair(0, 0.5f, 0.0, 1.0);
    consume(main);
    consume(audio);

    // Writing the base it already holds returns false, marks nothing changed and publishes nothing
    // to the audio half.
    EXPECT_FALSE(main.set_base(0.5));
    EXPECT_FALSE(main.changed());
    EXPECT_FALSE(audio.poll_other());

    // 2.0 clamps to 1.0. The write is published, so audio.poll_other takes it and then reports id
    // 0 as changed on the audio side.
    EXPECT_TRUE(main.set_base(2.0));
    EXPECT_EQ(main.base(), 1.0);
    EXPECT_TRUE(audio.poll_other());
    EXPECT_EQ(audio.base(), 1.0);
    EXPECT_EQ(consume(audio), std::vector<uint32_t>{0});

    // NaN is rejected and the base stays at 1.0. Negative infinity is not rejected; it clamps to
    // the lower bound 0.0 and counts as a change.
    EXPECT_FALSE(main.set_base(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(main.base(), 1.0);
    EXPECT_TRUE(main.set_base(-std::numeric_limits<double>::infinity()));
    EXPECT_EQ(main.base(), 0.0);
}

TEST(ParameterField, ModulationIsUnclampedButValueIsClamped) {
    auto [main, audio] = ParameterField<float>::create_pair(0, 0.8f, 0.0, 1.0);
    // Modulation is stored as given and only added in value(). 0.8 + 0.3 = 1.1 clamps to 1.0,
    // while base and modulation keep their own values. With -0.3 the sum is 0.5, which is checked
    // with FLOAT_EQ because of float rounding. Setting the same modulation again returns false.
    EXPECT_TRUE(audio.set_modulation(0.3));
    EXPECT_EQ(audio.value(), 1.0f);
    EXPECT_EQ(audio.base(), 0.800000011920929);
    EXPECT_EQ(audio.modulation(), 0.3);
    EXPECT_TRUE(audio.set_modulation(-0.3));
    EXPECT_FLOAT_EQ(audio.value(), 0.5f);
    EXPECT_TRUE(audio.set_modulation(0.0));
    EXPECT_EQ(audio.value(), 0.8f);
    EXPECT_FALSE(audio.set_modulation(0.0));
}

TEST(ParameterField, PollTakesOnlyTheNewestAndNeverPublishesBack) {
    auto [main, audio] = ParameterField<float>::create_pair(5, 0.0f, 0.0, 1.0);
    consume(main);
    // Two writes land before main polls. main takes only the newest, 0.7, and reports id 5 once.
    audio.set_base(0.2);
    audio.set_base(0.7);
    EXPECT_TRUE(main.poll_other());
    EXPECT_EQ(main.base(), 0.7);
    EXPECT_EQ(consume(main), std::vector<uint32_t>{5});
    // Nothing new was published since the last poll, so it returns false.
    EXPECT_FALSE(main.poll_other());
    // Taking the audio value published nothing to the audio half.
    consume(audio);
    EXPECT_FALSE(audio.poll_other());
}

TEST(FieldChangeSet, FixedCapacityKeepsInsertionOrder) {
    // Capacity 11 holds 11 distinct ids. The id 13294 is accepted, so ids are not limited by the
    // capacity. When the set is full, an id already present is accepted without being added again,
    // and a new id throws FatalError.
    FieldChangeSet set(11);
    for (uint32_t id : {0u, 13294u, 7u, 8u, 9u, 1u, 2u, 3u, 4u, 6u, 5u})
        set.insert(id);
    EXPECT_EQ(set.len(), 11u);
    set.insert(7); // present: accepted even when full
    EXPECT_THROW(set.insert(12), vremo_plugin::FatalError);
    EXPECT_EQ(set.to_vector(), (std::vector<uint32_t>{0, 13294, 7, 8, 9, 1, 2, 3, 4, 6, 5}));

    FieldChangeSet a(4), b(4);
    a.insert(3);
    a.insert(1);
    b.insert(1);
    b.insert(2);
    // append adds b's ids after a's and skips the duplicate 1: {3, 1} plus {1, 2} gives {3, 1, 2}.
    // clear empties the set and keeps its capacity of 4.
    a.append(b);
    EXPECT_EQ(a.to_vector(), (std::vector<uint32_t>{3, 1, 2}));
    a.clear();
    EXPECT_TRUE(a.is_empty());
    EXPECT_EQ(a.capacity(), 4u);
}
