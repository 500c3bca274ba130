// Byte readers and writers of the state formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/io/util.hpp"
#include "plugin/src/framework/io/clap_stream.hpp"

namespace {

using namespace vremo_plugin::framework::io::util;

// Answers at most `chunk` bytes per read.
struct Trickle final : Reader {
    // The whole input; pos marks how much has been handed out so far.
    std::vector<uint8_t> bytes;
    size_t pos = 0, chunk = 1;
    vremo_plugin::Result<size_t> read_some(std::span<uint8_t> out) override {
        // Each read gives the smallest of the room offered, chunk and what is left, so 0 means the
        // input has ended. With chunk 7 and 3 bytes left, a 100-byte request gets 3.
        const size_t n = std::min({out.size(), chunk, bytes.size() - pos});
        std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(pos), n, out.begin());
        pos += n;
        return n;
    }
};

// Takes at most `chunk` bytes per write, and nothing after `capacity`.
struct Sink final : Writer {
    std::vector<uint8_t> bytes;
    size_t chunk = 1, capacity = SIZE_MAX;
    vremo_plugin::Result<size_t> write_some(std::span<const uint8_t> in) override {
        // capacity minus what is already held caps each write, so once full it takes 0 bytes,
        // which the writer reports as a failure.
        const size_t n = std::min({in.size(), chunk, capacity - bytes.size()});
        bytes.insert(bytes.end(), in.begin(), in.begin() + static_cast<ptrdiff_t>(n));
        return n;
    }
};

// Encodes v as 8 bytes, least significant first, to build declared lengths: le64(3) is 3 followed
// by seven zeros.
std::vector<uint8_t> le64(uint64_t v) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

} // namespace

TEST(IoUtil, WritesAndReadsBackThroughOneByteChunks) {
    Sink sink;
    // With chunk 1, every helper must loop until its whole value has passed, one byte per call.
    WriteExt w(sink);
    ASSERT_TRUE(w.write_u64_le(0x0102030405060708ull).ok());
    ASSERT_TRUE(w.write_u32_le(0xA1B2C3D4u).ok());
    ASSERT_TRUE(w.write_payload(std::string_view("Fields")).ok());
    const std::vector<uint8_t> big(200000, 0x5A);
    ASSERT_TRUE(w.write_payload(big).ok());
    // Both integers are written least significant byte first, so 0x0102030405060708 becomes 8, 7,
    // and so on down to 1.
    EXPECT_EQ(std::vector<uint8_t>(sink.bytes.begin(), sink.bytes.begin() + 12),
              (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1, 0xD4, 0xC3, 0xB2, 0xA1}));

    Trickle in;
    in.bytes = sink.bytes;
    ReadExt r(in);
    EXPECT_EQ(*r.read_u64_le(), 0x0102030405060708ull);
    EXPECT_EQ(*r.read_u32_le(), 0xA1B2C3D4u);
    EXPECT_EQ(*r.read_str(), "Fields");
    // A payload is its length as a u64 followed by its bytes, so the big one reads back as a
    // length and then raw bytes.
    EXPECT_EQ(*r.read_u64_le(), big.size());
    // A chunk of 7 does not divide 199997 evenly, so the last read is a short one.
    in.chunk = 7;
    EXPECT_EQ(*r.read_bytes(big.size() - 3), std::vector<uint8_t>(big.size() - 3, 0x5A));
    // read_to_end returns what is left, then an empty vector once the input is exhausted.
    EXPECT_EQ(*r.read_to_end(), std::vector<uint8_t>(3, 0x5A));
    EXPECT_EQ(*r.read_to_end(), std::vector<uint8_t>());
}

