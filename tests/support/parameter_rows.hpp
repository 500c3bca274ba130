// The parameters as the host and the state halves report them, in index
// order: written out here rather than taken from the product's table, so that
// a change to that table shows in the tests that read these. Tests take every
// count and list of parameters from here.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace test_support {

struct ParameterRow {
    uint32_t id;
    const char* name;
    double min, max, def;
};

inline constexpr auto kParameterRows = std::to_array<ParameterRow>({
    {0, "Mix", 0, 1, 0.5},
    {13294, "Wet Gain", -24, 24, 0},
    {7, "Width", 0, 1, 1},
    {8, "Low Cut", 0, 1, 0},
    {9, "High Cut", 0, 1, 1},
    {1, "Length", 0, 1, 0.5},
    {2, "Tone", 0, 1, 0.800000011920929}, // 0.8 as the f32 field holds it
    {3, "Rate", 0.1, 100, 5},
    {4, "Decay", -1, 1, 0},
    {6, "Density", 0, 1, 1},
    {5, "Shimmer", 0, 1, 0},
});

// The ids in index order.
inline std::vector<uint32_t> parameter_ids() {
    std::vector<uint32_t> ids;
    for (const auto& row : kParameterRows)
        ids.push_back(row.id);
    return ids;
}

// An id that names no parameter: the largest a parameter may have (the
// invalid id is one more), far from the next free id a new parameter takes.
inline constexpr uint32_t kUnknownId = 0xFFFF'FFFE;
static_assert(std::ranges::none_of(kParameterRows,
                                   [](const ParameterRow& row) { return row.id == kUnknownId; }));

} // namespace test_support
