// The current preset's record as the editor shows it, and its state domain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "plugin/src/framework/state/json_domain.hpp"

namespace vremo_plugin::shell::preset {

struct PresetMeta {
    // Relative to the preset folder; none when there is no preset file or it
    // lies outside the folder.
    std::optional<std::string> path_in_preset_dir;
    // The file name without its last extension.
    std::string display_name;
    // The state differs from the preset as loaded or saved.
    bool dirty = false;

    bool operator==(const PresetMeta&) const = default;

    PresetMeta with_dirty(bool flag) const {
        PresetMeta copy = *this;
        copy.dirty = flag;
        return copy;
    }

    // {"pathInPresetDir":…,"displayName":…,"dirty":…}
    nlohmann::ordered_json to_json() const;
    // A missing "pathInPresetDir" is null; the other two are required.
    static Result<PresetMeta> from_json_text(std::string_view text);
};

inline constexpr std::string_view kPresetMetaDomainId = "PresetMeta";

using PresetMetaDomain = framework::state::JsonStateDomain<PresetMeta>;

} // namespace vremo_plugin::shell::preset
