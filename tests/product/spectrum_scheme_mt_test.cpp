// The "spectrum" scheme: what each request method answers for each state of
// the ring, the exact body, and a reader on its own thread while the audio
// thread publishes.
#include "src/gui.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "plugin/src/framework/protocol.hpp"

using namespace brindlewick;
namespace ep = vremo_plugin::platform::editor;
using brindlewick_cpp::SpectrumFrame;

namespace {

// A bare CLAP host for the product to hold: named "Test" with version "1", no get_extension, no
// restart or process requests, and a request_callback that does nothing.
const clap_host_t kClapHost{CLAP_VERSION, nullptr, "Test",  "",      "",
                            "1",          nullptr, nullptr, nullptr, [](const clap_host_t*) {}};
const vremo_plugin::framework::host::HostProxy kHost(&kClapHost);

// The product's main-thread part and the scheme handler it registers.
struct Scheme {
    // Declaration order matters: `sender` is taken from `main`, so `main` must be built first.
    main_thread::BrindlewickMainThread main{
        {&kHost, std::make_shared<vremo_plugin::framework::api::main_thread::shell_handle::CommandQueue>(),
         nullptr}};
    main_thread::SpectrumSender sender = *main.take_spectrum_sender();
    ep::SchemeHandler handler;

    // The GUI's web-view customization must register exactly one custom protocol, named
    // "spectrum"; its handler is kept and every request goes through it.
    Scheme() {
        ep::WebViewSetup setup;
        gui::BrindlewickGui().customize_web_view(main, setup);
        EXPECT_EQ(setup.custom_protocols().size(), 1u);
        EXPECT_EQ(setup.custom_protocols().at(0).first, "spectrum");
        handler = setup.custom_protocols().at(0).second;
    }
    // Copies the whole frame into the ring's slot; the result is try_push_with's, and the threaded
    // test counts a frame as published only when it is true.
    bool push(const SpectrumFrame& frame) {
        return sender.try_push_with([&](SpectrumFrame& slot) { slot = frame; });
    }
    ep::SchemeResponse request(const char* method) { return handler({method, "spectrum://localhost/fetch"}); }
};

// All four level arrays get one value and the length of `hz`, so frame_of({20, 40.5}, -60) gives
// two bins at -60 in each.
SpectrumFrame frame_of(std::vector<float> hz, float level) {
    const std::vector<float> levels(hz.size(), level);
    return {hz, levels, levels, levels, levels};
}

const char* kFirst = R"({"hz":[20.0,40.5],"sparkleLeftDb":[-60.0,-60.0],"sparkleRightDb":[-60.0,-60.0],)"
                     R"("sparkleShimmerDb":[-60.0,-60.0],"targetDb":[-60.0,-60.0]})";
// 0.1f widened to double prints as 0.10000000149011612, so the body shows the float's stored value
// rather than 0.1.
const char* kSecond =
    R"({"hz":[20.0],"sparkleLeftDb":[0.10000000149011612],"sparkleRightDb":[0.10000000149011612],)"
    R"("sparkleShimmerDb":[0.10000000149011612],"targetDb":[0.10000000149011612]})";

} // namespace

TEST(SpectrumScheme, EachMethodAgainstEachRingState) {
    struct Case {
        const char* method;
        int frames_waiting;
        std::string body;     // of this request
        std::string next_get; // of a GET right after it
    };
    // With two frames waiting, GET and POST both answer the newer and leave nothing, so the next
    // GET is "null"; OPTIONS answers an empty body and the frame is still there for the GET after
    // it.
    const Case cases[] = {
        {"GET", 0, "null", "null"},  {"GET", 1, kFirst, "null"},
        {"GET", 2, kSecond, "null"}, // the newer; the older is gone
        {"POST", 0, "null", "null"}, {"POST", 2, kSecond, "null"},
        {"OPTIONS", 0, "", "null"},  {"OPTIONS", 2, "", kSecond}, // a preflight leaves the ring alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " with " + std::to_string(c.frames_waiting));
        Scheme scheme;
        if (c.frames_waiting > 0) {
            ASSERT_TRUE(scheme.push(frame_of({20.0f, 40.5f}, -60.0f)));
        }
        if (c.frames_waiting > 1) {
            ASSERT_TRUE(scheme.push(frame_of({20.0f}, 0.1f)));
        }
        // The whole response is compared, status 200 and the CORS headers included, not only the
        // body.
        EXPECT_EQ(scheme.request(c.method),
                  vremo_plugin::framework::protocol::create_cors_response(c.body, 200));
        EXPECT_EQ(scheme.request("GET").body, c.next_get);
    }
}

