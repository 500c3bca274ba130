// The parameter extension as a host sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "tests/host/test_host.hpp"
#include "tests/support/parameter_rows.hpp"

using namespace test_host;
using test_support::kParameterRows;
using test_support::kUnknownId;

namespace {

// Each test gets a fresh library, host and instance. SetUp stops the test when init failed or the
// plug-in offers no params extension, then clears the host log so every logged() check sees only
// the test's own calls.
class Params : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(instance.init_ok());
        ASSERT_NE(params, nullptr);
        host.clear_logs();
    }

    // True when some host log line contains `text`.
    bool logged(const std::string& text) const {
        // Copies the host's log entries and answers true on the first message that contains `text`
        // anywhere, not only at its start.
        const auto logs = host.logs();
        return std::any_of(logs.begin(), logs.end(),
                           [&](const LogEntry& e) { return e.message.find(text) != std::string::npos; });
    }

    std::optional<std::string> text_of(clap_id id, double value, uint32_t size = 256) {
        // The buffer is prefilled with '\x7F', not NUL, so the text read back ends at the NUL the
        // plug-in wrote. A false answer gives nullopt, whatever the buffer holds.
        std::string buffer(size, '\x7F');
        if (!params->value_to_text(p, id, value, buffer.data(), size)) return std::nullopt;
        return std::string(buffer.c_str());
    }

    std::optional<double> value_of(clap_id id, const char* text) {
        // The -123.0 seed is never returned: a false answer gives nullopt, and a true one answers
        // the value the plug-in wrote.
        double v = -123.0;
        if (!params->text_to_value(p, id, text, &v)) return std::nullopt;
        return v;
    }

    // Members initialise in declaration order: instance needs lib and host, and p and params are
    // read from instance, so this order must stay.
    PluginLibrary lib;
    TestHost host;
    Instance instance{lib, host};
    const clap_plugin_t* p = instance.plugin();
    const clap_plugin_params_t* params = instance.params();
};

} // namespace

TEST_F(Params, EveryParameterInIndexOrder) {
    const auto& rows = kParameterRows;
    // The plug-in's count must match the shared row table, and index i must answer row i's id,
    // which ties index order to the table.
    ASSERT_EQ(params->count(p), rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i) {
        clap_param_info_t info;
        // Filling info with 0xAB means any field that get_info leaves unwritten fails its check
        // instead of passing as zero.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(params->get_info(p, i, &info)) << i;
        EXPECT_EQ(info.id, rows[i].id) << i;
        EXPECT_EQ(info.flags, 0x8420u) << i;
        EXPECT_EQ(info.cookie, nullptr) << i;
        EXPECT_STREQ(info.name, rows[i].name) << i;
        EXPECT_STREQ(info.module, "") << i;
        EXPECT_EQ(info.min_value, rows[i].min) << i;
        EXPECT_EQ(info.max_value, rows[i].max) << i;
        EXPECT_EQ(info.default_value, rows[i].def) << i;
        // Right after creation, each parameter's value is its default.
        EXPECT_EQ(instance.param_value(rows[i].id), rows[i].def) << i;
    }
    EXPECT_TRUE(host.logs().empty());
}

