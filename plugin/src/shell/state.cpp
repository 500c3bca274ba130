// The saved-state container's writer, reader and record dispatch, and the
// tick's step after a host state load.
#include "plugin/src/shell/state.hpp"

#include "base/util/utf8.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/main_thread/preset_tracker.hpp"

namespace vremo_plugin::shell::state {

using framework::io::util::LimitedReader;
using framework::io::util::Reader;
using framework::io::util::ReadExt;
using framework::io::util::WriteExt;
using framework::io::util::Writer;

Status write_domain(Writer& out, framework::state::StateDomain& domain) {
    auto payload = domain.write_to_vec();
    if (!payload) return std::move(payload).error();
    WriteExt w(out);
    if (auto s = w.write_payload(domain.id()); !s) return s;
    return w.write_payload(*payload);
}

Status read_records(Reader& in, const RecordHandler& on_record) {
    ReadExt read(in);
    auto version = read.read_u64_le();
    if (!version) return std::move(version).error();
    if (*version != 0) return Error{kUnsupportedVersion};
    for (;;) {
        auto id = read.read_str();
        if (!id) return std::move(id).error();
        if (id->empty()) return {}; // end marker; what follows is not read
        auto length = read.read_u64_le();
        if (!length) return std::move(length).error();
        LimitedReader payload(in, *length);
        if (auto s = on_record(std::move(id).value(), payload); !s) return s;
        auto left = ReadExt(payload).skip_to_end();
        if (!left) return std::move(left).error();
        if (*left > 0) return Error{kPayloadNotConsumed};
    }
}

} // namespace vremo_plugin::shell::state

namespace vremo_plugin::shell::main_thread {

using framework::io::util::Reader;
using framework::io::util::ReadExt;
using framework::io::util::WriteExt;
using framework::io::util::Writer;
using state::DecodedDomain;

Status MainThreadImpl::write_to(Writer& out, bool skip_optional) {
    WriteExt w(out);
    if (auto s = w.write_u64_le(0); !s) return s;
    if (auto s = state::write_domain(out, *fields_); !s) return s;
    if (!skip_optional) {
        if (auto s = state::write_domain(out, presets_.meta()); !s) return s;
        if (auto s = state::write_domain(out, undo_); !s) return s;
    }
    return w.write_u64_le(0);
}

// Every record of a saved state is decoded and checked here before any is
// applied. A state saved before a parameter existed lacks it in its "Fields"
// values and in its history's first entry, which the check refuses: a
// migration would fill it in here (its default, in both), before the check.
Result<DecodedDomain> MainThreadImpl::decode_domain(std::string id, Reader& payload) {
    if (id == fields::FieldsDomain::kId) {
        auto values = fields::FieldsDomain::decode(payload);
        if (!values) return std::move(values).error();
        return DecodedDomain{std::move(id), std::move(values).value()};
    }
    if (id == preset::kPresetMetaDomainId) {
        auto meta = presets_.meta().decode(payload);
        if (!meta) return std::move(meta).error();
        return DecodedDomain{std::move(id), std::move(meta).value()};
    }
    if (id == undo::UndoDomain::kId) {
        auto history = undo_.decode(payload);
        if (!history) return std::move(history).error();
        // A history from outside must fit this plug-in's fields before it may
        // replace the held one.
        auto fits = undo::validate_history(*history, fields_->state().serialized_field_ids(),
                                           [this](uint32_t field) { return field_kind(field); });
        if (!fits) return std::move(fits).error();
        return DecodedDomain{std::move(id), std::move(history).value()};
    }
    VLOG_WARN(state::kLogTarget, "Unknown domain {} encountered", framework::util::escape_for_log(id));
    auto skipped = ReadExt(payload).skip_to_end();
    if (!skipped) return std::move(skipped).error();
    return DecodedDomain{std::move(id), state::Skipped{}};
}

Status MainThreadImpl::apply_decoded(DecodedDomain& record) {
    if (auto* values = std::get_if<tarvo::state::SerializedState>(&record.value))
        return fields_->apply(*values);
    if (auto* meta = std::get_if<preset::PresetMeta>(&record.value)) presets_.meta().apply(std::move(*meta));
    if (auto* history = std::get_if<undo::UndoHistory>(&record.value)) undo_.apply(std::move(*history));
    return {};
}

Status MainThreadImpl::read_from(Reader& in) {
    // Decode every record before applying any: a load that fails anywhere
    // leaves the instance as it was.
    std::vector<DecodedDomain> records;
    auto read = state::read_records(in, [&](std::string id, Reader& payload) -> Status {
        auto record = decode_domain(std::move(id), payload);
        if (!record) return std::move(record).error();
        records.push_back(std::move(record).value());
        return {};
    });
    if (!read) return read;
    // Later records of one id apply over earlier ones.
    for (auto& record : records)
        if (auto s = apply_decoded(record); !s) return s;
    return {};
}

Status MainThreadImpl::load_host_state(Reader& in) {
    VLOG_DEBUG(state::kLogTarget, "host state load (editor_open={})",
               editor_open_->load(std::memory_order_acquire));
    if (auto s = read_from(in); !s) return s;
    host_state_loaded_ = true;
    return {};
}

void MainThreadImpl::tick_host_state_load(TickState& tick) {
    tick.host_loaded = std::exchange(host_state_loaded_, false);
    if (!tick.host_loaded) return;
    // The loaded state is not a new undo step, and the step being assembled
    // belongs to the state the load replaced.
    recorder_.drop_pending();
    // The clean hash comes from the loaded history's baseline.
    if (auto s = presets_.adopt_loaded_history(undo_); !s)
        gui_->display_error(std::move(s).error().message);
    else if (presets_.clean_hash())
        tick.raise_preset_dirty_check(PresetDirtyCheck::Recompute);
}

} // namespace vremo_plugin::shell::main_thread