TEST(SpectrumScheme, TheBodyAndItsHeadersExactly) {
    const auto response = vremo_plugin::framework::protocol::create_cors_response("null", 200);
    EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                    {"access-control-allow-origin", "*"},
                                    {"access-control-allow-methods", "GET, POST, OPTIONS"},
                                    {"access-control-allow-headers", "Content-Type"}}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fields in order hz, targetDb, sparkleLeftDb, sparkleRightDb, sparkleShimmerDb, as the
    // expected JSON shows: NaN turns into null and -0.0 keeps its sign.
    SpectrumFrame frame{{1.0f, 24000.0f}, {nan, 24.0f}, {-60.0f, 1e-7f}, {0.5f, -0.0f}, {3e38f, 1e20f}};
    EXPECT_EQ(gui::spectrum_json(frame),
              R"({"hz":[1.0,24000.0],"sparkleLeftDb":[-60.0,1.0000000116860974e-7],)"
              R"("sparkleRightDb":[0.5,-0.0],"sparkleShimmerDb":[3.0000000054977558e38,)"
              R"(1.0000000200408773e20],"targetDb":[null,24.0]})");
    // A failing body handler answers 500 with its text, still with the headers.
    auto failing = vremo_plugin::framework::protocol::custom_protocol(
        [](const ep::SchemeRequest&) -> vremo_plugin::Result<std::string> {
            return vremo_plugin::Error{"no"};
        });
    // The failing handler ignores the request, so an empty URL is enough; its error text "no"
    // becomes the 500 body.
    EXPECT_EQ(failing({"GET", ""}), vremo_plugin::framework::protocol::create_cors_response("no", 500));
}

TEST(SpectrumScheme, AReaderThreadWhileTheAudioThreadPublishes) {
    Scheme scheme;
    std::atomic<bool> stop{false};
    // Every level of frame n is n, so a torn frame shows.
    std::thread audio([&] {
        float n = 1.0f;
        while (!stop.load(std::memory_order_relaxed)) {
            // n only advances when the push is taken, so every published frame has a larger level
            // than the one before it.
            if (scheme.push(frame_of(std::vector<float>(869, 100.0f), n))) n += 1.0f;
            std::this_thread::yield();
        }
    });
    float last = 0.0f;
    int frames = 0;
    // As many frames as it takes, however busy the machine; the deadline only
    // stops a test that would never end.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (frames < 50 && std::chrono::steady_clock::now() < give_up) {
        const auto body = scheme.request("GET").body;
        if (body == "null") continue;
        const auto json = nlohmann::json::parse(body);
        // A float written as its widened double parses back to the same float, so the exact
        // comparisons below hold.
        const float level = json["targetDb"][0].get<float>();
        for (const char* key : {"targetDb", "sparkleLeftDb", "sparkleRightDb", "sparkleShimmerDb"})
            for (const auto& v : json[key])
                ASSERT_EQ(v.get<float>(), level);
        // Strictly greater, so a frame returned twice, or an older one after a newer, fails the
        // test.
        EXPECT_GT(level, last);
        last = level;
        ++frames;
    }
    stop = true;
    // The writer is stopped and joined before the count is checked, so it cannot push into the
    // Scheme once the test moves on.
    audio.join();
    EXPECT_EQ(frames, 50);
}
