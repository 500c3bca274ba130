#include "plugin/src/shell/gui/message.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "base/json/json.hpp"

namespace vremo_plugin::shell::gui::message {

namespace {

using nlohmann::json;

// The fields of one candidate case: an object's members by name, or an
// array's elements after the tag by position.
class Fields {
  public:
    Fields(json& object, const std::vector<std::string>& repeated) : object_(&object), repeated_(&repeated) {}
    explicit Fields(json& array) : array_(&array) {}

    // The field's value; null when it is missing or given twice.
    json* get(size_t position, const char* name) const {
        if (array_) return position + 1 < array_->size() ? &(*array_)[position + 1] : nullptr;
        if (std::find(repeated_->begin(), repeated_->end(), name) != repeated_->end()) return nullptr;
        auto it = object_->find(name);
        return it == object_->end() ? nullptr : &*it;
    }

    // An optional field: absent when not given at all, null pointer inside
    // when given twice.
    std::optional<json*> optional(size_t position, const char* name) const {
        if (array_) {
            if (position + 1 >= array_->size()) return std::nullopt;
            return &(*array_)[position + 1];
        }
        if (std::find(repeated_->begin(), repeated_->end(), name) != repeated_->end()) return nullptr;
        auto it = object_->find(name);
        if (it == object_->end()) return std::nullopt;
        return &*it;
    }