TEST_F(Params, BadIndexesIdsAndPointersAnswerFalse) {
    clap_param_info_t info{};
    const auto past = static_cast<uint32_t>(kParameterRows.size()); // the first index past the table
    // Index past the table size is the first invalid index; the log line names it. 0xFFFFFFFF and
    // a null info pointer must fail as well.
    EXPECT_FALSE(params->get_info(p, past, &info));
    EXPECT_TRUE(logged("get_parameter_info called with invalid param_index. " + std::to_string(past)));
    EXPECT_FALSE(params->get_info(p, 0xFFFFFFFF, &info));
    EXPECT_FALSE(params->get_info(p, 0, nullptr));

    host.clear_logs();
    double v = -1.0;
    EXPECT_FALSE(params->get_value(p, CLAP_INVALID_ID, &v));
    EXPECT_TRUE(logged("Invalid param_id"));
    EXPECT_FALSE(params->get_value(p, kUnknownId, &v));
    EXPECT_FALSE(params->get_value(p, 13295, &v));
    // No failing get_value wrote through its pointer.
    EXPECT_EQ(v, -1.0);
    EXPECT_FALSE(params->get_value(p, 0, nullptr));

    host.clear_logs();
    char buffer[64] = "untouched";
    EXPECT_FALSE(params->value_to_text(p, CLAP_INVALID_ID, 0.5, buffer, sizeof buffer));
    EXPECT_TRUE(logged("Invalid param_id"));
    EXPECT_FALSE(params->value_to_text(p, kUnknownId, 0.5, buffer, sizeof buffer));
    EXPECT_TRUE(logged("Invalid parameter id: " + std::to_string(kUnknownId)));
    EXPECT_FALSE(params->value_to_text(p, 0, 0.5, nullptr, 64));
    // None of the three failing value_to_text calls touched the buffer.
    EXPECT_STREQ(buffer, "untouched");

    host.clear_logs();
    EXPECT_FALSE(params->text_to_value(p, CLAP_INVALID_ID, "50%", &v));
    EXPECT_TRUE(logged("Invalid param_id"));
    host.clear_logs();
    EXPECT_FALSE(params->text_to_value(p, kUnknownId, "50%", &v));
    EXPECT_TRUE(host.logs().empty()) << "an unknown id is no error here";
    EXPECT_FALSE(params->text_to_value(p, 0, nullptr, &v));
    EXPECT_FALSE(params->text_to_value(p, 0, "50%", nullptr));
    // The failing text_to_value calls also left v alone.
    EXPECT_EQ(v, -1.0);

    // The plug-in goes on answering.
    EXPECT_EQ(instance.param_value(0), 0.5);
}

TEST_F(Params, ValueToTextFillsTheHostBuffer) {
    // Each row traces one id and value to the text the plug-in formats for it, units included.
    EXPECT_EQ(text_of(1, 1.0), "Infinite");
    EXPECT_EQ(text_of(13294, -6.0), "-6.00 dB");
    EXPECT_EQ(text_of(8, 0.5), "632 Hz");
    EXPECT_EQ(text_of(2, 0.800000011920929), "80%");
    EXPECT_EQ(text_of(3, 5.0), "5.00 Hz");

    // Cut at size - 1 bytes and terminated.
    char small[8];
    std::memset(small, '#', sizeof small);
    // With size 4, "Inf" takes 3 bytes and the NUL sits in small[3]. The call still answers true,
    // and small[4] keeps its '#'.
    EXPECT_TRUE(params->value_to_text(p, 1, 1.0, small, 4));
    EXPECT_STREQ(small, "Inf");
    EXPECT_EQ(small[4], '#');

    // Room for the NUL only: nothing written but the NUL.
    std::memset(small, '#', sizeof small);
    // Size 1 fits only the NUL, so the call answers false after writing it.
    EXPECT_FALSE(params->value_to_text(p, 1, 1.0, small, 1));
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], '#');

    // No room at all: nothing written.
    std::memset(small, '#', sizeof small);
    // Size 0 answers false and leaves every byte as it was.
    EXPECT_FALSE(params->value_to_text(p, 1, 1.0, small, 0));
    EXPECT_EQ(small[0], '#');
}

