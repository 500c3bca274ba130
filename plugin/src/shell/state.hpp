// The saved-state container: a u64 version 0, then domain records (a
// length-prefixed UTF-8 id and a length-prefixed payload each), then an empty
// id as the end marker. Host state holds every domain; preset files hold the
// "Fields" record only. Integers are little-endian u64.
//
// The reader, writer and record dispatch are operations of MainThreadImpl;
// this module holds the pieces they share.
#pragma once

#include <string_view>

#include <functional>
#include <string>
#include <variant>

#include "base/io/util.hpp"
#include "base/result.hpp"
#include "plugin/src/framework/state/domain.hpp"
#include "plugin/src/shell/preset.hpp"
#include "plugin/src/shell/undo.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::state {

inline constexpr std::string_view kLogTarget = "vremo_plugin::shell::state";
inline constexpr const char* kUnsupportedVersion = "Unsupported state version: must be 0";
inline constexpr const char* kPayloadNotConsumed = "Domain payload not fully consumed by loader";

// A record of an unknown id, whose payload was read and dropped.
struct Skipped {};

// One record that decoded completely and waits to be applied.
struct DecodedDomain {
    std::string id;
    std::variant<Skipped, tarvo::state::SerializedState, preset::PresetMeta, undo::UndoHistory> value;
};

// Writes one record: the domain's whole payload is made first, so a payload
// error writes nothing of the record.
Status write_domain(framework::io::util::Writer& out, framework::state::StateDomain& domain);

// Gets each record of a container: its id and a reader limited to its payload.
using RecordHandler = std::function<Status(std::string id, framework::io::util::Reader& payload)>;

// Reads a container up to its end marker, handing the records to `on_record`
// in file order. Fails on a version other than 0, a short input, an id that
// is not UTF-8, an error of `on_record` (returned unchanged) and a payload it
// did not read to the end.
Status read_records(framework::io::util::Reader& in, const RecordHandler& on_record);

} // namespace vremo_plugin::shell::state
