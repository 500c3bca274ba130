// Reading a saved state the way a test checks it: the container's records,
// the "Fields" values and the "Undo" history, taken apart independently of
// the plug-in's own reader.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace saved_state {

// Reads little-endian unsigned integers and length-prefixed strings from a vector that it holds by
// reference, so the vector must outlive the cursor. A read that would pass the end throws
// runtime_error and leaves the position unchanged.
class Cursor {
  public:
    explicit Cursor(const std::vector<uint8_t>& bytes) : b_(bytes) {}
    uint64_t u64() { return uint(8); }
    uint32_t u32() { return static_cast<uint32_t>(uint(4)); }
    uint8_t u8() { return static_cast<uint8_t>(uint(1)); }
    std::string text(uint64_t n) {
        need(n);
        std::string s(b_.begin() + static_cast<ptrdiff_t>(pos_),
                      b_.begin() + static_cast<ptrdiff_t>(pos_ + n));
        pos_ += n;
        return s;
    }
    // A u64 length followed by that many bytes; a zero length gives an empty string.
    std::string block() { return text(u64()); }
    size_t pos() const { return pos_; }
    bool at_end() const { return pos_ == b_.size(); }

  private:
    // Comparing with the remaining count instead of adding to pos_ keeps a length such as 2^62 or
    // 2^64-1 from wrapping around.
    void need(uint64_t n) const {
        if (n > b_.size() - pos_) throw std::runtime_error("saved state cut short");
    }
    // Builds the value from the highest byte down, so the first byte read is the lowest. For
    // example, bytes 01 02 read as a u32 with 00 00 after them give 0x0201.
    uint64_t uint(int width) {
        need(static_cast<uint64_t>(width));
        uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = v << 8 | b_[pos_ + static_cast<size_t>(i)];
        pos_ += static_cast<size_t>(width);
        return v;
    }
    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

// (id, payload) of every record, in order; nothing may follow the end marker.
inline std::vector<std::pair<std::string, std::string>> records_of(const std::vector<uint8_t>& bytes) {
    Cursor c(bytes);
    // The container opens with a u64 version that must be 0.
    if (c.u64() != 0) throw std::runtime_error("not version 0");
    std::vector<std::pair<std::string, std::string>> out;
    // Each record is an id block then a payload block; an id of length zero, which Container::end
    // writes as a u64 0, ends the list.
    for (std::string id = c.block(); !id.empty(); id = c.block())
        out.emplace_back(id, c.block());
    // The state tests show the plug-in ignoring bytes after the end marker, while this reader
    // throws on them.
    if (!c.at_end()) throw std::runtime_error("bytes after the end marker");
    return out;
}

// Builds a container byte by byte.
struct Container {
    std::vector<uint8_t> bytes;

    // Writes the low byte first, matching Cursor::uint.
    Container& u64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Container& raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Container& record(std::string_view id, std::string_view payload) {
        return u64(id.size()).raw(id).u64(payload.size()).raw(payload);
    }
    // Both write a zero u64: at the start it is version 0, at the end it is the empty id that
    // stops records_of.
    Container& start() { return u64(0); }
    Container& end() { return u64(0); }
};

// Returns the first record with that id, so a later duplicate is not seen here.
inline std::string record(const std::vector<uint8_t>& state, const std::string& id) {
    for (auto& [name, payload] : records_of(state))
        if (name == id) return payload;
    throw std::runtime_error("no " + id + " record");
}

// The base values of the "Fields" record by field id.
inline std::map<uint32_t, double> fields_of(const std::vector<uint8_t>& state) {
    // Throws if there is no "Fields" record, the JSON does not parse, or "parameters" is missing;
    // stoul throws on a key that is not a number, and get<double> throws on a null value.
    const auto fields = nlohmann::json::parse(record(state, "Fields"));
    std::map<uint32_t, double> out;
    for (const auto& [id, v] : fields.at("parameters").items())
        out[static_cast<uint32_t>(std::stoul(id))] = v.get<double>();
    return out;
}

struct UndoEntry {
    std::vector<std::string> domains;
    std::vector<std::string> payloads;     // of the domains, in their order
    std::map<uint32_t, double> parameters; // this product has no properties
    // Counts every byte the entry took in the payload, its two counts included.
    size_t size = 0;                       // in bytes
};

struct UndoRecord {
    uint64_t head = 0;
    std::vector<UndoEntry> entries;

    // The newest value of each field over entries 0 to the head.
    std::map<uint32_t, double> state_at_head() const {
        // Both bounds are needed: a head past the end stops at the last entry. For example, head 1
        // with three entries merges entries 0 and 1, with entry 1 winning for a field both hold.
        std::map<uint32_t, double> out;
        for (size_t i = 0; i <= head && i < entries.size(); ++i)
            for (const auto& [id, v] : entries[i].parameters)
                out[id] = v;
        return out;
    }
};

// The payload is the head, an entry count, then for each entry a domain count with id and payload
// blocks, and a field count with a u32 id, a zero tag byte and the double's bits as a u64.
inline UndoRecord undo_of(const std::vector<uint8_t>& state) {
    const std::string payload = record(state, "Undo");
    const std::vector<uint8_t> bytes(payload.begin(), payload.end());
    Cursor c(bytes);
    UndoRecord r;
    r.head = c.u64();
    const uint64_t count = c.u64();
    for (uint64_t i = 0; i < count; ++i) {
        const size_t start = c.pos();
        UndoEntry e;
        for (uint64_t n = c.u64(); n > 0; --n) {
            e.domains.push_back(c.block());
            e.payloads.push_back(c.block());
        }
        for (uint64_t n = c.u64(); n > 0; --n) {
            const uint32_t id = c.u32();
            if (c.u8() != 0) throw std::runtime_error("not a parameter value");
            // The double is stored as its raw 64-bit pattern, so it comes back bit for bit.
            e.parameters[id] = std::bit_cast<double>(c.u64());
        }
        e.size = c.pos() - start;
        r.entries.push_back(std::move(e));
    }
    if (!c.at_end()) throw std::runtime_error("bytes after the last undo entry");
    return r;
}

} // namespace saved_state