TEST_F(Params, TextToValueParsesHostTexts) {
    EXPECT_EQ(value_of(4, "-50%"), -0.5);
    EXPECT_NEAR(value_of(8, "1 kHz").value(), 0.5663, 5e-5);
    EXPECT_EQ(value_of(1, "1 s"), 0.5);
    EXPECT_EQ(value_of(13294, "+30"), 30.0); // clamped only when sent as a value
    // An exponent too large for a double parses to infinity, which is accepted; the texts "nan"
    // and "NaN ms" below are not.
    EXPECT_EQ(value_of(13294, "1e999 dB"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(value_of(0, "abc"), std::nullopt);
    EXPECT_EQ(value_of(0, ""), std::nullopt);
    EXPECT_EQ(value_of(0, "nan"), std::nullopt);
    EXPECT_EQ(value_of(1, "NaN ms"), std::nullopt);
    // Non-breaking spaces are white space; invalid UTF-8 reads as U+FFFD.
    EXPECT_NEAR(value_of(9, "632\xC2\xA0Hz").value(), 0.4999, 5e-5);
    // Invalid bytes after a complete "50%" do not stop the parse. Before the number, or inside the
    // unit, they make it fail.
    EXPECT_EQ(value_of(0, "50%\xFF\xFE"), 0.5);
    EXPECT_EQ(value_of(0, "\xFF"
                          "50%"),
              std::nullopt);
    EXPECT_EQ(value_of(8, "632 Hz\xC0"), std::nullopt);
    EXPECT_EQ(value_of(1, "1\xE2\x80 s"), std::nullopt);
}

TEST_F(Params, CallsFromTheAudioThreadAreRefused) {
    double v = 0.0;
    // While the scope lives, the host reports calls as made from the audio thread. count then
    // answers 0 and get_value false, with a log line.
    TestHost::AudioScope audio;
    EXPECT_EQ(params->count(p), 0u);
    EXPECT_FALSE(params->get_value(p, 0, &v));
    EXPECT_TRUE(logged("outside the main thread"));
}

TEST_F(Params, FlushWhileInactiveChangesTheMainHalf) {
    InputEvents in;
    OutputEvents out;
    in.add_value(0, 0, 0.25);
    // Flushed on the main thread while inactive, 99.0 comes back as 24.0, so flush clamps values,
    // unlike text_to_value's 30.0. The unknown id is skipped without stopping the rest of the
    // list.
    in.add_value(0, 13294, 99.0);
    in.add_mod(0, 0, 0.5);
    in.add_value(0, kUnknownId, 0.5);
    in.add_value(0, 7, std::numeric_limits<double>::quiet_NaN());
    instance.flush(in, out);
    EXPECT_EQ(instance.param_value(0), 0.25) << "the base, without modulation";
    EXPECT_EQ(instance.param_value(13294), 24.0);
    EXPECT_EQ(instance.param_value(7), 1.0) << "a NaN leaves the base alone";
    // A flush while inactive sends nothing back to the host.
    EXPECT_TRUE(out.events().empty());

    // The same call from the audio thread while inactive is refused.
    host.clear_logs();
    in.clear();
    in.add_value(0, 0, 0.75);
    {
        // The scope closes before the checks, so logged() and param_value run as main-thread calls
        // again.
        TestHost::AudioScope audio;
        params->flush(p, in.list(), out.list());
    }
    EXPECT_TRUE(logged("flush called outside the main thread"));
    EXPECT_EQ(instance.param_value(0), 0.25);
}

TEST_F(Params, FlushWhileActiveChangesTheAudioHalf) {
    ASSERT_TRUE(instance.activate());
    AudioBlock block(16);
    InputEvents none;
    OutputEvents out;
    instance.process(block, none, out);
    instance.pump();

    InputEvents in;
    in.add_value(0, 0, 0.25);
    in.add_mod(0, 8, 0.5);
    // Unlike the direct params->flush below, instance.flush is accepted while active, so these
    // values land in the audio half.
    instance.flush(in, out);
    // The main half learns the audio half's values at its next poll.
    EXPECT_EQ(instance.param_value(0), 0.5);
    EXPECT_TRUE(host.callback_pending());
    // The pump runs the callback the flush requested. Parameter 8 got only a modulation, so its
    // base stays 0.0.
    instance.pump();
    EXPECT_EQ(instance.param_value(0), 0.25);
    EXPECT_EQ(instance.param_value(8), 0.0);

    // A flush on the main thread while active is refused.
    host.clear_logs();
    in.clear();
    in.add_value(0, 0, 0.75);
    // A direct call on the main thread while active is refused and logged, and parameter 0 keeps
    // 0.25.
    params->flush(p, in.list(), out.list());
    instance.pump();
    EXPECT_TRUE(logged("flush called outside the audio thread"));
    EXPECT_EQ(instance.param_value(0), 0.25);

    instance.process(block, none, out);
    instance.pump();
    instance.deactivate();
    // Deactivation keeps the last value the main half learned.
    EXPECT_EQ(instance.param_value(0), 0.25);
}
