// The saved-state container reader as the host's state load uses it. A load
// either fails and leaves the instance as it was, or succeeds, and then what
// the instance saves loads again and saves the same bytes.
#include "tests/fuzz/fuzz_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vremo_plugin::framework::io::util::SliceReader;
    auto& main = fuzz::instance();

    const std::vector<uint8_t> before = fuzz::saved(main);
    SliceReader in(std::span(data, size));
    const bool loaded = main.load_host_state(in).ok();
    const std::vector<uint8_t> after = fuzz::saved(main);
    if (!loaded) {
        if (after != before) std::abort();
        return 0;
    }
    main.poll();
    SliceReader again(after);
    if (!main.load_host_state(again)) std::abort();
    if (fuzz::saved(main) != after) std::abort();
    main.poll();
    return 0;
}
