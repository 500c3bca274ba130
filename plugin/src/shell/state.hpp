// The saved-state container: a u64 version 0, then domain records (a
// length-prefixed UTF-8 id and a length-prefixed payload each), then an empty
// id as the end marker. Host state holds every domain; preset files hold the
// "Fields" record only. Integers are little-endian u64.
//
// The reader, writer and record dispatch are operations of MainThreadImpl;
// this module holds the pieces they share.
#pragma once

#include <string>
#include <variant>

#include "plugin/src/framework/io/util.hpp"
#include "plugin/src/framework/result.hpp"
#include "plugin/src/framework/state/domain.hpp"
#include "plugin/src/shell/preset.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::state {

inline constexpr const char* kLogTarget = "vremo_plugin::shell::state";
inline constexpr const char* kUnsupportedVersion = "Unsupported state version: must be 0";
inline constexpr const char* kPayloadNotConsumed = "Domain payload not fully consumed by loader";

// A record whose payload was read and dropped (unknown id, or a domain this
// instance does not have).
struct Skipped {};

// One record that decoded completely and waits to be applied.
struct DecodedDomain {
    std::string id;
    std::variant<Skipped, tarvo::state::SerializedState, preset::PresetMeta> value;
};

// Writes one record: the domain's whole payload is made first, so a payload
// error writes nothing of the record.
Status write_domain(framework::io::util::Writer& out, framework::state::StateDomain& domain);

} // namespace vremo_plugin::shell::state
