// The CLAP 1.2.2 C ABI: only the records, ids and constants this plug-in and
// its test host use. Layouts follow the published standard field by field;
// the static_asserts at the end pin every size and offset for x86-64 and
// AArch64 (LP64), where a mistake would otherwise stay invisible to our own
// tests because both sides of them would share it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- version, ids --------------------------------------------------------

typedef struct clap_version {
    // Three 32-bit fields and no pointer, so the record is 12 bytes with 4-byte alignment. In any
    // record that starts with it and is followed by a pointer, that pointer lands at 16, after 4
    // bytes of padding.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// Value for the clap_version fields of the entry and the descriptors, which tells the other side
// which ABI revision these layouts follow.
inline constexpr clap_version_t CLAP_VERSION = {1, 2, 2};

typedef uint32_t clap_id;
// All 32 bits are set. This is the standard's marker for "no id", for example an audio port's
// in_place_pair when the port has no partner.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Byte capacities of the fixed name and module arrays, terminating zero included. They fix the
// clap_param_info offsets checked below: name at 16 plus 256 puts module at 272, and 272 plus 1024
// puts min_value at 1296.
inline constexpr uint32_t CLAP_NAME_SIZE = 256;
inline constexpr uint32_t CLAP_PATH_SIZE = 1024;

// Forward declarations, so the function-pointer fields can name these records before their
// definitions.
struct clap_host;
struct clap_plugin;
struct clap_process;

// ---- host ----------------------------------------------------------------

typedef struct clap_host {
    // The 12-byte version is padded to 16 before host_data. Each later member is an 8-byte
    // pointer, which gives name at 24, version at 48, get_extension at 56 and request_callback at
    // 80, for 88 bytes in all.
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Looks up a host extension by an id string such as CLAP_EXT_LOG. A null result means the host
    // lacks it; otherwise the pointer is cast to the matching clap_host_* record.
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    void (*request_restart)(const struct clap_host* host);
    // These only ask. The host calls process or on_main_thread later, on its own thread.
    void (*request_process)(const struct clap_host* host);
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;

// ---- descriptor, plugin, factory, entry ------------------------------------

typedef struct clap_plugin_descriptor {
    // Same 16-byte start as clap_host. The nine string pointers that follow run from id at 16 to
    // features at 80, for 88 bytes.
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // A null-terminated array of feature strings, not a single string.
    const char* const* features;
} clap_plugin_descriptor_t;

typedef int32_t clap_process_status;
// 0 is the error status, so a status left zero-initialised reads as a failure.
enum : clap_process_status {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// Twelve pointers, 96 bytes. The standard's order of calls is init, activate, start_processing,
// any number of process calls, then stop_processing, deactivate and destroy.
typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const struct clap_plugin* plugin);
    void (*destroy)(const struct clap_plugin* plugin);
    // The two frame counts bound frames_count in every clap_process until deactivate. Buffers
    // sized from max_frames_count here therefore need no growth while processing.
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin* plugin);
    bool (*start_processing)(const struct clap_plugin* plugin);
    void (*stop_processing)(const struct clap_plugin* plugin);
    void (*reset)(const struct clap_plugin* plugin);
    clap_process_status (*process)(const struct clap_plugin* plugin, const struct clap_process* process);
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

// Id passed to clap_plugin_entry.get_factory to obtain a clap_plugin_factory_t. The result comes
// back as const void* and must be cast.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

typedef struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    // index runs from 0 to get_plugin_count() − 1. create_plugin takes the id of one of these
    // descriptors.
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                             uint32_t index);
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                          const char* plugin_id);
} clap_plugin_factory_t;

// The record a CLAP library exports: 12 bytes of version, 4 of padding, then three function
// pointers at 16, 24 and 32, for 40 bytes in all.
typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// ---- events ----------------------------------------------------------------