TEST(IoUtil, ShortInputsFailWithoutReservingTheDeclaredLength) {
    struct Case {
        std::vector<uint8_t> bytes;
        int what; // 0: u64, 1: str, 2: bytes of a declared length
    };
    // Declares a length of 2^62 with a single byte behind it. Reading must fail on the missing
    // bytes rather than set aside room for the declared length first.
    auto str_huge = le64(uint64_t{1} << 62);
    str_huge.push_back('x');
    // Cases: an empty input and seven bytes for a u64; an empty input, a string declaring 3 bytes
    // with none behind it, and the huge string for str; two bytes against a UINT64_MAX read.
    const Case cases[] = {
        {{}, 0}, {{1, 2, 3, 4, 5, 6, 7}, 0}, {{}, 1}, {le64(3), 1}, {str_huge, 1}, {{1, 2}, 2},
    };
    for (const auto& c : cases) {
        Trickle in;
        in.bytes = c.bytes;
        ReadExt r(in);
        vremo_plugin::Error error;
        if (c.what == 0) error = r.read_u64_le().error();
        if (c.what == 1) error = r.read_str().error();
        if (c.what == 2) error = r.read_bytes(UINT64_MAX).error();
        EXPECT_EQ(error.message, "failed to fill whole buffer");
    }

    Trickle bad;
    bad.bytes = le64(2);
    bad.bytes.push_back(0xC3);
    bad.bytes.push_back(0x28);
    // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
    EXPECT_EQ(ReadExt(bad).read_str().error().message, "stream did not contain valid UTF-8");
}

TEST(IoUtil, LimitedReaderStopsAtItsLimitAndReportsAnEarlyEnd) {
    Trickle in;
    in.bytes = {1, 2, 3, 4, 5};
    in.chunk = 100;
    // Limited to 3 of the 5 bytes, it stops there even though the source would give more.
    LimitedReader three(in, 3);
    EXPECT_EQ(*ReadExt(three).read_to_end(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(three.remaining(), 0u);
    LimitedReader more(in, 4);
    // Only 2 bytes remain in the source against a limit of 4, so skipping fails as an early end.
    EXPECT_EQ(ReadExt(more).skip_to_end().error().message, "failed to fill whole buffer");
}

TEST(IoUtil, HostStreamsLoopOnPartialTransfersAndRefuseBadAnswers) {
    struct Stream {
        std::vector<uint8_t> data;
        int64_t answer = 0; // 0: behave; otherwise answer this
    };
    Stream s{{9, 8, 7, 6, 5, 4, 3, 2}, 0};
    // When behaving, it answers one byte per call and 0 at the end.
    clap_istream_t is{&s, [](const clap_istream_t* st, void* buf, uint64_t size) -> int64_t {
                          auto& self = *static_cast<Stream*>(st->ctx);
                          if (self.answer) return self.answer;
                          if (self.data.empty() || size == 0) return 0;
                          static_cast<uint8_t*>(buf)[0] = self.data.front();
                          self.data.erase(self.data.begin());
                          return 1;
                      }};
    ClapIStreamReader reader(is);
    // Eight one-byte answers put together little-endian, with 9 as the lowest byte.
    EXPECT_EQ(*ReadExt(reader).read_u64_le(), 0x0203040506070809ull);
    s.answer = -1;
    EXPECT_FALSE(ReadExt(reader).read_u64_le().ok());
    s.answer = 100; // more than the 8 bytes asked for
    // A negative answer and an answer larger than the request are both refused.
    EXPECT_FALSE(ReadExt(reader).read_u64_le().ok());

    // The writer side also takes one byte per call, so a u32 needs four calls.
    clap_ostream_t os{&s, [](const clap_ostream_t* st, const void* buf, uint64_t size) -> int64_t {
                          auto& self = *static_cast<Stream*>(st->ctx);
                          if (self.answer) return self.answer;
                          if (size) self.data.push_back(static_cast<const uint8_t*>(buf)[0]);
                          return size ? 1 : 0;
                      }};
    ClapOStreamWriter writer(os);
    s.answer = 0;
    s.data.clear();
    ASSERT_TRUE(WriteExt(writer).write_u32_le(0x01020304).ok());
    EXPECT_EQ(s.data, (std::vector<uint8_t>{4, 3, 2, 1}));
    s.answer = -5;
    EXPECT_FALSE(WriteExt(writer).write_u32_le(1).ok());

    Sink full;
    full.capacity = 3;
    // Three bytes fit, then write_some returns 0, so the 8-byte write fails.
    EXPECT_EQ(WriteExt(full).write_u64_le(1).error().message, "failed to write whole buffer");
}
