// Preset files on disk: reading one safely, writing one without ever losing
// the file it replaces, and the preset record a file stands for.
//
// A preset file is the saved-state container with the "Fields" record only.
// Whatever else a file from elsewhere carries (an undo history, preset
// metadata, unknown records) is ignored with a warning: a preset sets
// parameter values and nothing more. [main thread]
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/io/util.hpp"
#include "base/result.hpp"
#include "plugin/src/framework/io/file/wheel.hpp"
#include "plugin/src/shell/main_thread/log_target.hpp"
#include "plugin/src/shell/preset.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::preset {

// Preset records are logged with the main thread's, which reads them.
using main_thread::kLogTarget;

// The preset bar's fixed texts: the top-level file listed first (its stem),
// the prefix of the menu's item ids and the menu's text for an empty folder.
inline constexpr std::string_view kPinnedPresetStem = "Init Preset";
inline constexpr std::string_view kPresetMenuIdPrefix = "PRESET:";
inline constexpr std::string_view kNoPresetsFound = "No presets found";

// Larger files are refused before reading; real presets hold a few hundred bytes.
inline constexpr uint64_t kMaxPresetFileBytes = 8 * 1024 * 1024;

// The parameter values of a preset container. No "Fields" record gives no
// values; every other record is skipped with a warning.
Result<tarvo::state::SerializedState> decode_preset(framework::io::util::Reader& in);

// Opens `path` without blocking (a FIFO or a device named like a preset
// cannot hang the host), requires a regular file of at most
// kMaxPresetFileBytes and decodes it. The error is the text to show:
// "Error opening preset file \"…\": $n …" or "Error loading preset file \"…\": $n …".
Result<tarvo::state::SerializedState> load_preset_file(const std::filesystem::path& path);

// The save dialog's choice with `extension` in place of its own (or added).
std::filesystem::path with_preset_extension(std::filesystem::path chosen, std::string_view extension);

// Writes `container` to `target` through a new file in the same folder that
// is synced and then renamed over it, so a failed write leaves the old file
// as it was. The error is the text to show: "Error creating preset file
// \"…\": $n …" or "Error writing preset file \"…\": $n …".
Status save_preset_file(const std::filesystem::path& target, std::span<const uint8_t> container);

// The record of a preset file as loaded or saved: its path relative to the
// wheel's root (none outside it), its stem as the name (empty when not
// UTF-8), not dirty.
PresetMeta preset_meta_for_file(const std::filesystem::path& file,
                                const framework::io::file::wheel::FileWheel& wheel);

// A path as the messages show it: in double quotes, with quotes, backslashes
// and control characters escaped and bytes that are not UTF-8 replaced.
std::string quoted_path(const std::filesystem::path& path);

} // namespace vremo_plugin::shell::preset