typedef struct clap_event_header {
    // Byte size of the whole concrete record, for example 56 for a parameter value. This lets a
    // reader check or skip an event before casting it.
    uint32_t size;
    // Sample offset of the event inside the current block.
    uint32_t time;
    // The two 16-bit fields share one 4-byte slot, at 8 and 10, so flags sits at 12 and the header
    // stays 16 bytes.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

// The CLAP_EVENT_* type values below apply only to events whose space_id is this one.
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum : uint32_t {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

enum : uint16_t {
    // A reader switches on header.type and casts the header pointer to the record of that type,
    // for example CLAP_EVENT_PARAM_VALUE to clap_event_param_value_t. The cast works because the
    // header is the first member of each record, at offset 0.
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
};

typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer needs 8-byte alignment. param_id ends at 20, so cookie starts at 24.
    void* cookie;
    int32_t note_id;
    // Three 16-bit fields at 36, 38 and 40 end at 42. The double that follows is padded to 48,
    // which makes the record 56 bytes.
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

typedef struct clap_event_param_mod {
    // The same layout as clap_event_param_value, field for field, with amount in place of value at
    // 48.
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    // No pointer or double follows the header, so alignment stays 4 and the record is 20 bytes
    // with no tail padding.
    clap_id param_id;
} clap_event_param_gesture_t;

// Positions are 64-bit integers, so each needs 8-byte alignment inside the transport record.
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;

enum : uint32_t {
    // Each flag says which group of transport fields holds valid data. Test the bit before using
    // those fields.
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
    clap_event_header_t header;
    // flags ends at 20, and song_pos_beats is padded to 24. Eight 8-byte values then run to 88 and
    // bar_start fills 88 to 96. bar_number and the two 16-bit signature fields fill 96 to 104
    // exactly, a multiple of 8, so there is no tail padding.
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

typedef struct clap_input_events {
    void* ctx;
    // size and get index the host's list from 0 to size − 1. get returns a header whose type
    // decides the record to cast to.
    uint32_t (*size)(const struct clap_input_events* list);
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
    void* ctx;
    // Returns false when the host does not take the event.
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---- process ---------------------------------------------------------------

typedef struct clap_audio_buffer {
    // One array of channel_count channel pointers for each sample format. A port fills the one it
    // uses.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit c set means channel c holds one constant value for the whole block. The 64 bits cover at
    // most 64 channels.
    uint64_t constant_mask;
} clap_audio_buffer_t;

typedef struct clap_process {
    int64_t steady_time;
    // frames_count is 4 bytes at 8, followed by 4 bytes of padding, so transport sits at 16.
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    // Arrays of audio_inputs_count and audio_outputs_count buffers. Outputs are non-const because
    // the plug-in writes its samples through them.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// ---- streams ---------------------------------------------------------------

typedef struct clap_istream {
    void* ctx;
    // read returns the bytes read, 0 at the end of the stream, or a negative value on error. write
    // likewise may take fewer than size bytes, so callers loop until the whole buffer has passed.
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    void* ctx;
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

// ---- extension: params -------------------------------------------------------

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

enum : uint32_t {
    // Bits of clap_param_info.flags, combined with |.
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};

typedef struct clap_param_info {
    // id at 0 and flags at 4 fill the first 8 bytes, so cookie needs no padding at 8. The two char
    // arrays run from 16 to 1296, a multiple of 8, so the three doubles follow at 1296, 1304 and
    // 1312, for 1320 bytes in all.
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Exchanges parameter events with the host while process is not running.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
} clap_plugin_params_t;

typedef struct clap_host_params {
    void (*rescan)(const clap_host_t* host, uint32_t flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;

// ---- extension: state --------------------------------------------------------

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

typedef struct clap_plugin_state {
    // Both return false on failure. The state travels through the stream callbacks declared above.
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

// ---- extension: audio ports, note ports ---------------------------------------

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Values for clap_audio_port_info.port_type.
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

enum : uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
    // The 256-byte name runs from 4 to 260, so flags and channel_count sit at 260 and 264.
    // port_type needs 8-byte alignment and moves from 268 to 272. in_place_pair at 280 is followed
    // by 4 bytes of tail padding, for 288 bytes.
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

typedef struct clap_note_port_info {
    // There is no pointer or wider type, so alignment is 4: three 32-bit fields and then a
    // 256-byte name give 268 bytes with no padding.
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

// ---- extension: latency --------------------------------------------------------

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency {
    // Latency in samples. After it changes, clap_host_latency.changed makes the host ask again.
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;

// ---- extension: log, thread check, timer support ------------------------------------

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

// Severity levels passed to clap_host_log.log.
typedef int32_t clap_log_severity;
enum : clap_log_severity {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

typedef struct clap_host_log {
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

typedef struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

// Timer and descriptor support: the host's main loop calls the plug-in back,
// for hosts whose request_callback is never answered.
inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support {
    // timer_id is the id that clap_host_timer_support.register_timer wrote for that timer.
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
    // period_ms is in milliseconds. The id comes back through timer_id and is the one later passed
    // to unregister_timer.
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

typedef uint32_t clap_posix_fd_flags_t;
enum : clap_posix_fd_flags_t {
    // Bits combined with | when registering or modifying a descriptor, and reported back to on_fd.
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};

typedef struct clap_plugin_posix_fd_support {
    // Level-triggered: called from the host's main loop while the descriptor is ready.
    void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

// ---- extension: gui ----------------------------------------------------------------

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";

typedef struct clap_window {
    // Compared against CLAP_WINDOW_API_X11 or CLAP_WINDOW_API_COCOA to pick which union member
    // holds the handle.
    const char* api;
    // Anonymous union. Every member is 8 bytes on LP64, unsigned long included, so the record is
    // 16 bytes with the handle at 8.
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

typedef struct clap_gui_resize_hints {
    // Three bools at 0, 1 and 2, then 1 byte of padding, so the uint32 ratios sit at 4 and 8, for
    // 12 bytes in all.
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui {
    // Fifteen function pointers, 120 bytes. set_parent is the eleventh, at 80, and hide is the
    // last, at 112.
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

// ---- draft extension: undo (version 4) ------------------------------------------------

inline constexpr char CLAP_EXT_UNDO[] = "clap.undo/4";
// The revision is part of each id string, so an extension lookup by string only matches a peer
// built for the same revision.
inline constexpr char CLAP_EXT_UNDO_DELTA[] = "clap.undo_delta/4";

typedef struct clap_undo_delta_properties {
    // Two bools at 0 and 1, then padding to 4 for format_version, for 8 bytes.
    bool has_delta;
    bool are_deltas_persistent;
    clap_id format_version;
} clap_undo_delta_properties_t;

typedef struct clap_plugin_undo_delta {
    void (*get_delta_properties)(const clap_plugin_t* plugin, clap_undo_delta_properties_t* properties);
    bool (*can_use_delta_format_version)(const clap_plugin_t* plugin, clap_id format_version);
    // delta_size is the byte length of delta. format_version says which delta layout the bytes
    // follow.
    bool (*undo)(const clap_plugin_t* plugin, clap_id format_version, const void* delta, size_t delta_size);
    bool (*redo)(const clap_plugin_t* plugin, clap_id format_version, const void* delta, size_t delta_size);
} clap_plugin_undo_delta_t;

typedef struct clap_host_undo {
    void (*begin_change)(const clap_host_t* host);
    void (*cancel_change)(const clap_host_t* host);
    // Third of six pointers, hence offset 16. delta_can_undo tells the host whether the delta can
    // be passed back for undo.
    void (*change_made)(const clap_host_t* host, const char* name, const void* delta, size_t delta_size,
                        bool delta_can_undo);
    void (*undo)(const clap_host_t* host);
    void (*redo)(const clap_host_t* host);
    void (*set_wants_context_updates)(const clap_host_t* host, bool is_subscribed);
} clap_host_undo_t;

} // extern "C"

// ---- layout checks (LP64) ---------------------------------------------------------------

#define CLAP_ABI_CHECK(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// Every size and offset below is worked out for 8-byte pointers. A 32-bit build stops here with
// one message instead of failing each check.
static_assert(sizeof(void*) == 8, "the ABI checks below assume a 64-bit target");

static_assert(sizeof(clap_version_t) == 12);
// The 12-byte version is padded to 16, and three pointers follow, ending at 40.
static_assert(sizeof(clap_plugin_entry_t) == 40);
CLAP_ABI_CHECK(clap_plugin_entry_t, init, 16);
CLAP_ABI_CHECK(clap_plugin_entry_t, get_factory, 32);

static_assert(sizeof(clap_host_t) == 88);
CLAP_ABI_CHECK(clap_host_t, host_data, 16);
CLAP_ABI_CHECK(clap_host_t, name, 24);
CLAP_ABI_CHECK(clap_host_t, version, 48);
CLAP_ABI_CHECK(clap_host_t, get_extension, 56);
CLAP_ABI_CHECK(clap_host_t, request_callback, 80);

static_assert(sizeof(clap_plugin_descriptor_t) == 88);
CLAP_ABI_CHECK(clap_plugin_descriptor_t, id, 16);
CLAP_ABI_CHECK(clap_plugin_descriptor_t, description, 72);
CLAP_ABI_CHECK(clap_plugin_descriptor_t, features, 80);

// Twelve 8-byte pointers with nothing else: member k sits at 8·k, so process, the tenth, is at 72.
static_assert(sizeof(clap_plugin_t) == 96);
CLAP_ABI_CHECK(clap_plugin_t, init, 16);
CLAP_ABI_CHECK(clap_plugin_t, activate, 32);
CLAP_ABI_CHECK(clap_plugin_t, reset, 64);
CLAP_ABI_CHECK(clap_plugin_t, process, 72);
CLAP_ABI_CHECK(clap_plugin_t, get_extension, 80);
CLAP_ABI_CHECK(clap_plugin_t, on_main_thread, 88);

static_assert(sizeof(clap_plugin_factory_t) == 24);

// Any change in a header field's width would shift every event record that embeds it, so each
// offset is pinned here.
static_assert(sizeof(clap_event_header_t) == 16);
CLAP_ABI_CHECK(clap_event_header_t, time, 4);
CLAP_ABI_CHECK(clap_event_header_t, space_id, 8);
CLAP_ABI_CHECK(clap_event_header_t, type, 10);
CLAP_ABI_CHECK(clap_event_header_t, flags, 12);

static_assert(sizeof(clap_event_param_value_t) == 56);
CLAP_ABI_CHECK(clap_event_param_value_t, param_id, 16);
CLAP_ABI_CHECK(clap_event_param_value_t, cookie, 24);
CLAP_ABI_CHECK(clap_event_param_value_t, note_id, 32);
CLAP_ABI_CHECK(clap_event_param_value_t, port_index, 36);
CLAP_ABI_CHECK(clap_event_param_value_t, channel, 38);
CLAP_ABI_CHECK(clap_event_param_value_t, key, 40);
CLAP_ABI_CHECK(clap_event_param_value_t, value, 48);
static_assert(sizeof(clap_event_param_mod_t) == 56);
CLAP_ABI_CHECK(clap_event_param_mod_t, amount, 48);
// Header plus one 32-bit id with 4-byte alignment: exactly 20, no tail padding.
static_assert(sizeof(clap_event_param_gesture_t) == 20);
CLAP_ABI_CHECK(clap_event_param_gesture_t, param_id, 16);

static_assert(sizeof(clap_event_transport_t) == 104);
CLAP_ABI_CHECK(clap_event_transport_t, flags, 16);
CLAP_ABI_CHECK(clap_event_transport_t, song_pos_beats, 24);
CLAP_ABI_CHECK(clap_event_transport_t, tempo, 40);
CLAP_ABI_CHECK(clap_event_transport_t, tempo_inc, 48);
CLAP_ABI_CHECK(clap_event_transport_t, bar_start, 88);
CLAP_ABI_CHECK(clap_event_transport_t, bar_number, 96);
CLAP_ABI_CHECK(clap_event_transport_t, tsig_num, 100);
CLAP_ABI_CHECK(clap_event_transport_t, tsig_denom, 102);

static_assert(sizeof(clap_input_events_t) == 24);
static_assert(sizeof(clap_output_events_t) == 16);

// channel_count and latency share the 8 bytes at 16 and 20, so constant_mask at 24 needs no
// padding and the record ends at 32.
static_assert(sizeof(clap_audio_buffer_t) == 32);
CLAP_ABI_CHECK(clap_audio_buffer_t, data64, 8);
CLAP_ABI_CHECK(clap_audio_buffer_t, channel_count, 16);
CLAP_ABI_CHECK(clap_audio_buffer_t, latency, 20);
CLAP_ABI_CHECK(clap_audio_buffer_t, constant_mask, 24);

static_assert(sizeof(clap_process_t) == 64);
CLAP_ABI_CHECK(clap_process_t, frames_count, 8);
CLAP_ABI_CHECK(clap_process_t, transport, 16);
CLAP_ABI_CHECK(clap_process_t, audio_inputs, 24);
CLAP_ABI_CHECK(clap_process_t, audio_outputs, 32);
CLAP_ABI_CHECK(clap_process_t, audio_inputs_count, 40);
CLAP_ABI_CHECK(clap_process_t, audio_outputs_count, 44);
CLAP_ABI_CHECK(clap_process_t, in_events, 48);
CLAP_ABI_CHECK(clap_process_t, out_events, 56);

static_assert(sizeof(clap_istream_t) == 16);
static_assert(sizeof(clap_ostream_t) == 16);

// 8 bytes of id and flags, 8 of cookie, 256 of name, 1024 of module and three 8-byte doubles:
// 1320.
static_assert(sizeof(clap_param_info_t) == 1320);
CLAP_ABI_CHECK(clap_param_info_t, flags, 4);
CLAP_ABI_CHECK(clap_param_info_t, cookie, 8);
CLAP_ABI_CHECK(clap_param_info_t, name, 16);
CLAP_ABI_CHECK(clap_param_info_t, module, 272);
CLAP_ABI_CHECK(clap_param_info_t, min_value, 1296);
CLAP_ABI_CHECK(clap_param_info_t, max_value, 1304);
CLAP_ABI_CHECK(clap_param_info_t, default_value, 1312);
static_assert(sizeof(clap_plugin_params_t) == 48);
static_assert(sizeof(clap_host_params_t) == 24);
static_assert(sizeof(clap_plugin_state_t) == 16);

// Checks the 4-byte padding before port_type and the tail padding after in_place_pair.
static_assert(sizeof(clap_audio_port_info_t) == 288);
CLAP_ABI_CHECK(clap_audio_port_info_t, name, 4);
CLAP_ABI_CHECK(clap_audio_port_info_t, flags, 260);
CLAP_ABI_CHECK(clap_audio_port_info_t, channel_count, 264);
CLAP_ABI_CHECK(clap_audio_port_info_t, port_type, 272);
CLAP_ABI_CHECK(clap_audio_port_info_t, in_place_pair, 280);
static_assert(sizeof(clap_plugin_audio_ports_t) == 16);

static_assert(sizeof(clap_note_port_info_t) == 268);
CLAP_ABI_CHECK(clap_note_port_info_t, supported_dialects, 4);
CLAP_ABI_CHECK(clap_note_port_info_t, preferred_dialect, 8);
CLAP_ABI_CHECK(clap_note_port_info_t, name, 12);
static_assert(sizeof(clap_plugin_note_ports_t) == 16);

static_assert(sizeof(clap_plugin_latency_t) == 8);
static_assert(sizeof(clap_host_latency_t) == 8);
static_assert(sizeof(clap_host_log_t) == 8);
static_assert(sizeof(clap_host_thread_check_t) == 16);

// Pins the union at 8, directly after the api pointer.
static_assert(sizeof(clap_window_t) == 16);
CLAP_ABI_CHECK(clap_window_t, x11, 8);
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
CLAP_ABI_CHECK(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
CLAP_ABI_CHECK(clap_gui_resize_hints_t, aspect_ratio_width, 4);
CLAP_ABI_CHECK(clap_gui_resize_hints_t, aspect_ratio_height, 8);
static_assert(sizeof(clap_plugin_gui_t) == 120);
CLAP_ABI_CHECK(clap_plugin_gui_t, set_parent, 80);
CLAP_ABI_CHECK(clap_plugin_gui_t, hide, 112);
static_assert(sizeof(clap_host_gui_t) == 40);

static_assert(sizeof(clap_undo_delta_properties_t) == 8);
CLAP_ABI_CHECK(clap_undo_delta_properties_t, format_version, 4);
static_assert(sizeof(clap_plugin_undo_delta_t) == 32);
static_assert(sizeof(clap_host_undo_t) == 48);
CLAP_ABI_CHECK(clap_host_undo_t, change_made, 16);

// For these records only offsets are checked: each member is an 8-byte pointer, so member k sits
// at 8·k.
CLAP_ABI_CHECK(clap_host_timer_support_t, unregister_timer, 8);
CLAP_ABI_CHECK(clap_host_posix_fd_support_t, modify_fd, 8);
CLAP_ABI_CHECK(clap_host_posix_fd_support_t, unregister_fd, 16);

#undef CLAP_ABI_CHECK