  private:
    json* object_ = nullptr;
    const std::vector<std::string>* repeated_ = nullptr;
    json* array_ = nullptr;
};

// ---- JSON types as the reader checks them ---------------------------------------------

// A non-negative JSON integer (no fraction or exponent); "-0", read as −0.0,
// is negative.
std::optional<uint64_t> non_negative_integer(const json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer()) {
        const int64_t n = v->get<int64_t>();
        if (n >= 0) return static_cast<uint64_t>(n);
    }
    return std::nullopt;
}

std::optional<uint32_t> u32(const json* v) {
    auto n = non_negative_integer(v);
    if (!n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*n);
}

std::optional<double> f64(const json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<bool> boolean(const json* v) {
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// Any JSON value, moved out: only called once the case has matched.
json take(json* v) {
    return std::move(*v);
}

// ---- families -----------------------------------------------------------------------

// A case is named on the wire by its name or by its number, which is its own:
// a new case takes the family's next free number, wherever its row goes.
template <class Family> struct Case {
    size_t number;
    const char* name;
    size_t min_fields; // the array form carries this many to max_fields after the tag
    size_t max_fields;
    std::optional<Family> (*read)(const Fields&);
};

// The cases whose only field is "id".
template <class Family, class Message> std::optional<Family> read_id(const Fields& f) {
    auto id = u32(f.get(0, "id"));
    if (!id) return std::nullopt;
    return Message{*id};
}

constexpr Case<BuiltinWebViewMessage> kBuiltin[] = {
    {0, "SetDisplayScale", 1, 1,
     [](const Fields& f) -> std::optional<BuiltinWebViewMessage> {
         auto value = f64(f.get(0, "value"));
         if (!value) return std::nullopt;
         return SetDisplayScale{*value};
     }},
    {1, "SetCursorLock", 1, 2,
     [](const Fields& f) -> std::optional<BuiltinWebViewMessage> {
         auto locked = boolean(f.get(0, "locked"));
         if (!locked) return std::nullopt;
         bool hide = false;
         if (auto given = f.optional(1, "hide")) {
             auto h = boolean(*given);
             if (!h) return std::nullopt;
             hide = *h;
         }
         return SetCursorLock{*locked, hide};
     }},
    {2, "SetKeyboardCapture", 1, 1,
     [](const Fields& f) -> std::optional<BuiltinWebViewMessage> {
         auto active = boolean(f.get(0, "active"));
         if (!active) return std::nullopt;
         return SetKeyboardCapture{*active};
     }},
    {3, "ForwardKeyPress", 6, 6,
     [](const Fields& f) -> std::optional<BuiltinWebViewMessage> {
         auto down = boolean(f.get(0, "down"));
         auto virtual_key = u32(f.get(1, "virtual_key"));
         const json* code = f.get(2, "code");
         auto location = u32(f.get(3, "location"));
         auto repeat = boolean(f.get(4, "repeat"));
         auto alt_key = boolean(f.get(5, "alt_key"));
         if (!down || !virtual_key || !code || !code->is_string() || !location || !repeat || !alt_key)
             return std::nullopt;
         return ForwardKeyPress{*down, *virtual_key, code->get<std::string>(), *location, *repeat, *alt_key};
     }},
    {4, "ErrorAcknowledged", 1, 1, &read_id<BuiltinWebViewMessage, ErrorAcknowledged>},
};

constexpr Case<StateWebViewMessage> kState[] = {
    {0, "RequestState", 0, 0,
     [](const Fields&) -> std::optional<StateWebViewMessage> { return RequestState{}; }},
    {1, "BeginParameterGesture", 1, 1, &read_id<StateWebViewMessage, BeginParameterGesture>},
    {2, "EndParameterGesture", 1, 1, &read_id<StateWebViewMessage, EndParameterGesture>},
    {3, "SetParameterValue", 2, 2,
     [](const Fields& f) -> std::optional<StateWebViewMessage> {
         auto id = u32(f.get(0, "id"));
         json* base = f.get(1, "base");
         if (!id || !base) return std::nullopt;
         return SetParameterValue{*id, take(base)};
     }},
    {4, "BeginPropertyGesture", 1, 1, &read_id<StateWebViewMessage, BeginPropertyGesture>},
    {5, "EndPropertyGesture", 1, 1, &read_id<StateWebViewMessage, EndPropertyGesture>},
    {6, "SetPropertyValue", 2, 2,
     [](const Fields& f) -> std::optional<StateWebViewMessage> {
         auto id = u32(f.get(0, "id"));
         json* value = f.get(1, "value");
         if (!id || !value) return std::nullopt;
         return SetPropertyValue{*id, take(value)};
     }},
};

constexpr Case<UndoWebViewMessage> kUndo[] = {
    {0, "Undo", 0, 0, [](const Fields&) -> std::optional<UndoWebViewMessage> { return Undo{}; }},
    {1, "Redo", 0, 0, [](const Fields&) -> std::optional<UndoWebViewMessage> { return Redo{}; }},
};

constexpr Case<PresetWebViewMessage> kPreset[] = {
    {0, "LoadNextPreset", 1, 1,
     [](const Fields& f) -> std::optional<PresetWebViewMessage> {
         auto forward = boolean(f.get(0, "forward"));
         if (!forward) return std::nullopt;
         return LoadNextPreset{*forward};
     }},
    {1, "OpenPresetFolder", 0, 0,
     [](const Fields&) -> std::optional<PresetWebViewMessage> { return OpenPresetFolder{}; }},
    {2, "OpenPresetSelection", 2, 2,
     [](const Fields& f) -> std::optional<PresetWebViewMessage> {
         auto x = f64(f.get(0, "x"));
         auto y = f64(f.get(1, "y"));
         if (!x || !y) return std::nullopt;
         return OpenPresetSelection{*x, *y};
     }},
    {3, "SavePreset", 0, 0,
     [](const Fields&) -> std::optional<PresetWebViewMessage> { return SavePreset{}; }},
};

// A case for each message of the family (as many cases as it has messages),
// and no two cases share a number.
template <class Family, size_t N> constexpr bool numbered_once(const Case<Family> (&cases)[N]) {
    if (N != std::variant_size_v<Family>) return false;
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (cases[i].number == cases[j].number) return false;
    return true;
}
static_assert(numbered_once(kBuiltin) && numbered_once(kState) && numbered_once(kUndo) &&
                  numbered_once(kPreset),
              "each message of a family needs its case, with a number of its own");

// The case a tag names: its name, or its number.
template <class Family>
const Case<Family>* case_for_tag(const json& tag, std::span<const Case<Family>> cases) {
    if (tag.is_string()) {
        const auto& name = tag.get_ref<const std::string&>();
        for (const auto& c : cases)
            if (name == c.name) return &c;
        return nullptr;
    }
    auto number = non_negative_integer(&tag);
    if (!number) return nullptr;
    for (const auto& c : cases)
        if (c.number == *number) return &c;
    return nullptr;
}

// The family's message when it accepts the value. A refusal changes nothing:
// fields are only moved out of a value that a case has accepted.
template <class Family>
std::optional<Family> try_family(json& value, const std::vector<std::string>& repeated,
                                 std::span<const Case<Family>> cases) {
    if (value.is_object()) {
        if (std::find(repeated.begin(), repeated.end(), "type") != repeated.end()) return std::nullopt;
        auto tag = value.find("type");
        if (tag == value.end()) return std::nullopt;
        const Case<Family>* c = case_for_tag(*tag, cases);
        if (!c) return std::nullopt;
        return c->read(Fields(value, repeated));
    }
    if (value.is_array() && !value.empty()) {
        const Case<Family>* c = case_for_tag(value[0], cases);
        if (!c) return std::nullopt;
        const size_t given = value.size() - 1;
        if (given < c->min_fields || given > c->max_fields) return std::nullopt;
        return c->read(Fields(value));
    }
    return std::nullopt;
}

} // namespace

Result<WebViewToMainThreadMessage> read_message(std::string_view text) {
    auto parsed = framework::json::parse_lenient_noting_repeats(text);
    if (!parsed) return std::move(parsed).error();
    json& value = parsed.value().value;
    const auto& repeated = parsed.value().repeated_outer_names;

    if (auto m = try_family<BuiltinWebViewMessage>(value, repeated, kBuiltin))
        return WebViewToMainThreadMessage(std::move(*m));
    if (auto m = try_family<StateWebViewMessage>(value, repeated, kState))
        return WebViewToMainThreadMessage(std::move(*m));
    if (auto m = try_family<UndoWebViewMessage>(value, repeated, kUndo))
        return WebViewToMainThreadMessage(std::move(*m));
    if (auto m = try_family<PresetWebViewMessage>(value, repeated, kPreset))
        return WebViewToMainThreadMessage(std::move(*m));
    // This product's own messages are free JSON values, which take anything.
    return WebViewToMainThreadMessage(CustomWebViewMessage{std::move(value)});
}

} // namespace vremo_plugin::shell::gui::message
